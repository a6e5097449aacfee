#pragma once
// A TCP listener that accepts every connection, records it and never
// answers: a host that must never be called (an address outside an
// allow-list), or a registry that takes the call and then hangs. The
// connections stay open, unanswered, until the listener is destroyed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/free_port.h"

namespace corvano::test {

class SilentListener {
public:
    // Listens on `address` (any loopback address: 127.0.0.2 works on Linux
    // without any setup) on a free port.
    explicit SilentListener(const std::string& address = "127.0.0.1") : port_(FreeTcpPort()) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        wake_ = ::eventfd(0, EFD_CLOEXEC);
        const int one = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port_);
        if (listener_ < 0 || wake_ < 0 || ::inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1 ||
            ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener_, 64) != 0)
            throw std::runtime_error("SilentListener: cannot listen on " + address);
        thread_ = std::thread([this] { Run(); });
    }
    ~SilentListener() {
        const uint64_t one = 1;
        (void)!::write(wake_, &one, sizeof one);
        thread_.join();
        for (const int fd : accepted_) ::close(fd);
        ::close(listener_);
        ::close(wake_);
    }
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;

    uint16_t Port() const { return port_; }
    int Connections() const { return count_.load(); }
    // Waits until at least `n` connections have come; false when they did not within `limit`.
    bool WaitConnections(int n, std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        return arrived_.wait_for(lock, limit, [&] { return count_.load() >= n; });
    }

private:
    void Run() {
        for (;;) {
            pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) continue;
            if (fds[1].revents) return;
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            accepted_.push_back(fd);
            {
                std::lock_guard lock(mutex_);
                ++count_;
            }
            arrived_.notify_all();
        }
    }

    uint16_t port_;
    int listener_ = -1;
    int wake_ = -1;
    std::vector<int> accepted_;  // the listener's thread only, then the destructor
    std::atomic<int> count_{0};
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::thread thread_;
};

}  // namespace corvano::test
