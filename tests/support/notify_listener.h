#pragma once
// A stand-in for the service manager's notification socket: an AF_UNIX
// datagram socket in a temporary directory (or the abstract namespace),
// whose datagrams a test reads one by one.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>

#include "tests/support/temp_dir.h"

namespace corvano::test {

class NotifyListener {
public:
    // `abstractName` non-empty: "@abstractName" instead of a file.
    explicit NotifyListener(const std::string& abstractName = "") {
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0) throw std::runtime_error("socket");
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        socklen_t length;
        if (abstractName.empty()) {
            path_ = (dir_ / "notify").string();
            std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);
            length = static_cast<socklen_t>(sizeof(address));
        } else {
            path_ = "@" + abstractName;
            std::memcpy(address.sun_path + 1, abstractName.data(), abstractName.size());
            length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + abstractName.size());
        }
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0) throw std::runtime_error("bind");
    }
    ~NotifyListener() { ::close(fd_); }
    NotifyListener(const NotifyListener&) = delete;
    NotifyListener& operator=(const NotifyListener&) = delete;

    // NOTIFY_SOCKET's value for this socket.
    const std::string& Path() const { return path_; }

    // The next datagram, nothing when none came within `limit`.
    std::optional<std::string> Receive(std::chrono::milliseconds limit) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(limit.count())) <= 0) return std::nullopt;
        char buffer[4096];
        const ssize_t n = ::recv(fd_, buffer, sizeof(buffer), 0);
        if (n < 0) return std::nullopt;
        return std::string(buffer, static_cast<std::size_t>(n));
    }
    // Reads datagrams until one starts with `prefix` (returned) or `limit` passes.
    std::optional<std::string> Until(const std::string& prefix, std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            const auto message = Receive(left);
            if (!message) return std::nullopt;
            if (message->rfind(prefix, 0) == 0) return message;
        }
    }

private:
    TempDir dir_;
    std::string path_;
    int fd_ = -1;
};

}  // namespace corvano::test
