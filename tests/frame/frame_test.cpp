// The command frame over a real socket pair: what the reader makes of every
// kind of input, what the writer puts on the wire, and the receive turn.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/daily_log.h"
#include "common/frame.h"
#include "common/frame_client.h"
#include "platform/executable_dir.h"
#include "tests/support/temp_dir.h"

namespace corvano {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

std::string Header(uint8_t command, uint8_t status, uint32_t length) {
    std::string h;
    h.push_back(static_cast<char>(command));
    h.push_back(static_cast<char>(status));
    for (int i = 0; i < 4; ++i) h.push_back(static_cast<char>((length >> (8 * i)) & 0xFF));
    return h;
}

// Waits (up to 10 s) until pred holds.
template <class Pred>
bool Eventually(Pred pred) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// A well-formed frame as a client sends it.
std::string Frame(uint8_t command, uint8_t status, const std::string& text) {
    const std::string body = Header(command, status, static_cast<uint32_t>(text.size())) + text;
    return std::to_string(body.size()) + "\r\n" + body;
}

class FrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        OverrideExecutableDir(dir_.path());
        SetDailyLogPrefix("frame");
        ASSERT_TRUE(StartDailyLog(true, false));
        int fds[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        server_ = std::make_unique<TcpConnection>(fds[0]);
        client_ = fds[1];
        SetFrameReadTimeout(300ms);
    }

    void TearDown() override {
        JoinWriter();
        if (client_ >= 0) ::close(client_);
        server_.reset();
        CloseDailyLog(true);
        SetFrameReadTimeout(kDefaultFrameReadTimeout);
        SetFrameMinimumRate(kDefaultFrameRateWindow, kDefaultFrameMinimumRate);
        SetMaxFrameBody(kDefaultMaxFrameBody);
        OverrideExecutableDir({});
    }

    // Sends from another thread, so that large inputs do not fill the socket buffer.
    void ClientSends(std::string bytes) {
        JoinWriter();
        writer_ = std::thread([this, bytes = std::move(bytes)] {
            std::size_t sent = 0;
            while (sent < bytes.size()) {
                const ssize_t n = ::send(client_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) return;
                sent += static_cast<std::size_t>(n);
            }
        });
    }
    void JoinWriter() {
        if (writer_.joinable()) writer_.join();
    }

    // Everything the client receives until nothing more comes for `quiet`
    // (or the server closes).
    std::string ClientReceives(std::chrono::milliseconds quiet = 200ms) {
        std::string out;
        for (;;) {
            pollfd p{client_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(quiet.count())) <= 0) return out;
            char buf[65536];
            const ssize_t n = ::recv(client_, buf, sizeof(buf), 0);
            if (n <= 0) return out;
            out.append(buf, static_cast<std::size_t>(n));
        }
    }

    // True when the server side has closed the socket (the client reads end of stream).
    // True when the server has closed its end: an orderly end, or a reset,
    // which the kernel sends instead when bytes the client sent were still
    // unread at the close (a client still trickling its frame).
    bool ServerClosed() {
        pollfd p{client_, POLLIN, 0};
        if (::poll(&p, 1, 1000) <= 0) return false;
        char c;
        const ssize_t n = ::recv(client_, &c, 1, MSG_PEEK);
        return n == 0 || (n < 0 && errno == ECONNRESET);
    }

    std::string LogText() { return test::ReadFile(DailyLogPath()); }

    test::TempDir dir_;
    std::unique_ptr<TcpConnection> server_;
    int client_ = -1;
    std::thread writer_;
};

struct ReadCase {
    const char* name;
    std::string input;
    uint8_t command;
    uint8_t status;
    std::string text;
    const char* failure;  // expected text after "Errore in lettura stream : ", nullptr for none
    bool frame;           // what Read_CommandRecord answers: a frame was read
};

// A frame, or nothing at all for a length line 0, and the connection goes
// on; after any failure the connection is closed, so that what follows a bad
// length line (the rest of an HTTP request, say) is never read as a command.
TEST_F(FrameTest, ReadsEveryKindOfInput) {
    const std::string big(70000, 'x');
    const ReadCase cases[] = {
        {"empty text", "6\r\n" + Header(4, 0, 0), 4, 0, "", nullptr, true},
        {"line end without CR", "9\n" + Header(1, 7, 3) + "abc", 1, 7, "abc", nullptr, true},
        {"CR, LF and NUL in the text", Frame(0, 0, "a\r\nb\0c\n\r"s), 0, 0, "a\r\nb\0c\n\r"s, nullptr, true},
        {"text above 65535 bytes", Frame(0, 0, big), 0, 0, big, nullptr, true},
        {"leading zeros", "0009\r\n" + Header(1, 0, 3) + "abc", 1, 0, "abc", nullptr, true},
        {"length line 0", "0\r\n", 0, 0, "", nullptr, false},
        {"empty line, CR LF", "\r\n", 0, 0, "", nullptr, false},
        {"empty line, LF alone", "\n", 0, 0, "", nullptr, false},
        {"text length beyond the body", "9\r\n" + Header(2, 0, 10) + "abc", 2, 0, "abc", nullptr, true},
        {"text length shorter than the body", "11\r\n" + Header(2, 0, 2) + "abcde", 2, 0, "ab", nullptr, true},
        {"negative text length", "9\r\n" + Header(2, 0, 0xFFFFFFFFu) + "abc", 2, 0, "", nullptr, true},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        ClientSends(c.input);
        TCommandRecordFull record;
        record.bCommand = 99;  // whatever the record held before is replaced
        record.szText = "old";
        EXPECT_EQ(Read_CommandRecord(*server_, record, true), c.frame);
        JoinWriter();

        EXPECT_EQ(record.bCommand, c.command);
        EXPECT_EQ(record.bStatus, c.status);
        EXPECT_EQ(record.szText, c.text);
        EXPECT_EQ(record.nTextLength, static_cast<int32_t>(c.text.size()));
        EXPECT_EQ(LogText().find("Errore"), std::string::npos) << LogText();
        ClientSends(Frame(4, 0, "next"));
        TCommandRecordFull next;
        EXPECT_TRUE(Read_CommandRecord(*server_, next, true));
        EXPECT_EQ(next.bCommand, 4);
        EXPECT_EQ(next.szText, "next");
    }
}

TEST_F(FrameTest, EveryReadFailureIsLoggedOnceAndClosesTheConnection) {
    const ReadCase cases[] = {
        {"non-numeric length line", "abc\r\n", 0, 0, "", "'abc' is not a valid integer value", false},
        {"blank length line", " \r\n", 0, 0, "", "' ' is not a valid integer value", false},
        {"CR alone before the line end", "\r\r\n", 0, 0, "", "'?' is not a valid integer value", false},
        {"signed length line", "+6\r\n", 0, 0, "", "'+6' is not a valid integer value", false},
        {"negative length line", "-6\r\n", 0, 0, "", "Invalid frame length -6", false},
        {"length line over 20 characters", "123456789012345678901\r\n", 0, 0, "", "Line longer than 20 characters.",
         false},
        {"an HTTP request line", "POST /x HTTP/1.1\r\nHost: a\r\n\r\n" + Frame(2, 0, ""), 0, 0, "",
         "'POST /x HTTP/1.1' is not a valid integer value", false},
        {"body shorter than the header", "3\r\nabc", 0, 0, "", "Frame body of 3 bytes is shorter than its 6-byte header",
         false},
        {"length line that stops", "12", 0, 0, "", "Read timed out.", false},
        {"body that stops halfway", "20\r\n" + Header(0, 0, 14) + "abcd", 0, 0, "", "Read timed out.", false},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        // What stops is followed by nothing; the others by a good frame that must not be read.
        const bool stops = std::string(c.failure) == "Read timed out.";
        ClientSends(stops ? c.input : c.input + Frame(4, 0, "after"));
        TCommandRecordFull record;
        EXPECT_FALSE(Read_CommandRecord(*server_, record, true));
        JoinWriter();
        EXPECT_EQ(record.bCommand, 0);
        EXPECT_EQ(record.szText, "");
        const std::string log = LogText();
        EXPECT_NE(log.find("Errore in lettura stream : "s + c.failure + "\r\n"), std::string::npos) << log;
        EXPECT_EQ(log.find("Errore"), log.rfind("Errore")) << "logged once: " << log;
        EXPECT_FALSE(server_->Connected());
        EXPECT_TRUE(ServerClosed());
    }
}

// Each byte comes well within the read time-out, but the length line as a
// whole does not: it must come within the time-out.
TEST_F(FrameTest, ALengthLineTrickledByteByByteIsCutOff) {
    const std::string bytes = std::string(12, '0') + "6\r\n" + Header(4, 0, 0);
    std::atomic<bool> stop{false};
    std::thread trickler([&] {
        for (std::size_t sent = 0; sent < bytes.size() && !stop; ++sent) {
            std::this_thread::sleep_for(60ms);
            if (::send(client_, bytes.data() + sent, 1, MSG_NOSIGNAL) != 1) return;
        }
    });
    TCommandRecordFull record;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(Read_CommandRecord(*server_, record, true));
    const auto took = std::chrono::steady_clock::now() - start;
    stop = true;
    trickler.join();
    EXPECT_NE(LogText().find("Errore in lettura stream : Read timed out."), std::string::npos) << LogText();
    EXPECT_TRUE(ServerClosed());
    EXPECT_LT(took, 5s);
}

// A body is read as long as it keeps coming at the minimum rate over each
// window (here 1 s, 1 KiB/s): a slow but steady link's frame arrives whole,
// holding of the frame budget only what has arrived; one that sends a byte
// now and then, each within the read time-out, is cut off after a window.
TEST_F(FrameTest, ASlowSteadyBodyArrivesAndATrickledOneIsCutOff) {
    SetFrameMinimumRate(1s, 1024);
    const auto elapsedMs = [](std::chrono::steady_clock::time_point since) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
    };
    {  // 96 KiB at 16 KiB/s: 6 s, twenty times the read time-out.
        const std::string text(96 * 1024, 's');
        const std::string frame = Frame(5, 0, text);
        std::atomic<std::size_t> sentSoFar{0};
        std::atomic<std::size_t> overBudget{0};
        std::atomic<bool> stop{false};
        std::thread sender([&] {
            for (std::size_t sent = 0; sent < frame.size() && !stop;) {
                const std::size_t n = std::min<std::size_t>(1024, frame.size() - sent);
                if (::send(client_, frame.data() + sent, n, MSG_NOSIGNAL) != static_cast<ssize_t>(n)) return;
                sent += n;
                sentSoFar = sent;
                std::this_thread::sleep_for(62ms);
                const std::size_t arrived = sentSoFar.load();
                const std::size_t allowed = arrived > kFrameBudgetExempt ? arrived - kFrameBudgetExempt : 0;
                if (FrameMemory().inUse > allowed) ++overBudget;
            }
        });
        TCommandRecordFull record;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(Read_CommandRecord(*server_, record, true)) << LogText();
        stop = true;
        sender.join();
        EXPECT_EQ(record.szText, text);
        EXPECT_EQ(overBudget.load(), 0u) << "the body held more of the budget than had arrived";
        EXPECT_EQ(FrameMemory().inUse, 0u);
        EXPECT_EQ(LogText().find("Errore"), std::string::npos) << LogText();
        std::cout << "96 KiB at 16 KiB/s read in " << elapsedMs(start) << " ms\n";
    }
    {  // A byte every 150 ms: each wait is short, the window's rate is not.
        const std::string frame = "65542\r\n" + Header(4, 0, 65536) + std::string(65536, 'x');
        const std::size_t atOnce = 7 + kFrameHeaderSize;
        std::atomic<bool> stop{false};
        std::thread trickler([&] {
            if (::send(client_, frame.data(), atOnce, MSG_NOSIGNAL) != static_cast<ssize_t>(atOnce)) return;
            for (std::size_t sent = atOnce; sent < frame.size() && !stop; ++sent) {
                std::this_thread::sleep_for(150ms);
                if (::send(client_, frame.data() + sent, 1, MSG_NOSIGNAL) != 1) return;
            }
        });
        TCommandRecordFull record;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(Read_CommandRecord(*server_, record, true));
        const auto took = elapsedMs(start);
        stop = true;
        trickler.join();
        EXPECT_NE(LogText().find("Errore in lettura stream : Frame of 65542 bytes too slow: "), std::string::npos)
            << LogText();
        EXPECT_TRUE(ServerClosed());
        EXPECT_GE(took, 1000);
        EXPECT_LT(took, 5000);
        std::cout << "a byte every 150 ms cut off after " << took << " ms\n";
    }
}

TEST_F(FrameTest, OversizedAnnouncementClosesWithoutReadingTheBody) {
    SetFrameReadTimeout(5s);
    const std::pair<std::size_t, std::string> cases[] = {
        {1000, "1001"},
        {kDefaultMaxFrameBody, std::to_string(kDefaultMaxFrameBody + 1)},
        {kDefaultMaxFrameBody, "99999999999999999999"},  // beyond 64 bits
    };
    for (const auto& [limit, announced] : cases) {
        SCOPED_TRACE(announced);
        TearDown();
        SetUp();
        SetFrameReadTimeout(5s);
        SetMaxFrameBody(limit);
        ClientSends(announced + "\r\n" + Header(0, 0, 10));  // a body that never completes
        TCommandRecordFull record;
        const auto start = std::chrono::steady_clock::now();
        Read_CommandRecord(*server_, record, true);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2s) << "waited for the body";
        EXPECT_EQ(record.szText, "");
        EXPECT_EQ(record.bCommand, 0);
        EXPECT_NE(LogText().find("Errore in lettura stream : Frame of " + announced +
                                 " bytes exceeds the limit of " + std::to_string(limit) + " bytes"),
                  std::string::npos)
            << LogText();
        EXPECT_TRUE(ServerClosed());
    }
}

TEST_F(FrameTest, PeerClosingMidFrameIsAReadFailure) {
    ClientSends("30\r\n" + Header(0, 0, 24) + "abc");
    JoinWriter();
    ::shutdown(client_, SHUT_WR);
    TCommandRecordFull record;
    Read_CommandRecord(*server_, record, true);
    EXPECT_EQ(record.szText, "");
    EXPECT_NE(LogText().find("Errore in lettura stream : Connection closed gracefully."), std::string::npos);
    EXPECT_FALSE(server_->Connected());
}

TEST_F(FrameTest, FailureWithTheLogSwitchOffWritesNoLine) {
    ClientSends("abc\r\n");
    TCommandRecordFull record;
    Read_CommandRecord(*server_, record, false);
    EXPECT_EQ(LogText(), "");
}

TEST_F(FrameTest, WriteProducesTheWireForm) {
    const std::string id = "{0123ABCD-0123-4567-89AB-0123456789AB}";
    struct {
        uint8_t status, command;
        std::string text, wire;
    } cases[] = {
        {2, 0, id, "44\r\n"s + "\x00\x02\x26\x00\x00\x00"s + id},
        {3, 1, "", "6\r\n"s + "\x01\x03\x00\x00\x00\x00"s},
        {1, 200, "\r\n\0"s, "9\r\n"s + "\xC8\x01\x03\x00\x00\x00"s + "\r\n\0"s},
        {2, 2, std::string(70000, 'y'), "70006\r\n"s + "\x02\x02\x70\x11\x01\x00"s + std::string(70000, 'y')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wire.substr(0, 8));
        std::thread reader([&] { EXPECT_EQ(ClientReceives(), c.wire); });
        Write_CommandRecord(*server_, c.status, c.command, c.text);
        reader.join();
    }
}

TEST_F(FrameTest, WrittenFramesReadBackUnchanged) {
    const std::string texts[] = {"", "a\r\nb\0c"s, std::string(1, '\0'), std::string(65536, '\xE8')};
    // The client side written through a connection object of its own.
    TcpConnection writer(::dup(client_));
    for (const std::string& text : texts) {
        std::thread t([&] { Write_CommandRecord(writer, 2, 3, text); });
        TCommandRecordFull record;
        Read_CommandRecord(*server_, record, true);
        t.join();
        EXPECT_EQ(record.bCommand, 3);
        EXPECT_EQ(record.bStatus, 2);
        EXPECT_EQ(record.szText, text);
    }
    EXPECT_EQ(LogText(), "");
}

TEST_F(FrameTest, ReadSetsTheReadTimeoutOnTheConnection) {
    ClientSends(Frame(4, 0, ""));
    TCommandRecordFull record;
    Read_CommandRecord(*server_, record, true);
    EXPECT_EQ(server_->ReadTimeout(), 300ms);
}

TEST_F(FrameTest, ReceiveTurn) {
    TCommandRecordFull record;
    // Nothing sent: the turn waits (past the read time-out: a connection idle
    // between frames is kept) until a frame comes.
    std::atomic<bool> returned{false};
    std::thread idle([&] {
        EXPECT_TRUE(ReceiveTurn(*server_, record, true));
        returned = true;
    });
    std::this_thread::sleep_for(FrameReadTimeout() * 2);
    EXPECT_FALSE(returned) << "the idle turn returned";
    ClientSends(Frame(4, 0, "late"));
    idle.join();
    EXPECT_EQ(record.szText, "late");

    // Two frames in one burst: one per turn, in order.
    ClientSends(Frame(1, 0, "first") + Frame(2, 0, "second"));
    JoinWriter();
    ASSERT_TRUE(ReceiveTurn(*server_, record, true));
    EXPECT_EQ(record.szText, "first");
    ASSERT_TRUE(ReceiveTurn(*server_, record, true));
    EXPECT_EQ(record.bCommand, 2);
    EXPECT_EQ(record.szText, "second");

    // A frame sent just before the peer closes is still read; then the turn reports the loss.
    ClientSends(Frame(3, 0, "last"));
    JoinWriter();
    ::shutdown(client_, SHUT_WR);
    ASSERT_TRUE(ReceiveTurn(*server_, record, true));
    EXPECT_EQ(record.szText, "last");
    EXPECT_EQ(LogText().find("Non connesso"), std::string::npos);
    EXPECT_FALSE(ReceiveTurn(*server_, record, true));
    EXPECT_EQ(record.szText, "");
    EXPECT_NE(LogText().find(" - Non connesso : AContext.Connection.Connected\r\n"), std::string::npos);
}

TEST(FrameParsing, LengthLine) {
    EXPECT_EQ(ParseFrameLengthLine("0"), 0u);
    EXPECT_EQ(ParseFrameLengthLine("0044"), 44u);
    EXPECT_EQ(ParseFrameLengthLine("18446744073709551615"), SIZE_MAX);
    EXPECT_EQ(ParseFrameLengthLine("18446744073709551616"), SIZE_MAX);
    for (const char* bad : {"", " 6", "6 ", "0x10", "6a", "-", "-0", "1e3"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(ParseFrameLengthLine(bad), std::invalid_argument);
    }
}

// Many clients announcing large frames at once, against the memory budget
// of all the frames being read (a server whose handler reads one frame and
// answers with the size of its text).
class FrameBudgetTest : public ::testing::Test {
protected:
    static constexpr std::size_t kFrame = 1u << 20;  // each client's text
    static constexpr std::size_t kBody = kFrame + kFrameHeaderSize;
    void SetUp() override {
        SetFrameMemoryBudget(4 * kBody);
        ResetFrameMemoryPeak();
        server_.SetBindAddress("127.0.0.1");
        server_.SetPort(0);
        server_.SetHandler([](TcpConnection& connection) {
            TCommandRecordFull request;
            if (ReceiveTurn(connection, request, false) && connection.Connected())
                Write_CommandRecord(connection, 2, request.bCommand, std::to_string(request.szText.size()));
        });
        server_.Activate();
    }
    void TearDown() override {
        server_.Stop();
        SetFrameMemoryBudget(kDefaultFrameMemoryBudget);
        SetFrameReadTimeout(kDefaultFrameReadTimeout);
    }
    TcpServer server_;
};

// What a body holds of the budget: the bytes that arrived past the first 64 KiB.
constexpr std::size_t Held(std::size_t arrived) { return arrived > kFrameBudgetExempt ? arrived - kFrameBudgetExempt : 0; }

TEST_F(FrameBudgetTest, ManyLargeFramesAtOnceStayWithinTheBudgetAndAllArrive) {
    constexpr int kClients = 12;
    SetFrameReadTimeout(20s);
    std::vector<std::unique_ptr<FrameClient>> clients;
    std::vector<std::string> frames;
    for (int i = 0; i < kClients; ++i) {
        clients.push_back(std::make_unique<FrameClient>());
        clients.back()->Connect("127.0.0.1", server_.Port(), 5s);
        frames.push_back(Frame(3, 0, std::string(kFrame, static_cast<char>('a' + i))));
    }
    // Every client announces its frame and sends half of it (as far as the
    // socket takes it); the rest follows once the test has looked. The
    // halves want more than the budget: the frames that find no room wait,
    // but one of them may go past the budget, so that they never all wait
    // on each other.
    std::atomic<bool> go{false};
    std::vector<std::thread> writers;
    for (int i = 0; i < kClients; ++i)
        writers.emplace_back([&, i] {
            clients[i]->SendRaw(std::string_view(frames[i]).substr(0, kFrame / 2));
            while (!go) std::this_thread::sleep_for(1ms);
            clients[i]->SendRaw(std::string_view(frames[i]).substr(kFrame / 2));
        });
    for (int i = 0; i < 500 && FrameMemory().inUse < 4 * kBody; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_GE(FrameMemory().inUse, 4 * kBody) << "the halves fill the budget";

    // A small command is not held up by the large ones.
    FrameClient small;
    small.Connect("127.0.0.1", server_.Port(), 5s);
    small.Send(4, 0, "ping");
    const auto pong = small.Receive(5s);
    ASSERT_TRUE(pong.has_value());
    EXPECT_EQ(pong->szText, "4");

    go = true;
    for (int i = 0; i < kClients; ++i) {
        const auto reply = clients[i]->Receive(30s);
        ASSERT_TRUE(reply.has_value()) << "client " << i;
        EXPECT_EQ(reply->szText, std::to_string(kFrame)) << "client " << i;
    }
    for (auto& w : writers) w.join();
    const FrameMemoryUse after = FrameMemory();
    EXPECT_LE(after.peak, 4 * kBody + Held(kBody)) << "the budget and at most one frame past it";
    EXPECT_EQ(after.inUse, 0u);
}

TEST_F(FrameBudgetTest, AFrameThatFindsNoRoomWithinTheReadTimeOutIsRefused) {
    SetFrameMemoryBudget(kBody / 4);
    SetFrameReadTimeout(1s);
    const std::string big = Frame(3, 0, std::string(kFrame, 'x'));
    FrameClient holder, refused;
    holder.Connect("127.0.0.1", server_.Port(), 5s);
    refused.Connect("127.0.0.1", server_.Port(), 5s);
    // The holder goes past the budget (the one frame that may).
    std::size_t sent = kFrame / 2;
    holder.SendRaw(std::string_view(big).substr(0, sent));
    for (int i = 0; i < 500 && FrameMemory().inUse < kBody / 4; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_GE(FrameMemory().inUse, kBody / 4);
    // The other finds no room for its bytes past the first 64 KiB.
    refused.SendRaw(std::string_view(big).substr(0, kFrameBudgetExempt + 4096));
    // The holder keeps sending slowly, so that it never times out itself.
    std::optional<TCommandRecordFull> none;
    bool closed = false;
    for (int i = 0; i < 40 && !closed; ++i) {
        holder.SendRaw(std::string_view(big).substr(sent, 1));
        ++sent;
        try {
            none = refused.Receive(100ms);
        } catch (const FrameClientError&) {
            closed = true;
        }
    }
    EXPECT_TRUE(closed) << "the refused frame's connection is closed";
    EXPECT_FALSE(none.has_value());
    holder.SendRaw(std::string_view(big).substr(sent));
    const auto reply = holder.Receive(5s);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->szText, std::to_string(kFrame));
    EXPECT_TRUE(Eventually([] { return FrameMemory().inUse == 0; }));
}

// Four clients announce the largest frames the budget holds together and
// trickle their bodies: they hold only what they sent, so another client's
// large frame is read at once.
TEST_F(FrameBudgetTest, SlowSendersHoldOnlyWhatTheySent) {
    SetFrameMemoryBudget(kDefaultFrameMemoryBudget);
    SetFrameReadTimeout(20s);
    std::vector<std::unique_ptr<FrameClient>> slow;
    for (int i = 0; i < 4; ++i) {
        slow.push_back(std::make_unique<FrameClient>());
        slow.back()->Connect("127.0.0.1", server_.Port(), 5s);
        // One byte past what a body reads before it takes a share.
        slow.back()->SendRaw(std::to_string(kDefaultMaxFrameBody) + "\r\n" +
                             Header(0, 0, kDefaultMaxFrameBody - kFrameHeaderSize) +
                             std::string(kFrameBudgetExempt + 1 - kFrameHeaderSize, 'x'));
    }
    // The four are reading their bodies: each holds the byte it sent past the
    // exempt part, and no more.
    ASSERT_TRUE(Eventually([] { return FrameMemory().inUse == 4; })) << FrameMemory().inUse;
    FrameClient other;
    other.Connect("127.0.0.1", server_.Port(), 5s);
    const auto start = std::chrono::steady_clock::now();
    other.SendRaw(Frame(0, 0, std::string(100 * 1024, 'y')));
    const auto reply = other.Receive(10s);
    ASSERT_TRUE(reply.has_value()) << "the 100 KB frame waited for the slow ones";
    EXPECT_EQ(reply->szText, std::to_string(100 * 1024));
    std::cout << "100 KB frame beside four slow 64 MiB frames served in "
              << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count()
              << " ms\n";
    // The large frame gave its share back; the slow ones hold their byte each.
    EXPECT_TRUE(Eventually([] { return FrameMemory().inUse == 4; })) << FrameMemory().inUse;
}

}  // namespace
}  // namespace corvano
