/*
 * Resolves a host to IPv4 stream addresses and tries each with a non-blocking connect bounded by
 * the time-out. The first socket that connects is put back in blocking mode and handed to a
 * TcpConnection. If none connects, the error becomes a TcpConnectError whose kind follows the last
 * address's error.
 */
#include "platform/tcp_client.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace corvano {
namespace {

// Connects one resolved address without blocking longer than timeout; the
// socket is returned in blocking mode. Returns -1 with errno set on failure
// (ETIMEDOUT on time-out).
int ConnectWithTimeout(const addrinfo& ai, std::chrono::milliseconds timeout) {
    const int fd = ::socket(ai.ai_family, ai.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai.ai_protocol);
    if (fd < 0) return -1;
    if (::connect(fd, ai.ai_addr, ai.ai_addrlen) != 0) {
        // EINPROGRESS means the handshake is under way; any other error ends this address.
        if (errno != EINPROGRESS) {
            const int err = errno;
            ::close(fd);
            errno = err;
            return -1;
        }
        pollfd p{fd, POLLOUT, 0};
        int r;
        do {
            r = ::poll(&p, 1, static_cast<int>(timeout.count()));
        } while (r < 0 && errno == EINTR);
        // A poll result of 0 is the time-out, reported as ETIMEDOUT so that ConnectTcp maps it to
        // Kind::Timeout.
        if (r <= 0) {
            ::close(fd);
            errno = r == 0 ? ETIMEDOUT : errno;
            return -1;
        }
        // Writability only says the attempt ended; SO_ERROR holds whether it succeeded, for
        // example ECONNREFUSED.
        int err = 0;
        socklen_t len = sizeof(err);
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
        if (err != 0) {
            ::close(fd);
            errno = err;
            return -1;
        }
    }
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

}  // namespace

std::unique_ptr<TcpConnection> ConnectTcp(const std::string& host, uint16_t port, std::chrono::milliseconds timeout) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    const int rc = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list);
    if (rc != 0) throw TcpConnectError(TcpConnectError::Kind::Resolve, ::gai_strerror(rc));
    // Stays ECONNREFUSED only when the resolver returned no address; otherwise it is the error of
    // the last address tried.
    int lastErr = ECONNREFUSED;
    int fd = -1;
    for (addrinfo* ai = list; ai != nullptr && fd < 0; ai = ai->ai_next) {
        fd = ConnectWithTimeout(*ai, timeout);
        if (fd < 0) lastErr = errno;
    }
    ::freeaddrinfo(list);
    if (fd >= 0) return std::make_unique<TcpConnection>(fd);
    const std::string why = std::system_category().message(lastErr);
    if (lastErr == ECONNREFUSED) throw TcpConnectError(TcpConnectError::Kind::Refused, why);
    if (lastErr == ETIMEDOUT) throw TcpConnectError(TcpConnectError::Kind::Timeout, why);
    throw TcpConnectError(TcpConnectError::Kind::Io, why);
}

}  // namespace corvano
