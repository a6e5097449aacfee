/*
 * Wraps one TCP socket for the session. Connect resolves the host and tries each address in turn
 * within one overall connect time-out. The socket is then kept blocking, so SendAll and Receive
 * are bounded by its SO_SNDTIMEO and SO_RCVTIMEO time-outs. ReceiveWithin polls first for a
 * shorter bound, and Idle peeks without waiting at bytes that came between commands. A few
 * per-platform helpers let the same code serve Winsock and POSIX, and Failure turns socket errors
 * into NetResult values with a message. Where SO_TIMESTAMPNS exists, Receive records each
 * segment's kernel arrival time for the session to compare with its send time.
 */
#include "client/src/socket_connection.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <ctime>

#include <cerrno>
#include <cstring>
#endif

#include <algorithm>
#include <mutex>

namespace corvano::client {
namespace {

#ifdef _WIN32
using Native = SOCKET;
constexpr Native kInvalid = INVALID_SOCKET;
int LastError() { return WSAGetLastError(); }
// FormatMessageA ends its text with a line break, which is trimmed. An empty result falls back to
// "error N".
std::string ErrorText(int err) {
    char buffer[256] = {};
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                   static_cast<DWORD>(err), 0, buffer, sizeof(buffer), nullptr);
    std::string text(buffer, n);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    return text.empty() ? "error " + std::to_string(err) : text;
}
void CloseNative(Native s) { closesocket(s); }
// Returns the number of ready sockets: 0 on time-out, negative on error.
int PollOne(Native s, short events, int ms) {
    WSAPOLLFD p{};
    p.fd = s;
    p.events = events;
    return WSAPoll(&p, 1, ms);
}
// A non-blocking connect under way reports either code, so both count.
bool WouldBlock(int err) { return err == WSAEWOULDBLOCK || err == WSAEINPROGRESS; }
constexpr int kRefused = WSAECONNREFUSED;
constexpr int kTimedOut = WSAETIMEDOUT;
bool IsReset(int err) { return err == WSAECONNRESET || err == WSAECONNABORTED; }
// WSAStartup runs once per process. Its result is kept, so every later call reports the same
// failure.
bool StartNetwork(std::string& message) {
    static std::once_flag once;
    static int started = -1;
    std::call_once(once, [] {
        WSADATA data;
        started = WSAStartup(MAKEWORD(2, 2), &data);
    });
    if (started != 0) message = "Winsock could not be started: " + ErrorText(started);
    return started == 0;
}
#else
using Native = int;
constexpr Native kInvalid = -1;
int LastError() { return errno; }
std::string ErrorText(int err) { return std::strerror(err); }
void CloseNative(Native s) { ::close(s); }
// Retries a poll that a signal interrupted.
int PollOne(Native s, short events, int ms) {
    pollfd p{s, events, 0};
    int r;
    do {
        r = ::poll(&p, 1, ms);
    } while (r < 0 && errno == EINTR);
    return r;
}
bool WouldBlock(int err) { return err == EINPROGRESS || err == EAGAIN || err == EWOULDBLOCK; }
constexpr int kRefused = ECONNREFUSED;
constexpr int kTimedOut = ETIMEDOUT;
// EPIPE comes from sending after the peer closed, so it counts as a close.
bool IsReset(int err) { return err == ECONNRESET || err == EPIPE; }
bool StartNetwork(std::string&) { return true; }
#endif

// Clamps to the int range that poll and the time-out options take. A negative value becomes 0, and
// 3,000,000,000 ms becomes 2147483647.
int Millis(std::chrono::milliseconds t) {
    if (t.count() < 0) return 0;
    if (t.count() > 0x7fffffff) return 0x7fffffff;
    return static_cast<int>(t.count());
}

bool SetNonBlocking(Native s, bool on) {
#ifdef _WIN32
    u_long mode = on ? 1 : 0;
    return ioctlsocket(s, FIONBIO, &mode) == 0;
#else
    // The current flags are read first so that only O_NONBLOCK changes.
    const int flags = ::fcntl(s, F_GETFL);
    return flags >= 0 && ::fcntl(s, F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK) == 0;
#endif
}

// One address, without waiting longer than the time-out; the socket stays non-blocking.
Native ConnectOne(const addrinfo& ai, std::chrono::milliseconds timeout, int& err) {
    // err is set on every failure path so Connect can classify the last one.
    Native s = ::socket(ai.ai_family, ai.ai_socktype, ai.ai_protocol);
    if (s == kInvalid) {
        err = LastError();
        return kInvalid;
    }
#ifndef _WIN32
    ::fcntl(s, F_SETFD, FD_CLOEXEC);
#endif
    if (!SetNonBlocking(s, true)) {
        err = LastError();
        CloseNative(s);
        return kInvalid;
    }
    // A connect that succeeds at once skips the wait.
    if (::connect(s, ai.ai_addr, static_cast<int>(ai.ai_addrlen)) != 0) {
        err = LastError();
        if (!WouldBlock(err)) {
            CloseNative(s);
            return kInvalid;
        }
        // Writable means the connect finished, successfully or not, so SO_ERROR below tells which.
        // A poll that ran out reports kTimedOut.
        const int r = PollOne(s, POLLOUT, Millis(timeout));
        if (r <= 0) {
            err = r == 0 ? kTimedOut : LastError();
            CloseNative(s);
            return kInvalid;
        }
        int soErr = 0;
        socklen_t len = sizeof(soErr);
        ::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&soErr), &len);
        if (soErr != 0) {
            err = soErr;
            CloseNative(s);
            return kInvalid;
        }
    }
    // From here on the socket blocks, each wait bounded by the time-out set
    // on it (SetTimeout): a reply costs one call, as with a plain socket.
    if (!SetNonBlocking(s, false)) {
        err = LastError();
        CloseNative(s);
        return kInvalid;
    }
    // TCP_NODELAY sends small frames at once rather than holding them back to merge.
    int one = 1;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof(one));
#ifdef SO_TIMESTAMPNS
    // The time each received segment reached this host, for telling a reply
    // from bytes that were there before its command went out.
    ::setsockopt(s, SOL_SOCKET, SO_TIMESTAMPNS, &one, sizeof(one));
#endif
    return s;
}

// Sets the send and receive time-outs of a blocking socket.
bool SetTimeout(Native s, std::chrono::milliseconds timeout) {
    // At least 1 ms, because a zero SO_RCVTIMEO or SO_SNDTIMEO means no time-out at all. On POSIX,
    // 1500 ms becomes tv_sec 1 and tv_usec 500000.
    const int ms = std::max(1, Millis(timeout));
#ifdef _WIN32
    const DWORD value = static_cast<DWORD>(ms);
#else
    timeval value{};
    value.tv_sec = ms / 1000;
    value.tv_usec = (ms % 1000) * 1000;
#endif
    return ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&value), sizeof(value)) == 0 &&
           ::setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&value), sizeof(value)) == 0;
}

// A blocking call that ended at its time-out.
bool TimedOut(int err) { return WouldBlock(err) || err == kTimedOut; }

// What a failed send or receive (other than an interrupted one) means to the caller.
NetResult Failure(int err, const std::string& timeoutText, const char* what, std::string& message) {
    // Resets are checked before time-outs, and anything else is NetResult::Io.
    if (IsReset(err)) {
        message = "the gateway closed the connection";
        return NetResult::Closed;
    }
    if (TimedOut(err)) {
        message = timeoutText;
        return NetResult::Timeout;
    }
    message = std::string(what) + " failed: " + ErrorText(err);
    return NetResult::Io;
}

}  // namespace

SocketConnection::~SocketConnection() { Close(); }

// The time-out last set is cached so setsockopt runs only when it changes. Close resets timeout_
// to -1, so a new socket gets its time-out on first use.
bool SocketConnection::UseTimeout(std::chrono::milliseconds timeout) {
    if (timeout == timeout_) return true;
    if (!SetTimeout(static_cast<Native>(handle_), timeout)) return false;
    timeout_ = timeout;
    return true;
}

bool SocketConnection::IsOpen() const { return handle_ != static_cast<Handle>(-1); }

// arrivalKnown_ is cleared because a new connection has to report arrival times again before the
// session relies on them.
void SocketConnection::Close() {
    arrivalKnown_ = false;
    if (IsOpen()) CloseNative(static_cast<Native>(handle_));
    handle_ = static_cast<Handle>(-1);
    timeout_ = std::chrono::milliseconds(-1);
}

NetResult SocketConnection::Connect(const std::string& host, uint16_t port, std::chrono::milliseconds timeout,
                                    std::string& message) {
    // Any earlier socket is closed first.
    Close();
    if (!StartNetwork(message)) return NetResult::Io;
    addrinfo hints{};
    // AF_UNSPEC asks for both IPv4 and IPv6 addresses.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* list = nullptr;
    const int rc = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list);
    if (rc != 0 || list == nullptr) {
#ifdef _WIN32
        message = "cannot resolve " + host + ": " + ErrorText(rc);
#else
        message = "cannot resolve " + host + ": " + ::gai_strerror(rc);
#endif
        return NetResult::Resolve;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // After the loop, err holds the error of the last address tried, which decides the result
    // reported.
    int err = kRefused;
    Native s = kInvalid;
    // Stops at the first address that connects. Each attempt gets what is left of the one
    // deadline: with a 5000 ms time-out and a first address that fails after 3000 ms, the next
    // gets about 2000 ms.
    for (addrinfo* ai = list; ai != nullptr && s == kInvalid; ai = ai->ai_next) {
        // duration_cast truncates, so less than 1 ms left counts as spent.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            err = kTimedOut;
            break;
        }
        s = ConnectOne(*ai, left, err);
    }
    ::freeaddrinfo(list);
    const std::string where = host + ":" + std::to_string(port);
    if (s == kInvalid) {
        if (err == kRefused) {
            message = "connection refused by " + where;
            return NetResult::Refused;
        }
        if (err == kTimedOut) {
            message = "no connection to " + where + " within " + std::to_string(timeout.count()) + " ms";
            return NetResult::ConnectTimeout;
        }
        message = "cannot connect to " + where + ": " + ErrorText(err);
        return NetResult::Io;
    }
    // handle_ changes only on success; after a failure the connection stays closed.
    handle_ = static_cast<Handle>(s);
    return NetResult::Ok;
}

NetResult SocketConnection::SendAll(std::string_view bytes, std::chrono::milliseconds timeout, std::string& message) {
    if (!IsOpen()) {
        message = "not connected";
        return NetResult::Closed;
    }
    const Native s = static_cast<Native>(handle_);
    if (!UseTimeout(timeout)) {
        message = "cannot set the time-out: " + ErrorText(LastError());
        return NetResult::Io;
    }
    while (!bytes.empty()) {
#ifdef _WIN32
        // Each Winsock send is capped at 1 << 30 bytes to fit its int length, and the loop sends
        // the rest.
        const int n = ::send(s, bytes.data(), static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 30)), 0);
#else
        // MSG_NOSIGNAL makes a send on a closed connection fail with EPIPE, which maps to Closed,
        // instead of raising SIGPIPE.
        const ssize_t n = ::send(s, bytes.data(), bytes.size(), MSG_NOSIGNAL);
#endif
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        const int err = LastError();
#ifndef _WIN32
        if (err == EINTR) continue;
#endif
        return Failure(err, "the gateway took no more bytes within " + std::to_string(timeout.count()) + " ms",
                       "sending", message);
    }
    return NetResult::Ok;
}

NetResult SocketConnection::Receive(char* buffer, std::size_t size, std::chrono::milliseconds timeout,
                                    std::size_t& got, std::string& message) {
    got = 0;
    if (!IsOpen()) {
        message = "not connected";
        return NetResult::Closed;
    }
    const Native s = static_cast<Native>(handle_);
    if (!UseTimeout(timeout)) {
        message = "cannot set the time-out: " + ErrorText(LastError());
        return NetResult::Io;
    }
    // Returns after the first chunk of any size; ReadReply calls again until a frame is whole.
    for (;;) {
#ifdef _WIN32
        const int n = ::recv(s, buffer, static_cast<int>(std::min<std::size_t>(size, 1 << 30)), 0);
#else
        iovec io{buffer, size};
        // Room for one control message holding a timespec, the SCM_TIMESTAMPNS payload.
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
        msghdr m{};
        m.msg_iov = &io;
        m.msg_iovlen = 1;
        m.msg_control = control;
        m.msg_controllen = sizeof(control);
        const ssize_t n = ::recvmsg(s, &m, 0);
        // Cleared on every receive so a stale time never applies. arrivalKnown_ stays true from
        // the first non-zero time until Close.
        arrivalNs_ = 0;
#ifdef SO_TIMESTAMPNS
        if (n > 0) {
            for (cmsghdr* c = CMSG_FIRSTHDR(&m); c != nullptr; c = CMSG_NXTHDR(&m, c)) {
                if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
                    timespec t;
                    std::memcpy(&t, CMSG_DATA(c), sizeof(t));
                    // Seconds and nanoseconds combine into one count: tv_sec 2 with tv_nsec 5
                    // gives 2000000005.
                    arrivalNs_ = static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
                    arrivalKnown_ = arrivalNs_ != 0;
                }
            }
        }
#endif
#endif
        if (n > 0) {
            got = static_cast<std::size_t>(n);
            return NetResult::Ok;
        }
        // Zero bytes means the peer shut the connection down in order.
        if (n == 0) {
            message = "the gateway closed the connection";
            return NetResult::Closed;
        }
        const int err = LastError();
#ifndef _WIN32
        if (err == EINTR) continue;
#endif
        return Failure(err, "no reply within " + std::to_string(timeout.count()) + " ms", "receiving", message);
    }
}

NetResult SocketConnection::ReceiveWithin(char* buffer, std::size_t size, std::chrono::milliseconds left,
                                          std::size_t& got, std::string& message) {
    got = 0;
    if (!IsOpen()) {
        message = "not connected";
        return NetResult::Closed;
    }
    const Native s = static_cast<Native>(handle_);
    // The poll bounds this wait by left, whatever time-out is set on the socket.
    const int r = PollOne(s, POLLIN, Millis(left));
    if (r == 0) {
        message = "the reply was not whole within the time-out";
        return NetResult::Timeout;
    }
    if (r < 0) {
        message = "waiting for the reply failed: " + ErrorText(LastError());
        return NetResult::Io;
    }
    // Readable: the blocking receive below returns at once.
    return Receive(buffer, size, timeout_.count() > 0 ? timeout_ : left, got, message);
}

NetResult SocketConnection::Idle(bool& pending, std::string& message) {
    // pending turns true only when a byte is waiting. The byte is peeked, not taken, so the
    // session still sees it.
    pending = false;
    if (!IsOpen()) return NetResult::Ok;
    const Native s = static_cast<Native>(handle_);
    char byte;
#ifdef _WIN32
    // Winsock has no per-call non-blocking flag: ask whether anything is there first.
    const int r = PollOne(s, POLLIN, 0);
    // Nothing waiting means the connection is idle and fine.
    if (r == 0) return NetResult::Ok;
    if (r < 0) {
        message = "the connection failed: " + ErrorText(LastError());
        return NetResult::Io;
    }
    const int n = ::recv(s, &byte, 1, MSG_PEEK);
#else
    // One system call: a look at the first byte waiting, if any, without waiting.
    ssize_t n;
    do {
        n = ::recv(s, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
#endif
    if (n > 0) {
        pending = true;
        message = "the service sent bytes that answer no command";
        return NetResult::Io;
    }
    if (n == 0) {
        message = "the service closed the connection";
        return NetResult::Closed;
    }
    const int err = LastError();
    // No data and no close: the connection is idle.
    if (WouldBlock(err)) return NetResult::Ok;
    message = "the connection failed: " + ErrorText(err);
    // A reset is a close, which the session treats by reconnecting; any other error is Io.
    return IsReset(err) ? NetResult::Closed : NetResult::Io;
}

}  // namespace corvano::client
