// The command frame over a real socket pair: what the reader makes of every
// kind of input, what the writer puts on the wire, and the receive turn.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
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
    bool ServerClosed() {
        pollfd p{client_, POLLIN, 0};
        if (::poll(&p, 1, 1000) <= 0) return false;
        char c;
        return ::recv(client_, &c, 1, MSG_PEEK) == 0;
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
    bool staysOpen;
};

TEST_F(FrameTest, ReadsEveryKindOfInput) {
    const std::string big(70000, 'x');
    const ReadCase cases[] = {
        {"empty text", "6\r\n" + Header(4, 0, 0), 4, 0, "", nullptr, true},
        {"line end without CR", "9\n" + Header(1, 7, 3) + "abc", 1, 7, "abc", nullptr, true},
        {"CR, LF and NUL in the text", Frame(0, 0, "a\r\nb\0c\n\r"s), 0, 0, "a\r\nb\0c\n\r"s, nullptr, true},
        {"text above 65535 bytes", Frame(0, 0, big), 0, 0, big, nullptr, true},
        {"length line 0", "0\r\n", 0, 0, "", nullptr, true},
        {"non-numeric length line", "abc\r\n", 0, 0, "", "'abc' is not a valid integer value", true},
        {"empty length line", "\r\n", 0, 0, "", "'' is not a valid integer value", true},
        {"signed length line", "+6\r\n", 0, 0, "", "'+6' is not a valid integer value", true},
        {"negative length line", "-6\r\n", 0, 0, "", "Invalid frame length -6", true},
        {"length line over 20 characters", "123456789012345678901\r\n", 0, 0, "",
         "Line longer than 20 characters.", true},
        {"body shorter than the header", "3\r\nabc", 0, 0, "", "Frame body of 3 bytes is shorter than its 6-byte header",
         true},
        {"text length beyond the body", "9\r\n" + Header(2, 0, 10) + "abc", 2, 0, "abc", nullptr, true},
        {"text length shorter than the body", "11\r\n" + Header(2, 0, 2) + "abcde", 2, 0, "ab", nullptr, true},
        {"negative text length", "9\r\n" + Header(2, 0, 0xFFFFFFFFu) + "abc", 2, 0, "", nullptr, true},
        {"body stops halfway", "20\r\n" + Header(0, 0, 14) + "abcd", 0, 0, "", "Read timed out.", false},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        ClientSends(c.input);
        TCommandRecordFull record;
        record.bCommand = 99;  // whatever the record held before is replaced
        record.szText = "old";
        Read_CommandRecord(*server_, record, true);
        JoinWriter();

        EXPECT_EQ(record.bCommand, c.command);
        EXPECT_EQ(record.bStatus, c.status);
        EXPECT_EQ(record.szText, c.text);
        EXPECT_EQ(record.nTextLength, static_cast<int32_t>(c.text.size()));
        const std::string log = LogText();
        if (c.failure != nullptr) {
            EXPECT_NE(log.find("Errore in lettura stream : "s + c.failure + "\r\n"), std::string::npos) << log;
        } else {
            EXPECT_EQ(log.find("Errore"), std::string::npos) << log;
        }
        if (c.staysOpen) {
            ClientSends(Frame(4, 0, "next"));
            TCommandRecordFull next;
            Read_CommandRecord(*server_, next, true);
            EXPECT_EQ(next.bCommand, 4);
            EXPECT_EQ(next.szText, "next");
        } else {
            EXPECT_FALSE(server_->Connected());
            EXPECT_TRUE(ServerClosed());
        }
    }
}

TEST_F(FrameTest, LengthLineThatStallsTimesOutAndIsCompletedLater) {
    ClientSends("1");
    TCommandRecordFull record;
    Read_CommandRecord(*server_, record, true);
    EXPECT_NE(LogText().find("Errore in lettura stream : Read timed out."), std::string::npos);
    EXPECT_EQ(record.szText, "");
    // The part of the line already received is kept.
    ClientSends("0\r\n" + Header(3, 0, 4) + "ciao");
    Read_CommandRecord(*server_, record, true);
    EXPECT_EQ(record.bCommand, 3);
    EXPECT_EQ(record.szText, "ciao");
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
    // Nothing sent: a short wait and no frame.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(ReceiveTurn(*server_, record, true));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, 9ms);
    EXPECT_LT(waited, 500ms);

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
    // socket takes it); the rest follows once the test has looked.
    std::atomic<bool> go{false};
    std::vector<std::thread> writers;
    for (int i = 0; i < kClients; ++i)
        writers.emplace_back([&, i] {
            clients[i]->SendRaw(std::string_view(frames[i]).substr(0, kFrame / 2));
            while (!go) std::this_thread::sleep_for(1ms);
            clients[i]->SendRaw(std::string_view(frames[i]).substr(kFrame / 2));
        });
    for (int i = 0; i < 500 && FrameMemory().inUse < 4 * kBody; ++i) std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(FrameMemory().inUse, 4 * kBody) << "four frames read, the others wait for their turn";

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
    EXPECT_LE(after.peak, 4 * kBody);
    EXPECT_EQ(after.inUse, 0u);
}

TEST_F(FrameBudgetTest, AFrameThatFindsNoRoomWithinTheReadTimeOutIsRefused) {
    SetFrameMemoryBudget(kBody + kBody / 2);
    SetFrameReadTimeout(1s);
    const std::string big = Frame(3, 0, std::string(kFrame, 'x'));
    FrameClient holder, refused;
    holder.Connect("127.0.0.1", server_.Port(), 5s);
    refused.Connect("127.0.0.1", server_.Port(), 5s);
    std::size_t sent = kFrame / 2;
    holder.SendRaw(std::string_view(big).substr(0, sent));
    std::this_thread::sleep_for(200ms);
    ASSERT_EQ(FrameMemory().inUse, kBody);
    refused.SendRaw(std::string_view(big).substr(0, 100));  // announces 1 MiB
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
    EXPECT_EQ(FrameMemory().inUse, 0u);
}

}  // namespace
}  // namespace corvano
