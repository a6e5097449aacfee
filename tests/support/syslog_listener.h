#pragma once
// A system log of a test's own: a datagram socket at a path the programs
// under test are given in CORVANO_SYSLOG_SOCKET, collecting what they send.
// Tests never depend on the machine's /dev/log (a new machine has none).
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "tests/support/wait_until.h"

namespace corvano::test {

class SyslogListener {
public:
    explicit SyslogListener(std::filesystem::path path) : path_(std::move(path)) {
        std::filesystem::remove(path_);
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string p = path_.string();
        if (fd_ < 0 || p.size() >= sizeof address.sun_path) throw std::runtime_error("syslog socket " + p);
        std::memcpy(address.sun_path, p.data(), p.size());
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("bind " + p + ": " + std::strerror(errno));
        reader_ = std::thread([this] { Read(); });
    }
    ~SyslogListener() {
        stop_ = true;
        reader_.join();
        ::close(fd_);
        std::filesystem::remove(path_);
    }
    SyslogListener(const SyslogListener&) = delete;
    SyslogListener& operator=(const SyslogListener&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    // Every message so far, one a line.
    std::string Text() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return text_;
    }
    // Waits until a message holding `part` has come.
    bool WaitFor(const std::string& part, std::chrono::seconds limit = std::chrono::seconds(30)) const {
        return WaitUntil([&] { return Text().find(part) != std::string::npos; }, limit);
    }

private:
    void Read() {
        char buffer[65536];
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) continue;
            std::lock_guard<std::mutex> lock(mutex_);
            text_.append(buffer, static_cast<size_t>(n));
            text_ += '\n';
        }
    }

    std::filesystem::path path_;
    int fd_ = -1;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::string text_;
    std::thread reader_;
};

}  // namespace corvano::test
