// Fault table, client rows: idle, endless, oversized, stalled, non-reading
// and garbage clients. Each is one connection (or a thousand) that misbehaves
// while another client expects TEST, SEND and CHECK answered within a second.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <random>
#include <thread>

#include "tests/faults/fault_checks.h"
#include "tests/support/raw_client.h"

namespace corvano::test {
namespace {

using namespace std::chrono_literals;

std::string Frame(uint8_t command, const std::string& text) { return RequestFrame(command, text); }

// TEST, SEND and CHECK from another client, each answered within a second.
void ExpectOthersServed(GatewayInstallation& gw, const std::string& plate, std::vector<std::string>& acknowledged) {
    EXPECT_TRUE(ServesTest(gw));
    std::string id;
    EXPECT_TRUE(AcknowledgesSend(gw, plate, id));
    if (id.empty()) return;
    acknowledged.push_back(id);
    const auto start = std::chrono::steady_clock::now();
    const auto check = gw.Call(1, id, kServingLimit);
    EXPECT_TRUE(check && std::chrono::steady_clock::now() - start <= kServingLimit) << "CHECK not served in time";
}

class ClientFaults : public ::testing::Test {
protected:
    void SetUp() override {
        gw.StartRegistry();
        ASSERT_TRUE(gw.StartGateway()) << gw.GatewayOutput();
    }
    void TearDown() override {
        for (const std::string& id : acknowledged) EXPECT_EQ(CollectOnce(gw, id).substr(0, 2), "1|") << id;
        ExpectHealthySearch(gw, "LAST");
        EXPECT_TRUE(gw.Gateway().Running());
    }
    GatewayInstallation gw;
    std::vector<std::string> acknowledged;
};

TEST_F(ClientFaults, AThousandIdleConnections) {
    // From 16 addresses, so that none of them goes over its share of the cap.
    std::vector<std::unique_ptr<RawClient>> idle;
    for (int i = 0; i < 1000; ++i) {
        idle.push_back(std::make_unique<RawClient>(gw.Port(), "127.0.1." + std::to_string(1 + i % 16)));
        ASSERT_TRUE(idle.back()->Connected()) << i;
    }
    std::this_thread::sleep_for(300ms);
    for (int i = 0; i < 3; ++i) ExpectOthersServed(gw, "IDLE" + std::to_string(i), acknowledged);
}

TEST_F(ClientFaults, ALengthLineThatNeverEnds) {
    RawClient endless(gw.Port());
    ASSERT_TRUE(endless.Connected());
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        const std::string digits(1024, '9');
        while (!stop && endless.Send(digits)) std::this_thread::sleep_for(1ms);
    });
    for (int i = 0; i < 3; ++i) {
        ExpectOthersServed(gw, "LINE" + std::to_string(i), acknowledged);
        std::this_thread::sleep_for(200ms);
    }
    stop = true;
    writer.join();
}

TEST_F(ClientFaults, ABodyAnnouncedAtTwoGiB) {
    RawClient huge(gw.Port());
    ASSERT_TRUE(huge.Send("2147483648\r\n" + std::string("\x04\x00\x00\x00\x00\x80", 6) + "AAAA"));
    EXPECT_TRUE(huge.ClosedByPeer(2s)) << "the connection was kept open";
    ExpectOthersServed(gw, "HUGE", acknowledged);
}

TEST_F(ClientFaults, ABodyThatStopsHalfway) {
    RawClient half(gw.Port());
    const std::string frame = Frame(0, InFast(gw.PlateSearch("HALF0", false)));
    ASSERT_TRUE(half.Send(frame.substr(0, frame.size() / 2)));
    for (int i = 0; i < 3; ++i) {
        ExpectOthersServed(gw, "HALF" + std::to_string(i + 1), acknowledged);
        std::this_thread::sleep_for(200ms);
    }
}

TEST_F(ClientFaults, AClientThatNeverReadsItsGetReply) {
    // A finished search whose reply is far larger than the socket buffers.
    std::string ricerca = gw.PlateSearch("BIG1", false);
    ricerca.insert(ricerca.rfind("</Ricerca>"), "<Allegato>" + std::string(12 * 1024 * 1024, 'x') + "</Allegato>");
    const auto sent = gw.Call(0, InFast(ricerca), 30s);
    ASSERT_TRUE(sent && sent->status == 2 && sent->text.size() == 38);
    ASSERT_EQ(gw.WaitDone(sent->text), 2);

    auto stalled = std::make_unique<RawClient>(gw.Port(), "", 4096);
    ASSERT_TRUE(stalled->Send(Frame(2, sent->text)));
    std::this_thread::sleep_for(500ms);  // the reply is on its way and stuck
    for (int i = 0; i < 3; ++i) ExpectOthersServed(gw, "READ" + std::to_string(i), acknowledged);

    // The reader goes away: its result is still there for a proper GET, once.
    stalled.reset();
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    std::optional<Reply> got;
    while (std::chrono::steady_clock::now() < deadline) {
        got = gw.Call(2, sent->text, 20s);
        if (!got || got->status != 1) break;
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(got);
    EXPECT_EQ(got->status, 2) << "the result of the stalled GET is lost";
    EXPECT_NE(got->text.find(std::string(1000, 'x')), std::string::npos);
    EXPECT_EQ(gw.Call(2, sent->text)->status, 1);
}

TEST_F(ClientFaults, RandomBytes) {
    std::mt19937 random(99);
    for (int c = 0; c < 10; ++c) {
        RawClient garbage(gw.Port());
        std::string bytes(64 * 1024, '\0');
        for (char& b : bytes) b = static_cast<char>(random() & 0xFF);
        garbage.Send(bytes);
        ExpectOthersServed(gw, "RND" + std::to_string(c), acknowledged);
    }
}

}  // namespace
}  // namespace corvano::test
