// Hostile clients against each real service, on its own ports with its
// simulators and a read time-out of 1 s. Each row attacks, then checks that
// another client (from another address) is still served within a second and
// the process is alive: TEST on both services, and on the gateway a
// one-search SEND that is then collected once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/command_codes.h"
#include "common/frame_client.h"
#include "tests/faults/fault_checks.h"
#include "tests/support/raw_client.h"
#include "tests/vpnlink/lunvek_process.h"
#include "tests/vpnlink/lunvek_test_support.h"

namespace corvano::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kShare = 64;  // the default share of one address

long long MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

template <class Pred>
bool Eventually(Pred pred, std::chrono::milliseconds limit = 10s) {
    const auto end = Clock::now() + limit;
    while (!pred() && Clock::now() < end) std::this_thread::sleep_for(10ms);
    return pred();
}

// One of the two services, started for one test.
class Target {
public:
    virtual ~Target() = default;
    virtual const char* Name() const = 0;
    virtual uint16_t Port() const = 0;
    virtual bool Alive() = 0;
    // The daily log's messages (UTF-8, without time stamps).
    virtual std::vector<std::string> Log() const = 0;
    // Another client is served within a second (see the top of the file).
    virtual void ExpectOthersServed(const std::string& tag) = 0;
    // A frame a web page would like to run, and the log line that shows it ran.
    virtual std::string SmuggledFrame() const = 0;
    virtual std::string SmuggledFrameRan() const = 0;
    // The status endpoint's port (0: none).
    virtual uint16_t StatusPort() const = 0;
};

// A counter of the target's metrics page, nothing when it cannot be read.
std::optional<double> MetricOf(const Target& target, const std::string& name) {
    if (target.StatusPort() == 0) return std::nullopt;
    RawClient http(target.StatusPort());
    const std::string host = "127.0.0.1:" + std::to_string(target.StatusPort());
    if (!http.Send("GET /metrics HTTP/1.0\r\nHost: " + host + "\r\nConnection: close\r\n\r\n")) return std::nullopt;
    std::string page;
    if (!http.ClosedByPeer(5s, &page)) return std::nullopt;
    const std::size_t at = page.find("\n" + name + " ");
    if (at == std::string::npos) return std::nullopt;
    return std::stod(page.substr(at + name.size() + 2));
}

class GatewayTarget : public Target {
public:
    GatewayTarget() {
        gw_.WriteIni("[VREX]\nTempoControllo=20\nReadTimeout=1\nStatusPort=" + std::to_string(statusPort_) + "\n");
        gw_.StartRegistry();
        started_ = gw_.StartGateway();
    }
    ~GatewayTarget() override {
        for (const std::string& id : acknowledged_) EXPECT_EQ(CollectOnce(gw_, id).substr(0, 2), "1|") << id;
    }
    bool Started() const { return started_; }
    const char* Name() const override { return "gateway"; }
    uint16_t Port() const override { return gw_.Port(); }
    bool Alive() override { return gw_.Gateway().Running(); }
    std::vector<std::string> Log() const override {
        std::vector<std::string> messages;
        const std::string text = gw_.DailyLog();
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find("\r\n", start);
            if (end == std::string::npos) end = text.size();
            const std::string line = text.substr(start, end - start);
            const std::size_t dash = line.find(" - ");
            messages.push_back(dash == std::string::npos ? line : line.substr(dash + 3));
            start = end + 2;
        }
        return messages;
    }
    void ExpectOthersServed(const std::string& tag) override {
        EXPECT_TRUE(ServesTest(gw_));
        std::string id;
        EXPECT_TRUE(AcknowledgesSend(gw_, tag, id));
        if (!id.empty()) acknowledged_.push_back(id);
    }
    std::string SmuggledFrame() const override { return RequestFrame(0, InFast(gw_.PlateSearch("WEB1", false))); }
    std::string SmuggledFrameRan() const override { return "SEND - Inizio Comando"; }
    uint16_t StatusPort() const override { return statusPort_; }
    GatewayInstallation& Installation() { return gw_; }

private:
    uint16_t statusPort_ = FreeTcpPort();
    GatewayInstallation gw_;
    bool started_ = false;
    std::vector<std::string> acknowledged_;
};

class LunvekTarget : public Target {
public:
    explicit LunvekTarget(const std::string& ini = "[LUNVEK]\nReadTimeout=1\n") {
        // The status endpoint goes in the last section, which is Lunvek's.
        WriteFile(lunvek_.Dir() / "Lunvek.ini",
                  (ini.empty() ? std::string("[LUNVEK]\n") : ini) + "StatusPort=" + std::to_string(statusPort_) + "\n");
        lunvek_.SimConfig("accept=mario.rossi:Segreta1\n");
        port_ = FreeTcpPort();
        started_ = lunvek_.Start({"/p:" + std::to_string(port_), "/l:1"}, port_);
    }
    bool Started() const { return started_; }
    const char* Name() const override { return "Lunvek"; }
    uint16_t Port() const override { return port_; }
    bool Alive() override { return lunvek_.Running(); }
    std::vector<std::string> Log() const override { return LogMessages(LunvekLogPath(lunvek_.Dir())); }
    void ExpectOthersServed(const std::string&) override {
        const auto start = Clock::now();
        try {
            FrameClient client;
            client.Connect("127.0.0.1", port_, kServingLimit);
            client.Send(static_cast<uint8_t>(LunvekCommand::Test), 0, "");
            const auto reply = client.Receive(kServingLimit);
            ASSERT_TRUE(reply.has_value()) << "TEST unanswered after " << MillisecondsSince(start) << " ms";
            EXPECT_EQ(reply->bStatus, kLunvekStatusDone);
            EXPECT_EQ(reply->szText, kTestReply);
        } catch (const FrameClientError& e) {
            ADD_FAILURE() << "TEST failed: " << e.what();
        }
        EXPECT_LE(Clock::now() - start, kServingLimit) << MillisecondsSince(start) << " ms";
    }
    std::string SmuggledFrame() const override { return RequestFrame(static_cast<uint8_t>(LunvekCommand::Stop), ""); }
    std::string SmuggledFrameRan() const override { return "Prima di StopThreadCisco"; }
    uint16_t StatusPort() const override { return statusPort_; }
    LunvekInstallation& Installation() { return lunvek_; }

private:
    uint16_t statusPort_ = FreeTcpPort();
    LunvekInstallation lunvek_;
    uint16_t port_ = 0;
    bool started_ = false;
};

std::size_t Count(const std::vector<std::string>& lines, const std::string& part) {
    std::size_t n = 0;
    for (const std::string& line : lines) n += line.find(part) != std::string::npos ? 1 : 0;
    return n;
}

// Sends TEST on `client`; true when the reply came within 1.5 s.
bool TestAnswered(RawClient& client, Target& target) {
    const uint8_t test = std::string(target.Name()) == "gateway" ? static_cast<uint8_t>(kCmdTest)
                                                                  : static_cast<uint8_t>(LunvekCommand::Test);
    if (!client.Send(RequestFrame(test, ""))) return false;
    return client.ReceiveUntil(kTestReply, 1500ms).find(kTestReply) != std::string::npos;
}

class HostileClients : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        if (std::string(GetParam()) == "gateway") {
            auto gateway = std::make_unique<GatewayTarget>();
            ASSERT_TRUE(gateway->Started()) << gateway->Installation().GatewayOutput();
            gateway_ = gateway.get();
            target_ = std::move(gateway);
        } else {
            auto lunvek = std::make_unique<LunvekTarget>();
            ASSERT_TRUE(lunvek->Started()) << lunvek->Installation().Output();
            lunvek_ = lunvek.get();
            target_ = std::move(lunvek);
        }
    }
    void TearDown() override {
        if (!target_) return;
        target_->ExpectOthersServed("LAST");
        EXPECT_TRUE(target_->Alive());
    }
    Target& T() { return *target_; }

    std::unique_ptr<Target> target_;
    GatewayTarget* gateway_ = nullptr;
    LunvekTarget* lunvek_ = nullptr;
};

// More idle connections from one address than the whole cap: that address
// keeps its share and no more, and everyone else is still served.
TEST_P(HostileClients, IdleConnectionsFromOneAddressHoldOnlyItsShare) {
    constexpr std::size_t kIdle = 1030;
    std::vector<std::unique_ptr<RawClient>> idle;
    for (std::size_t i = 0; i < kIdle; ++i) {
        idle.push_back(std::make_unique<RawClient>(T().Port(), "127.0.2.1"));
        ASSERT_TRUE(idle.back()->Connected()) << i;
    }
    const auto closed = [&] {
        std::size_t n = 0;
        for (auto& c : idle) n += c->ClosedNow() ? 1 : 0;
        return n;
    };
    EXPECT_TRUE(Eventually([&] { return closed() == kIdle - kShare; })) << closed() << " closed";
    T().ExpectOthersServed("IDLE1");
    EXPECT_EQ(closed(), kIdle - kShare) << "idle connections within the share are kept";
    const std::size_t logged = Count(T().Log(), "Connessione rifiutata da 127.0.2.1 : raggiunto il limite di 64 "
                                                "connessioni aperte per indirizzo");
    EXPECT_GE(logged, 1u);
    // The operator's count of shed connections agrees with the log.
    EXPECT_EQ(MetricOf(T(), "corvano_connections_shed_total"), std::optional<double>(static_cast<double>(logged)));
    // A place given back is taken again by the same address.
    idle.front().reset();
    bool answered = false;
    Eventually([&] {
        if (!answered) {
            RawClient again(T().Port(), "127.0.2.1");
            answered = TestAnswered(again, T());
        }
        return answered;
    });
    EXPECT_TRUE(answered) << "the freed place was not given back";
}

// Connections that start a frame and stop (half a length line, half a body)
// are closed once the read time-out has passed, each logged once; idle ones,
// which have not started a frame, are kept past it and served afterwards.
TEST_P(HostileClients, StalledFramesAreClosedAndIdleConnectionsKept) {
    const auto start = Clock::now();
    std::vector<std::unique_ptr<RawClient>> halfLine, halfBody, idle;
    for (int i = 0; i < 20; ++i) {
        halfLine.push_back(std::make_unique<RawClient>(T().Port(), "127.0.3.1"));
        ASSERT_TRUE(halfLine.back()->Send("12"));
        halfBody.push_back(std::make_unique<RawClient>(T().Port(), "127.0.3.1"));
        ASSERT_TRUE(halfBody.back()->Send("30\r\n\x04"));
        idle.push_back(std::make_unique<RawClient>(T().Port(), "127.0.3.1"));
    }
    const auto allClosed = [](std::vector<std::unique_ptr<RawClient>>& clients) {
        for (auto& c : clients)
            if (!c->ClosedNow()) return false;
        return true;
    };
    EXPECT_TRUE(Eventually([&] { return allClosed(halfLine) && allClosed(halfBody); }, 15s));
    std::cout << T().Name() << ": stalled frames closed after " << MillisecondsSince(start) << " ms\n";
    EXPECT_EQ(Count(T().Log(), "Errore in lettura stream : Read timed out."), 40u);
    T().ExpectOthersServed("STALL1");

    std::this_thread::sleep_for(1500ms);  // idle past the read time-out
    for (auto& c : idle) EXPECT_FALSE(c->ClosedNow());
    EXPECT_TRUE(TestAnswered(*idle.front(), T()));
}

// What a web page can make a browser send to a command port: an HTTP POST
// whose body is a frame. The request line is not a length line, so the
// connection is closed there: nothing is answered, and the frame never runs.
TEST_P(HostileClients, AnHttpRequestCarryingAFrameRunsNothing) {
    const std::string frame = T().SmuggledFrame();
    const std::string request =
        "POST / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(T().Port()) +
        "\r\nConnection: keep-alive\r\nUser-Agent: Mozilla/5.0 (X11; Linux x86_64) Firefox/128.0\r\n"
        "Accept: */*\r\nAccept-Language: it-IT,it;q=0.9\r\nContent-Type: text/plain;charset=UTF-8\r\n"
        "Origin: http://pagina.example\r\nReferer: http://pagina.example/\r\nSec-Fetch-Mode: no-cors\r\n"
        "Content-Length: " +
        std::to_string(frame.size()) + "\r\n\r\n" + frame;
    RawClient browser(T().Port(), "127.0.5.1");
    ASSERT_TRUE(browser.Send(request));
    std::string received;
    EXPECT_TRUE(browser.ClosedByPeer(5s, &received));
    EXPECT_EQ(received, "") << "the service answered";

    const auto log = T().Log();
    EXPECT_EQ(Count(log, "Errore in lettura stream : "), 1u);
    EXPECT_EQ(Count(log, "Errore in lettura stream : 'POST / HTTP/1.1' is not a valid integer value"), 1u);
    EXPECT_EQ(Count(log, T().SmuggledFrameRan()), 0u) << "the frame in the body ran";
    EXPECT_EQ(Count(log, "INVIO COMANDO TEST"), 0u) << "a header line was taken for a TEST";
    if (lunvek_) {
        EXPECT_EQ(CountCalls(TraceCalls(lunvek_->Installation().TracePath()), "disconnectVpnCiscoCorvano"), 0u);
    }
    T().ExpectOthersServed("HTTP1");
}

INSTANTIATE_TEST_SUITE_P(BothServices, HostileClients, ::testing::Values("gateway", "Lunvek"),
                         [](const auto& info) { return std::string(info.param); });

// Four clients announce the largest frame and trickle it: they hold only
// what they sent of the frame budget, so another client's 100 KB SEND is
// served at once; and a body that keeps too slow a rate is cut off.
TEST(HostileClientsGateway, SlowSendersHoldOnlyWhatTheySent) {
    GatewayTarget target;
    ASSERT_TRUE(target.Started()) << target.Installation().GatewayOutput();
    GatewayInstallation& gw = target.Installation();
    constexpr std::size_t kAnnounced = 64u * 1024u * 1024u;
    std::vector<std::unique_ptr<RawClient>> slow;
    for (int i = 0; i < 4; ++i) {
        slow.push_back(std::make_unique<RawClient>(gw.Port(), "127.0.4.1"));
        std::string header{0, 0};
        const auto n = static_cast<uint32_t>(kAnnounced - 6);
        for (int shift = 0; shift < 32; shift += 8) header.push_back(static_cast<char>((n >> shift) & 0xFF));
        ASSERT_TRUE(slow.back()->Send(std::to_string(kAnnounced) + "\r\n" + header + "<"));
    }
    std::string ricerca = gw.PlateSearch("SLOW1", false);
    ricerca.insert(ricerca.rfind("</Ricerca>"), "<Allegato>" + std::string(100 * 1024, 'x') + "</Allegato>");
    const auto start = Clock::now();
    const auto sent = gw.Call(0, InFast(ricerca), 5s);
    const auto took = MillisecondsSince(start);
    ASSERT_TRUE(sent.has_value()) << "the 100 KB SEND got no reply beside four slow senders";
    EXPECT_EQ(sent->status, 2);
    std::cout << "100 KB SEND beside four slow 64 MiB senders answered in " << took << " ms\n";
    // A server that waited on the slow senders would answer only after their
    // read time-outs (a second each, four of them); the bound leaves room for
    // a loaded machine's database write.
    EXPECT_LE(took, 2500) << "not served before the slow senders' time-outs";
    if (sent->status == 2) {
        EXPECT_EQ(CollectOnce(gw, sent->text).substr(0, 2), "1|");
    }

    // 100 KB at a byte every 200 ms: within each wait, but far below the
    // minimum rate; cut off after the read time-out and ~3 s at that rate.
    RawClient trickle(gw.Port(), "127.0.4.2");
    const std::string frame = RequestFrame(0, InFast(ricerca));
    const std::size_t headerEnd = frame.find('\n') + 7;
    ASSERT_TRUE(trickle.Send(frame.substr(0, headerEnd)));
    const auto trickleStart = Clock::now();
    bool closed = false;
    for (std::size_t i = headerEnd; i < frame.size() && Clock::now() - trickleStart < 20s && !closed; ++i) {
        std::this_thread::sleep_for(200ms);
        closed = !trickle.Send(frame.substr(i, 1)) || trickle.ClosedNow();
    }
    EXPECT_TRUE(closed) << "a body far below the minimum rate was still read after 20 s";
    std::cout << "trickled body cut off after " << MillisecondsSince(trickleStart) << " ms\n";
    target.ExpectOthersServed("SLOW2");
    EXPECT_TRUE(target.Alive());
}

// A CONNECT text larger than any request document is answered with the
// usual failure reply at once and reaches neither the parser nor the bridge.
TEST(HostileClientsLunvek, AHugeConnectIsRefusedWithItsFailureReply) {
    LunvekTarget target;
    ASSERT_TRUE(target.Started()) << target.Installation().Output();
    const std::string huge = MakeRequest(std::string(4u * 1024u * 1024u, 'u'), "Segreta1");
    FrameClient client;
    client.Connect("127.0.0.1", target.Port(), 5s);
    client.Send(static_cast<uint8_t>(LunvekCommand::Connect), 0, huge);
    const auto reply = client.Receive(10s);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->bCommand, static_cast<uint8_t>(LunvekCommand::Connect));
    EXPECT_EQ(reply->bStatus, kLunvekStatusFailed);
    EXPECT_EQ(reply->szText, "Richiesta di connessione troppo lunga : " + std::to_string(huge.size()) +
                                 " byte, al massimo 8192");
    EXPECT_EQ(CountCalls(TraceCalls(target.Installation().TracePath()), "ConnectVpnCiscoCorvanoWithTestHttps"), 0u);

    // A request of ordinary size on the same connection still connects.
    client.Send(static_cast<uint8_t>(LunvekCommand::Connect), 0, MakeRequest("mario.rossi", "Segreta1"));
    const auto ok = client.Receive(10s);
    ASSERT_TRUE(ok.has_value());
    EXPECT_EQ(ok->bStatus, kLunvekStatusDone) << ok->szText;
    target.ExpectOthersServed("");
    EXPECT_TRUE(target.Alive());
}

// The resident high-water mark of a process, in bytes (0 when unknown).
std::size_t PeakResident(pid_t pid) {
    const std::string status = ReadFile("/proc/" + std::to_string(pid) + "/status");
    const std::size_t at = status.find("VmHWM:");
    return at == std::string::npos ? 0 : std::stoul(status.substr(at + 6)) * 1024;
}

// Eight clients at once send a CONNECT of 16 MiB each: they are read a few at
// a time within the frame budget and refused before anything else is made
// of them, so Lunvek's memory stays a small multiple of one of them.
TEST(HostileClientsMemory, HugeConnectsAtOnceStayWithinTheFrameBudget) {
    LunvekTarget target("");  // the default read time-out: the six take turns, each within it
    ASSERT_TRUE(target.Started()) << target.Installation().Output();
    const std::size_t before = PeakResident(target.Installation().Pid());
    const std::string huge = MakeRequest(std::string(16u * 1024u * 1024u, 'u'), "Segreta1");
    std::vector<std::thread> clients;
    std::atomic<int> refused{0};
    for (int i = 0; i < 8; ++i)
        clients.emplace_back([&] {
            try {
                FrameClient client;
                client.Connect("127.0.0.1", target.Port(), 5s);
                client.Send(static_cast<uint8_t>(LunvekCommand::Connect), 0, huge);
                const auto reply = client.Receive(60s);
                if (reply && reply->bStatus == kLunvekStatusFailed &&
                    reply->szText.find("troppo lunga") != std::string::npos)
                    ++refused;
            } catch (const FrameClientError& e) {
                ADD_FAILURE() << e.what();
            }
        });
    for (auto& c : clients) c.join();
    EXPECT_EQ(refused, 8);
    const std::size_t peak = PeakResident(target.Installation().Pid());
    std::cout << "Lunvek's peak resident memory: " << before / 1024 / 1024 << " MiB before, " << peak / 1024 / 1024
              << " MiB after eight 16 MiB CONNECTs\n";
    EXPECT_LT(peak, before + 128u * 1024u * 1024u);
    EXPECT_EQ(CountCalls(TraceCalls(target.Installation().TracePath()), "ConnectVpnCiscoCorvanoWithTestHttps"), 0u);
    target.ExpectOthersServed("");
    EXPECT_TRUE(target.Alive());
}

}  // namespace
}  // namespace corvano::test
