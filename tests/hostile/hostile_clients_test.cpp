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
#include <string_view>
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

// Of the 1024 places, what one address alone may hold: while the server has
// room an address takes what it likes, and from three quarters in use on
// only its fair share, the places over one more than the addresses holding
// some (512 for a second address's arrival).
constexpr std::size_t kPlaces = 1024;
constexpr std::size_t kHighWater = 768;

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
// fills the places up to the high-water mark and no further, and everyone
// else is still served.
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
    EXPECT_TRUE(Eventually([&] { return closed() == kIdle - kHighWater; })) << closed() << " closed";
    T().ExpectOthersServed("IDLE1");
    EXPECT_EQ(closed(), kIdle - kHighWater) << "idle connections within the share are kept";
    const std::size_t logged = Count(T().Log(), "Connessione rifiutata da 127.0.2.1 : servizio quasi pieno, raggiunta "
                                                "la quota di 512 connessioni aperte per indirizzo");
    EXPECT_EQ(logged, kIdle - kHighWater);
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

// 64 addresses that each hold their share (15 of the 1024 places) keep none
// out: a 65th address is served, and one more connection of an address at
// its share is what is refused.
TEST_P(HostileClients, AddressesAtTheirShareLeaveRoomForANewcomer) {
    constexpr int kAddresses = 64;
    constexpr std::size_t kShare = kPlaces / (kAddresses + 1);
    std::vector<std::unique_ptr<RawClient>> held;
    for (int a = 1; a <= kAddresses; ++a) {
        for (std::size_t i = 0; i < kShare; ++i) {
            held.push_back(std::make_unique<RawClient>(T().Port(), "127.0.8." + std::to_string(a)));
            ASSERT_TRUE(held.back()->Connected()) << a << " " << i;
        }
    }
    // One more connection of an address at its share (1024 / 65 = 15) is
    // refused; taken after all the others, its refusal also shows that the
    // service has taken them all in.
    RawClient over(T().Port(), "127.0.8.1");
    EXPECT_TRUE(over.ClosedByPeer(10s)) << "an address past its share got another place";
    T().ExpectOthersServed("SHARE1");
    RawClient newcomer(T().Port(), "127.0.8.200");
    EXPECT_TRUE(TestAnswered(newcomer, T())) << "the 65th address was kept out";
    std::size_t closed = 0;
    for (auto& c : held) closed += c->ClosedNow() ? 1 : 0;
    EXPECT_EQ(closed, 0u) << "connections within the share were closed";
    EXPECT_EQ(Count(T().Log(), "Connessione rifiutata da 127.0.8.1 : servizio quasi pieno, raggiunta la quota di 15 "
                               "connessioni aperte per indirizzo"),
              1u);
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

// The twins of the defences above: what clients that mean well do at the
// same edges still gets through.
using WellMeaningClients = HostileClients;

// The frame of TEST on the target.
std::string TestFrame(Target& target) {
    return RequestFrame(std::string(target.Name()) == "gateway" ? static_cast<uint8_t>(kCmdTest)
                                                                 : static_cast<uint8_t>(LunvekCommand::Test),
                        "");
}

std::size_t Occurrences(const std::string& text, std::string_view part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// A line-oriented writer's empty lines (CR LF or LF alone) before, between
// and after frames are skipped without a word, and the connection goes on;
// any other line that is not a length still closes it.
TEST_P(WellMeaningClients, EmptyLinesBetweenFramesAreSkipped) {
    const std::string test = TestFrame(T());
    const struct {
        const char* name;
        std::string bytes;
        std::size_t replies;
        bool closed;
    } cases[] = {
        {"an empty line before a frame", "\r\n" + test, 1, false},
        {"an empty line between two frames", test + "\r\n" + test, 2, false},
        {"a line end after every frame", test + "\r\n" + test + "\r\n" + test + "\r\n", 3, false},
        {"several in a row, CR LF and LF alone", "\r\n\n\r\n" + test + "\n\r\n\n\n" + test, 2, false},
        {"an HTTP request line", "GET / HTTP/1.1\r\n" + test, 0, true},
        {"a blank that is not empty", " \r\n" + test, 0, true},
    };
    const std::size_t errorsBefore = Count(T().Log(), "Errore in lettura stream : ");
    std::size_t errorsExpected = errorsBefore;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawClient client(T().Port(), "127.0.10.1");
        ASSERT_TRUE(client.Send(c.bytes));
        std::string received;
        if (c.closed) {
            EXPECT_TRUE(client.ClosedByPeer(5s, &received));
            ++errorsExpected;
        } else {
            const auto end = Clock::now() + 5s;
            while (Occurrences(received, kTestReply) < c.replies && Clock::now() < end)
                received += client.ReceiveUntil(kTestReply, 100ms);
            // The connection goes on: one more TEST on it is answered.
            EXPECT_TRUE(TestAnswered(client, T()));
        }
        EXPECT_EQ(Occurrences(received, kTestReply), c.replies);
    }
    EXPECT_EQ(Count(T().Log(), "Errore in lettura stream : "), errorsExpected) << "only the closed ones are logged";
}

// 200 clients behind one address (a terminal server, a NAT, a connection
// pool) connected at once all get their TEST answered, and on the gateway
// their SEND acknowledged.
TEST_P(WellMeaningClients, TwoHundredClientsFromOneAddressAreAllServed) {
    constexpr std::size_t kClients = 200;
    std::vector<std::unique_ptr<RawClient>> clients;
    for (std::size_t i = 0; i < kClients; ++i) {
        clients.push_back(std::make_unique<RawClient>(T().Port(), "127.0.9.1"));
        ASSERT_TRUE(clients.back()->Connected()) << i;
    }
    const std::string test = TestFrame(T());
    for (auto& c : clients) ASSERT_TRUE(c->Send(test));
    std::size_t answered = 0;
    for (auto& c : clients) answered += c->ReceiveUntil(kTestReply, 5s).find(kTestReply) != std::string::npos ? 1 : 0;
    EXPECT_EQ(answered, kClients) << "TESTs answered";
    if (gateway_ != nullptr) {
        GatewayInstallation& gw = gateway_->Installation();
        for (std::size_t i = 0; i < kClients; ++i)
            ASSERT_TRUE(clients[i]->Send(RequestFrame(0, InFast(gw.PlateSearch("NAT" + std::to_string(i), false)))));
        std::vector<std::string> ids;
        for (auto& c : clients) {
            const std::string reply = c->ReceiveUntil("}", 10s);
            const std::size_t body = reply.find('\n') + 1;
            const bool acknowledged = body > 0 && reply.size() >= body + 6 + 38 && reply[body + 1] == 2;
            if (acknowledged) ids.push_back(reply.substr(body + 6));
        }
        EXPECT_EQ(ids.size(), kClients) << "SENDs acknowledged";
        for (const std::string& id : ids) EXPECT_EQ(CollectOnce(gw, id).substr(0, 2), "1|") << id;
    }
    std::size_t closed = 0;
    for (auto& c : clients) closed += c->ClosedNow() ? 1 : 0;
    EXPECT_EQ(closed, 0u);
    EXPECT_EQ(Count(T().Log(), "Connessione rifiutata"), 0u);
}

INSTANTIATE_TEST_SUITE_P(BothServices, WellMeaningClients, ::testing::Values("gateway", "Lunvek"),
                         [](const auto& info) { return std::string(info.param); });

// Four clients announce the largest frame and trickle it: they hold only
// what they sent of the frame budget, so another client's 100 KB SEND is
// served at once.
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

    target.ExpectOthersServed("SLOW2");
    EXPECT_TRUE(target.Alive());
}

// A branch office's 2 MB SEND over a 128 kbit/s line (16 KiB/s, two minutes)
// arrives and is acknowledged; beside it, a body sent a byte every 200 ms
// (each within the read time-out of 1 s) is cut off once a 60 s window has
// brought less than 1 KiB/s, and one that stops is cut off after the read
// time-out.
TEST(HostileClientsGateway, ASlowLinksLargeSendArrivesAndTricklesAreCutOff) {
    GatewayTarget target;
    ASSERT_TRUE(target.Started()) << target.Installation().GatewayOutput();
    GatewayInstallation& gw = target.Installation();
    std::string ricerca = gw.PlateSearch("SLOW3", false);
    ricerca.insert(ricerca.rfind("</Ricerca>"), "<Allegato>" + std::string(2u * 1024u * 1024u, 'x') + "</Allegato>");
    const std::string large = RequestFrame(0, InFast(ricerca));

    std::atomic<bool> trickleClosed{false};
    std::atomic<long long> trickleLasted{0};
    std::thread trickler([&] {
        RawClient trickle(gw.Port(), "127.0.4.2");
        // Longer than the 300 bytes a minute brings at that pace.
        std::string small = gw.PlateSearch("SLOW4", false);
        small.insert(small.rfind("</Ricerca>"), "<Allegato>" + std::string(4096, 'y') + "</Allegato>");
        const std::string frame = RequestFrame(0, InFast(small));
        const std::size_t headerEnd = frame.find('\n') + 7;
        if (!trickle.Send(frame.substr(0, headerEnd))) return;
        const auto start = Clock::now();
        bool closed = false;
        for (std::size_t i = headerEnd; i < frame.size() && Clock::now() - start < 100s && !closed; ++i) {
            std::this_thread::sleep_for(200ms);
            closed = !trickle.Send(frame.substr(i, 1)) || trickle.ClosedNow();
        }
        closed = closed || trickle.ClosedByPeer(2s);
        trickleClosed = closed;
        trickleLasted = MillisecondsSince(start);
    });
    RawClient stalled(gw.Port(), "127.0.4.3");
    ASSERT_TRUE(stalled.Send(large.substr(0, 100 * 1024)));

    RawClient slow(gw.Port(), "127.0.4.4");
    const auto start = Clock::now();
    constexpr std::size_t kPiece = 1024;
    bool sent = true;
    for (std::size_t at = 0; at < large.size() && sent; at += kPiece) {
        // 16 KiB/s on average: each piece leaves at its time on the schedule.
        std::this_thread::sleep_until(start + std::chrono::microseconds(at * 1000000 / (16 * 1024)));
        sent = slow.Send(std::string_view(large).substr(at, kPiece));
    }
    EXPECT_TRUE(sent) << "the slow link's SEND was cut off after " << MillisecondsSince(start) << " ms";
    const std::string reply = slow.ReceiveUntil("}", 30s);
    std::cout << "2 MB SEND at 16 KiB/s sent in " << MillisecondsSince(start) << " ms\n";
    // The acknowledgement: status 2 and the search's identifier.
    ASSERT_GE(reply.size(), 6u) << "no reply to the slow link's SEND";
    const std::size_t body = reply.find('\n') + 1;
    EXPECT_EQ(static_cast<int>(reply[body + 1]), 2) << reply;
    const std::string id = reply.substr(body + 6);
    if (reply[body + 1] == 2) {
        EXPECT_EQ(CollectOnce(gw, id).substr(0, 2), "1|");
    }

    trickler.join();
    EXPECT_TRUE(trickleClosed) << "a body at a byte every 200 ms was still read after 100 s";
    std::cout << "a byte every 200 ms cut off after " << trickleLasted << " ms\n";
    EXPECT_GE(trickleLasted, 59000);
    EXPECT_TRUE(stalled.ClosedNow()) << "a body that stopped was kept";
    const auto log = target.Log();
    EXPECT_EQ(Count(log, "Errore in lettura stream : Read timed out."), 1u);
    EXPECT_EQ(Count(log, "bytes too slow: "), 1u);
    target.ExpectOthersServed("SLOW5");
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
