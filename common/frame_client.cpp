#include "common/frame_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace corvano {
namespace {

std::string ErrnoText(int err) { return std::system_category().message(err); }

FrameClientError FromTcpError(const TcpError& e) {
    switch (e.kind()) {
        case TcpError::Kind::Closed:
            return FrameClientError(FrameClientError::Kind::Closed, "connection closed by the service");
        case TcpError::Kind::TooLong:
            return FrameClientError(FrameClientError::Kind::Malformed, std::string("malformed reply: ") + e.what());
        default:
            return FrameClientError(FrameClientError::Kind::Io, e.what());
    }
}

// Connects one resolved address without blocking longer than timeout; the
// socket is returned in blocking mode. Returns -1 with errno set on failure
// (ETIMEDOUT on time-out).
int ConnectWithTimeout(const addrinfo& ai, std::chrono::milliseconds timeout) {
    const int fd = ::socket(ai.ai_family, ai.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai.ai_protocol);
    if (fd < 0) return -1;
    if (::connect(fd, ai.ai_addr, ai.ai_addrlen) != 0) {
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
        if (r <= 0) {
            ::close(fd);
            errno = r == 0 ? ETIMEDOUT : errno;
            return -1;
        }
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

FrameClient::FrameClient() = default;
FrameClient::~FrameClient() = default;

void FrameClient::Connect(const std::string& host, uint16_t port, std::chrono::milliseconds timeout) {
    Close();
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    const int rc = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list);
    if (rc != 0) {
        throw FrameClientError(FrameClientError::Kind::Resolve,
                               "cannot resolve host '" + host + "': " + ::gai_strerror(rc));
    }
    int lastErr = ECONNREFUSED;
    int fd = -1;
    for (addrinfo* ai = list; ai != nullptr && fd < 0; ai = ai->ai_next) {
        fd = ConnectWithTimeout(*ai, timeout);
        if (fd < 0) lastErr = errno;
    }
    ::freeaddrinfo(list);
    const std::string where = host + ":" + std::to_string(port);
    if (fd < 0) {
        if (lastErr == ECONNREFUSED) {
            throw FrameClientError(FrameClientError::Kind::Refused, "connection refused by " + where);
        }
        if (lastErr == ETIMEDOUT) {
            throw FrameClientError(FrameClientError::Kind::ConnectTimeout,
                                   "no connection to " + where + " within " +
                                       std::to_string(timeout.count()) + " ms");
        }
        throw FrameClientError(FrameClientError::Kind::Io, "cannot connect to " + where + ": " + ErrnoText(lastErr));
    }
    connection_ = std::make_unique<TcpConnection>(fd);
}

TcpConnection& FrameClient::Connection() {
    if (!connection_) throw FrameClientError(FrameClientError::Kind::Closed, "not connected");
    return *connection_;
}

void FrameClient::Send(uint8_t command, uint8_t status, std::string_view text) {
    try {
        Write_CommandRecord(Connection(), status, command, text);
    } catch (const TcpError& e) {
        throw FromTcpError(e);
    }
}

void FrameClient::SendRaw(std::string_view bytes) {
    try {
        Connection().Write(bytes);
    } catch (const TcpError& e) {
        throw FromTcpError(e);
    }
}

std::optional<TCommandRecordFull> FrameClient::Receive(std::chrono::milliseconds timeout) {
    TcpConnection& connection = Connection();
    if (!connection.WaitForData(static_cast<int>(timeout.count()))) {
        if (!connection.Connected()) {
            throw FrameClientError(FrameClientError::Kind::Closed, "connection closed by the service");
        }
        return std::nullopt;
    }
    try {
        const std::string line = connection.ReadLine(timeout, kMaxFrameLengthLine);
        std::size_t size = 0;
        try {
            size = ParseFrameLengthLine(line);
        } catch (const std::invalid_argument& e) {
            throw FrameClientError(FrameClientError::Kind::Malformed, std::string("malformed reply: ") + e.what());
        }
        TCommandRecordFull record;
        if (size == 0) return record;
        if (size > MaxFrameBody()) {
            throw FrameClientError(FrameClientError::Kind::Malformed,
                                   "malformed reply: announced " + line + " bytes, more than the limit of " +
                                       std::to_string(MaxFrameBody()));
        }
        const std::string body = connection.ReadExact(size, timeout);
        try {
            ParseFrameBody(body, record);
        } catch (const std::invalid_argument& e) {
            throw FrameClientError(FrameClientError::Kind::Malformed, std::string("malformed reply: ") + e.what());
        }
        return record;
    } catch (const TcpError& e) {
        if (e.kind() == TcpError::Kind::Timeout) {
            throw FrameClientError(FrameClientError::Kind::Io, "incomplete reply: " + std::string(e.what()));
        }
        throw FromTcpError(e);
    }
}

bool FrameClient::PeerClosed() {
    return !connection_ || !connection_->Connected();
}

void FrameClient::Close() { connection_.reset(); }

}  // namespace corvano
