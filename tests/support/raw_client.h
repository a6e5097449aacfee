#pragma once
// A bare TCP client for hostile-client tests: it connects from a chosen
// loopback address (127.0.0.0/8, so one test can play many client
// addresses), sends what it is told and reads only when asked.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace corvano::test {

class RawClient {
public:
    // `from`: the dotted source address; empty for the system's choice.
    explicit RawClient(uint16_t port, const std::string& from = "", int receiveBuffer = 0) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (receiveBuffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        if (!from.empty()) {
            // Without it, the port this socket takes on `from` (and keeps in
            // TIME_WAIT after the close) could not be listened on by a
            // service started later on every address, which the tests' free
            // ports (looked up on 127.0.0.1 only) do not foresee.
            // The port itself is chosen at connect, as for any client, so
            // that it is one no other connection to the service uses.
            const int one = 1;
            ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
            ::setsockopt(fd_, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof one);
            sockaddr_in source{};
            source.sin_family = AF_INET;
            if (::inet_pton(AF_INET, from.c_str(), &source.sin_addr) != 1 ||
                ::bind(fd_, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0)
                return;
        }
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~RawClient() { ::close(fd_); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool Connected() const { return connected_; }
    bool Send(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<size_t>(n));
        }
        return true;
    }
    // True when the service closed the connection within `limit`; the bytes
    // that came before the end are added to `received` when given.
    bool ClosedByPeer(std::chrono::milliseconds limit, std::string* received = nullptr) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        char buf[4096];
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) return true;
            if (received != nullptr) received->append(buf, static_cast<std::size_t>(n));
        }
        return false;
    }

    // What arrives until `part` is among it, the service closes, or `limit` passes.
    std::string ReceiveUntil(std::string_view part, std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        std::string received;
        char buf[4096];
        while (received.find(part) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) break;
            received.append(buf, static_cast<std::size_t>(n));
        }
        return received;
    }
    // True when the service has closed the connection (looked at without waiting).
    bool ClosedNow() {
        char c;
        const ssize_t n = ::recv(fd_, &c, 1, MSG_DONTWAIT | MSG_PEEK);
        return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

// A well-formed request frame.
inline std::string RequestFrame(uint8_t command, const std::string& text) {
    std::string body{static_cast<char>(command), 0};
    const auto n = static_cast<uint32_t>(text.size());
    for (int shift = 0; shift < 32; shift += 8) body.push_back(static_cast<char>((n >> shift) & 0xFF));
    return std::to_string(body.size() + text.size()) + "\r\n" + body + text;
}

}  // namespace corvano::test
