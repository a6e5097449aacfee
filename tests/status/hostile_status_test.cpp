// Hostile requests to the status endpoint of each real program: huge bodies
// and heads, slow connections that never finish, and a stop with them open.
// After each, the endpoint and the command port still serve others and the
// process is alive.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/command_codes.h"
#include "common/frame_client.h"
#include "tests/gateway/gateway_installation.h"
#include "tests/status/status_tools.h"
#include "tests/support/stop_promise.h"
#include "tests/vpnlink/lunvek_process.h"

namespace corvano::test {
namespace {

using namespace std::chrono_literals;

constexpr uint8_t kLunvekTest = static_cast<uint8_t>(LunvekCommand::Test);

// A plain TCP client that writes whatever it is given, from the loopback
// address `from` when one is given (127.0.0.0/8: one test plays many client
// addresses).
class RawClient {
public:
    explicit RawClient(uint16_t port, const char* from = nullptr)
        : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        if (from != nullptr) {
            const int one = 1;
            ::setsockopt(fd_, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof one);
            sockaddr_in source{};
            source.sin_family = AF_INET;
            if (::inet_pton(AF_INET, from, &source.sin_addr) != 1 ||
                ::bind(fd_, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0)
                return;
        }
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~RawClient() { ::close(fd_); }
    bool Connected() const { return connected_; }
    // False once the server no longer takes bytes (closed or reset).
    bool Write(const std::string& bytes) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }
    // Everything until the server closes or `limit` passes.
    std::string ReadAll(std::chrono::milliseconds limit) {
        std::string out;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return out;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return out;
            char buffer[4096];
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) {
                closed_ = true;
                return out;
            }
            out.append(buffer, static_cast<std::size_t>(n));
        }
    }
    bool Closed() const { return closed_; }

private:
    int fd_;
    bool connected_ = false;
    bool closed_ = false;
};

long ResidentKiB(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

std::string StatusLine(const std::string& reply) { return reply.substr(0, reply.find("\r\n")); }

// One program with its status endpoint on: how to reach it and how to tell
// that its command port still serves.
struct Program {
    std::string name;
    uint16_t statusPort;
    std::function<pid_t()> pid;
    std::function<bool()> commandPortServes;
    std::function<bool()> running;
};

// The attacks, each followed by a GET of /status and a command that must be served.
void RunAttacks(const Program& p) {
    SCOPED_TRACE(p.name);
    const auto othersServed = [&](const char* after) {
        SCOPED_TRACE(after);
        EXPECT_TRUE(p.running());
        EXPECT_TRUE(HttpGet(p.statusPort, "/status").has_value()) << "the status page is not served";
        EXPECT_TRUE(p.commandPortServes()) << "the command port is not served";
    };
    const long before = ResidentKiB(p.pid());

    // A huge body, announced and sent: refused before any of it is read.
    for (const char* method : {"POST", "PUT", "GET"}) {
        SCOPED_TRACE(method);
        RawClient c(p.statusPort);
        ASSERT_TRUE(c.Connected());
        c.Write(std::string(method) + " /status HTTP/1.1\r\nHost: x\r\nContent-Length: 734003200\r\n\r\n");
        // The refusal comes on the head alone, before any of the body.
        const std::string reply = c.ReadAll(10s);
        EXPECT_TRUE(StatusLine(reply) == "HTTP/1.1 413 Content Too Large" ||
                    StatusLine(reply) == "HTTP/1.1 405 Method Not Allowed")
            << reply;
        // The body sent all the same goes nowhere.
        const std::string chunk(1 << 20, 'x');
        for (int i = 0; i < 64 && c.Write(chunk); ++i) {
        }
    }
    othersServed("huge bodies");

    // A head of endless header lines: cut off at its limit.
    {
        RawClient c(p.statusPort);
        ASSERT_TRUE(c.Connected());
        c.Write("GET /status HTTP/1.1\r\n");
        std::string lines;
        for (int i = 0; i < 20000; ++i) lines += "X-Filler-" + std::to_string(i) + ": y\r\n";
        for (int i = 0; i < 20 && c.Write(lines); ++i) {
        }
        // Still being written when the server cuts it off: the reply may be
        // lost to the reset, the server must only go on.
        c.ReadAll(10s);
    }
    // A head one byte over its limit (8 KiB), all of it read: the refusal
    // reaches the client.
    {
        RawClient c(p.statusPort);
        ASSERT_TRUE(c.Connected());
        std::string head = "GET /status HTTP/1.1\r\n";
        for (int i = 0; head.size() < 8193; ++i) head += "X-Filler-" + std::to_string(i) + ": y\r\n";
        head.resize(8193);
        c.Write(head);
        const std::string reply = c.ReadAll(10s);
        EXPECT_EQ(StatusLine(reply), "HTTP/1.1 431 Request Header Fields Too Large") << reply;
    }
    // A request line far longer than its limit: cut off, the server goes on.
    {
        RawClient c(p.statusPort);
        c.Write("GET /" + std::string(100000, 'a') + " HTTP/1.1\r\n\r\n");
        c.ReadAll(10s);
    }
    // One byte over the request line's limit (1 KiB), all of it read.
    {
        RawClient c(p.statusPort);
        ASSERT_TRUE(c.Connected());
        c.Write("GET /" + std::string(1020, 'a'));
        const std::string reply = c.ReadAll(10s);
        EXPECT_EQ(StatusLine(reply), "HTTP/1.1 414 URI Too Long") << reply;
    }
    othersServed("huge heads");
    const long after = ResidentKiB(p.pid());
    ::testing::Test::RecordProperty(p.name + "_resident_growth_kib", std::to_string(after - before));
    EXPECT_LT(after - before, 64 * 1024) << "resident KiB before " << before << ", after " << after;

    // Slow clients from one address that never finish their request, more
    // of them than the endpoint's 16 places: that address gets three
    // quarters of them, the rest are answered 503 and closed at once, and a
    // scrape from another address is served at once.
    {
        constexpr int kSlow = 24, kKept = 12;
        std::vector<std::unique_ptr<RawClient>> slow;
        for (int i = 0; i < kSlow; ++i) {
            slow.push_back(std::make_unique<RawClient>(p.statusPort, "127.0.11.1"));
            ASSERT_TRUE(slow.back()->Connected()) << i;
            slow.back()->Write("GET /status HTTP/1.1\r\nHost: x\r\nX-Slow: ");
        }
        int turnedAway = 0;
        for (auto& c : slow) {
            const std::string reply = c->ReadAll(200ms);
            if (c->Closed()) {
                ++turnedAway;
                EXPECT_TRUE(reply.empty() || StatusLine(reply) == "HTTP/1.1 503 Service Unavailable") << reply;
            }
        }
        EXPECT_EQ(turnedAway, kSlow - kKept);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(HttpGet(p.statusPort, "/status").has_value());
        const auto waited = std::chrono::steady_clock::now() - start;
        ::testing::Test::RecordProperty(p.name + "_page_with_slow_clients_ms",
                       std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(waited).count()));
        // Far below the 5 s a slow client may keep a request open.
        EXPECT_LT(waited, 1s);
        EXPECT_TRUE(p.commandPortServes());
    }
    // A client that sends a byte of its head every half second is closed at
    // the end of its request's time, however long it keeps trickling.
    {
        RawClient c(p.statusPort);
        c.Write("GET /status HTTP/1.1\r\n");
        const auto start = std::chrono::steady_clock::now();
        bool open = true;
        while (open && std::chrono::steady_clock::now() - start < 30s) {
            open = c.Write("a");
            c.ReadAll(500ms);
            open = open && !c.Closed();
        }
        const auto lasted = std::chrono::steady_clock::now() - start;
        EXPECT_FALSE(open) << "a trickling request was kept open for 30 s";
        EXPECT_LT(lasted, 15s);
    }
    othersServed("slow clients");
}

TEST(HostileStatusClient, TheGatewaysStatusEndpointStaysBoundedAndServes) {
    GatewayInstallation g;
    const uint16_t statusPort = FreeTcpPort();
    g.StartRegistry();
    g.WriteIni("[VREX]\nTempoControllo=20\nStatusPort=" + std::to_string(statusPort) + "\n");
    ASSERT_TRUE(g.StartGateway()) << g.GatewayOutput();
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!HttpGet(statusPort, "/status") && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(20ms);
    RunAttacks({"VrexWsService", statusPort, [&] { return g.Gateway().Pid(); },
                [&] {
                    const auto test = g.Call(kCmdTest, "");
                    const std::string id = g.SendPlate("STAT1", false);
                    return test && test->status == 2 && !id.empty() && g.WaitDone(id) == 2;
                },
                [&] { return g.Gateway().Running(); }});

    // A stop with slow clients on the page does not wait for them.
    std::vector<std::unique_ptr<RawClient>> slow;
    for (int i = 0; i < 4; ++i) {
        slow.push_back(std::make_unique<RawClient>(statusPort));
        slow.back()->Write("GET /status HTTP/1.1\r\nX-Slow: ");
    }
    const auto start = std::chrono::steady_clock::now();
    const auto status = g.Gateway().Stop();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(g.Gateway().Killed()) << "still running 10 s after SIGTERM";
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    EXPECT_LE(took, kStopBound) << "the stop is promised within " << kStopBound.count() << " s";
    ::testing::Test::RecordProperty(
        "gateway_stop_ms", std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
}

TEST(HostileStatusClient, LunveksStatusEndpointStaysBoundedAndServes) {
    LunvekInstallation lunvek;
    const uint16_t port = FreeTcpPort(), statusPort = FreeTcpPort();
    WriteFile(lunvek.Dir() / "Lunvek.ini", "[LUNVEK]\nStatusPort=" + std::to_string(statusPort) + "\n");
    ASSERT_TRUE(lunvek.Start({"/p:" + std::to_string(port), "/l:1"}, port)) << lunvek.Output();
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!HttpGet(statusPort, "/status") && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(20ms);
    RunAttacks({"Lunvek", statusPort, [&] { return lunvek.Pid(); },
                [&] {
                    FrameClient client;
                    client.Connect("127.0.0.1", port, 3s);
                    client.Send(kLunvekTest, 0, "");
                    const auto reply = client.Receive(5s);
                    return reply && reply->bStatus == 2;
                },
                [&] { return lunvek.Running(); }});

    std::vector<std::unique_ptr<RawClient>> slow;
    for (int i = 0; i < 4; ++i) {
        slow.push_back(std::make_unique<RawClient>(statusPort));
        slow.back()->Write("GET /status HTTP/1.1\r\nX-Slow: ");
    }
    const auto start = std::chrono::steady_clock::now();
    const auto status = lunvek.Stop();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(lunvek.Killed()) << "still running 10 s after SIGTERM";
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    EXPECT_LE(took, kStopBound) << "the stop is promised within " << kStopBound.count() << " s";
}

}  // namespace
}  // namespace corvano::test
