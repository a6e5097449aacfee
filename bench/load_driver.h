#pragma once
// A small load driver for the command port: N client connections, each
// sending one frame and waiting for its reply, over and over, for a fixed
// time. Reports the completed round trips per second and their latencies.
#include "bench/bench_support.h"
#include "common/frame_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <barrier>
#include <functional>
#include <stdexcept>
#include <thread>

namespace corvano::bench {

struct LoadFigures {
    double perSecond = 0;  // completed round trips per second, all connections
    Percentiles latency;   // seconds
    long errors = 0;
};

// What one connection sends for its i-th round trip (command and text).
struct Request {
    uint8_t command;
    std::string text;
};
using RequestMaker = std::function<Request(int connection, long iteration)>;
// Checks a reply; false counts as an error.
using ReplyCheck = std::function<bool(const TCommandRecordFull& reply)>;

inline LoadFigures RunLoad(uint16_t port, int connections, std::chrono::milliseconds duration,
                           const RequestMaker& make, const ReplyCheck& check = {},
                           std::chrono::milliseconds warmup = std::chrono::milliseconds(200)) {
    std::vector<std::vector<double>> samples(connections);
    std::atomic<long> errors{0};
    std::atomic<bool> measuring{false}, stop{false};
    std::barrier ready(connections + 1);
    std::vector<std::thread> threads;
    for (int c = 0; c < connections; ++c) {
        threads.emplace_back([&, c] {
            FrameClient client;
            client.Connect("127.0.0.1", port, std::chrono::seconds(10));
            samples[c].reserve(1 << 16);
            ready.arrive_and_wait();
            for (long i = 0; !stop.load(std::memory_order_relaxed); ++i) {
                const Request request = make(c, i);
                const auto t0 = Clock::now();
                client.Send(request.command, 0, request.text);
                const auto reply = client.Receive(std::chrono::seconds(30));
                const auto t1 = Clock::now();
                if (!reply || (check && !check(*reply))) {
                    errors.fetch_add(1);
                    if (!reply) break;
                }
                if (measuring.load(std::memory_order_relaxed)) samples[c].push_back(Seconds(t1 - t0));
            }
        });
    }
    ready.arrive_and_wait();
    std::this_thread::sleep_for(warmup);
    measuring = true;
    const auto begin = Clock::now();
    std::this_thread::sleep_for(duration);
    measuring = false;
    const auto end = Clock::now();
    stop = true;
    for (auto& t : threads) t.join();

    std::vector<double> all;
    for (auto& s : samples) all.insert(all.end(), s.begin(), s.end());
    LoadFigures f;
    f.perSecond = static_cast<double>(all.size()) / Seconds(end - begin);
    f.latency = Summarize(std::move(all));
    f.errors = errors.load();
    return f;
}

// The minimal server the command port is compared with: one thread per
// connection, reading a frame (length line, body) straight from the socket
// and writing it back unchanged with status 2 in one write.
class EchoServer {
public:
    EchoServer() {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || ::listen(listen_, 128) != 0)
            throw std::runtime_error("echo server: bind/listen failed");
        socklen_t len = sizeof(a);
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        accept_ = std::thread([this] { AcceptLoop(); });
    }
    ~EchoServer() {
        ::shutdown(listen_, SHUT_RDWR);
        ::close(listen_);
        accept_.join();
        for (auto& t : sessions_) t.join();
    }
    uint16_t Port() const { return port_; }

private:
    void AcceptLoop() {
        for (;;) {
            const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) return;
            sessions_.emplace_back([fd] { Serve(fd); });
        }
    }
    static void Serve(int fd) {
        std::string in;
        char chunk[65536];
        for (;;) {
            std::size_t lf;
            while ((lf = in.find('\n')) == std::string::npos) {
                const ssize_t n = ::recv(fd, chunk, sizeof(chunk), 0);
                if (n <= 0) return ::close(fd), void();
                in.append(chunk, static_cast<std::size_t>(n));
            }
            const std::size_t size = std::stoul(in.substr(0, lf));
            in.erase(0, lf + 1);
            while (in.size() < size) {
                const ssize_t n = ::recv(fd, chunk, sizeof(chunk), 0);
                if (n <= 0) return ::close(fd), void();
                in.append(chunk, static_cast<std::size_t>(n));
            }
            std::string out = std::to_string(size) + "\r\n";
            out.append(in, 0, size);
            out[out.find('\n') + 2] = 2;  // status byte of the reply
            in.erase(0, size);
            ::send(fd, out.data(), out.size(), MSG_NOSIGNAL);
        }
    }

    int listen_ = -1;
    uint16_t port_ = 0;
    std::thread accept_;
    std::vector<std::thread> sessions_;
};

}  // namespace corvano::bench
