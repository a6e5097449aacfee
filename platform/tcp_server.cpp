/*
 * Serves IPv4 TCP clients. TcpServer binds and listens, and one accept thread polls the listener
 * beside an eventfd that Stop writes. That thread checks each peer against the filter and
 * AddressSlots, then runs the handler on a thread per connection for as long as the connection
 * stays up and no stop is asked. The accept loop reaps finished sessions and Stop joins the rest.
 * TcpConnection keeps received bytes in buffer_, whose first consumed_ bytes are already read;
 * Fill appends, ReadLine and ReadExact take, and fdMutex_ lets other threads shut the socket while
 * its owner blocks in it.
 */
#include "platform/tcp_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>
#include <utility>

#include "platform/liveness.h"

namespace corvano {
namespace {

// Bytes taken per recv into a stack buffer before they are appended to buffer_.
constexpr std::size_t kReceiveChunk = 64 * 1024;

std::string ErrnoText(int err) { return std::system_category().message(err); }

// poll() on one descriptor, retried on EINTR with the time that is left.
int PollOne(int fd, short events, std::chrono::milliseconds timeout) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // The remaining time is recomputed on each turn, so EINTR never lengthens the whole wait;
        // rounding up keeps 0.3 ms left from becoming a 0 ms poll that returns at once.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() < 0) left = std::chrono::milliseconds(0);
        pollfd p{fd, events, 0};
        // The cap keeps the wait within an int.
        const int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1 << 30)));
        if (r >= 0) return r;
        if (errno != EINTR) return -1;
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// TcpConnection

TcpConnection::TcpConnection(int fd) : fd_(fd) {
    sockaddr_in peer{};
    socklen_t len = sizeof(peer);
    // Only an IPv4 peer fills peerHost_ and peerPort_.
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) == 0 && peer.sin_family == AF_INET) {
        char text[INET_ADDRSTRLEN] = {};
        if (::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof(text)) != nullptr) peerHost_ = text;
        peerPort_ = ntohs(peer.sin_port);
    }
    // Gives every blocking send a limit; Write turns its expiry into a Timeout error.
    SetSendTimeout(kDefaultSendTimeout);
    // Frames leave in whole writes, so nothing is gained by holding back a
    // small segment; a frame sent in parts (GET) must not wait for the
    // peer's delayed acknowledgement.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

TcpConnection::~TcpConnection() { Close(); }

int TcpConnection::Fd() const {
    // Read under the lock because Close on another thread sets fd_ to -1.
    MutexLock lock(fdMutex_);
    return fd_;
}

void TcpConnection::SetSendTimeout(std::chrono::milliseconds timeout) {
    const int fd = Fd();
    if (fd < 0) return;
    timeval tv{};
    // For example 2500 ms becomes 2 s and 500000 microseconds.
    tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
}

// Moves the unread bytes to the front so the already-read prefix does not pile up; it runs only
// when new bytes arrive.
void TcpConnection::Compact() {
    if (consumed_ == 0) return;
    if (consumed_ == buffer_.size()) {
        buffer_.clear();
    } else {
        buffer_.erase(0, consumed_);
    }
    consumed_ = 0;
}

bool TcpConnection::Fill(std::chrono::milliseconds timeout) {
    // Any real read makes the idle answer cached by Connected out of date.
    checkedIdle_ = false;
    using Clock = std::chrono::steady_clock;
    // A negative time-out waits without limit, zero tries one receive, and a positive one polls
    // until the deadline. The result is true once at least one byte was appended and false when
    // the time ran out.
    const bool endless = timeout.count() < 0;
    const auto deadline = endless ? Clock::time_point::max() : Clock::now() + timeout;
    for (;;) {
        const int fd = Fd();
        if (fd < 0 || peerClosed_) throw TcpError(TcpError::Kind::Closed, "Connection closed gracefully.");
        if (endless) {
            // Asleep in the kernel until bytes, the peer's close or Interrupt
            // (a shutdown, which wakes the poll) come.
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, -1) < 0 && errno != EINTR)
                throw TcpError(TcpError::Kind::Io, "Socket error: " + ErrnoText(errno));
        } else if (timeout.count() > 0) {
            // With no time to wait, the receive itself says whether anything
            // is there: one call instead of a poll and a receive.
            auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() < 0) left = std::chrono::milliseconds(0);
            const int r = PollOne(fd, POLLIN, left);
            if (r < 0) throw TcpError(TcpError::Kind::Io, "Socket error: " + ErrnoText(errno));
            if (r == 0) return false;
        }
        char chunk[kReceiveChunk];
        // MSG_DONTWAIT keeps every receive here from blocking while the socket stays blocking for
        // sends.
        const ssize_t n = ::recv(fd, chunk, sizeof(chunk), MSG_DONTWAIT);
        if (n > 0) {
            Compact();
            buffer_.append(chunk, static_cast<std::size_t>(n));
            return true;
        }
        if (n == 0) {
            // Remembered, so every later Fill throws Closed at once without touching the socket.
            peerClosed_ = true;
            throw TcpError(TcpError::Kind::Closed, "Connection closed gracefully.");
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
            // With a zero time-out the deadline is already reached, so the first EAGAIN returns
            // false.
            if (!endless && Clock::now() >= deadline) return false;
            continue;
        }
        const int err = errno;
        peerClosed_ = true;
        throw TcpError(TcpError::Kind::Io, "Socket error: " + ErrnoText(err));
    }
}

bool TcpConnection::Connected() {
    if (Buffered() > 0) return true;
    if (Fd() < 0 || peerClosed_) return false;
    // A previous probe found the socket open but empty; this call answers true from that and
    // clears the flag, so the next call probes again.
    if (checkedIdle_.exchange(false)) return true;
    try {
        // Probes with a zero time-out; a closed or failed socket lands in the catch.
        if (!Fill(std::chrono::milliseconds(0))) checkedIdle_ = true;
    } catch (const TcpError&) {
        return Buffered() > 0;
    }
    return true;
}

bool TcpConnection::FillBefore(std::chrono::milliseconds timeout, Deadline deadline) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    // For example a 5000 ms time-out with 1.2 s left before the deadline reads for 1200 ms.
    if (deadline - now < timeout) timeout = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    return Fill(timeout);
}

bool TcpConnection::WaitForData(int ms) {
    if (Buffered() > 0) return true;
    try {
        Fill(std::chrono::milliseconds(ms));
    } catch (const TcpError&) {
        // A closed or failed connection counts as having no data.
        return false;
    }
    return Buffered() > 0;
}

std::string TcpConnection::ReadLine(std::chrono::milliseconds timeout, std::size_t maxLen, Deadline deadline) {
    std::size_t scanned = 0;  // bytes of the pending line already searched for LF
    for (;;) {
        const char* begin = buffer_.data() + consumed_;
        const std::size_t avail = Buffered();
        // Only bytes not searched before are scanned; scanned counts from consumed_, so Compact
        // moving the buffer keeps it right.
        const void* lf = std::memchr(begin + scanned, '\n', avail - scanned);
        if (lf != nullptr) {
            const std::size_t pos = static_cast<const char*>(lf) - begin;
            std::size_t len = pos;
            if (len > 0 && begin[len - 1] == '\r') --len;
            std::string line(begin, len);
            // The line is consumed before the length check, so after a TooLong the next read
            // starts at the following line.
            consumed_ += pos + 1;
            if (len > maxLen) {
                throw TcpError(TcpError::Kind::TooLong,
                               "Line longer than " + std::to_string(maxLen) + " characters.");
            }
            return line;
        }
        // For example, with maxLen 4 the five bytes abcd and a CR may still be followed by an LF.
        // A sixth byte without one cannot end a line of 4, so every buffered byte is dropped.
        scanned = avail;
        // maxLen characters and a CR may still be followed by the LF; one byte more cannot.
        if (avail > maxLen + 1) {
            consumed_ = buffer_.size();
            throw TcpError(TcpError::Kind::TooLong,
                           "Line longer than " + std::to_string(maxLen) + " characters.");
        }
        try {
            if (!FillBefore(timeout, deadline)) throw TcpError(TcpError::Kind::Timeout, "Read timed out.");
        } catch (const TcpError& e) {
            // Nothing more will ever complete the line: drop it, so the
            // connection no longer counts as having data.
            if (e.kind() != TcpError::Kind::Timeout) consumed_ = buffer_.size();
            throw;
        }
    }
}

std::string TcpConnection::ReadExact(std::size_t n, std::chrono::milliseconds timeout, Deadline deadline,
                                     const std::function<void(std::size_t bytes)>& arriving) {
    std::string out;
    while (out.size() < n) {
        const std::size_t avail = Buffered();
        if (avail > 0) {
            const std::size_t take = std::min(avail, n - out.size());
            // The callback hears the size of each piece before it is taken; with n of 10 and 4
            // bytes buffered it gets 4, then the sizes of later arrivals.
            if (arriving) arriving(take);
            out.append(buffer_.data() + consumed_, take);
            consumed_ += take;
            continue;
        }
        if (!FillBefore(timeout, deadline)) throw TcpError(TcpError::Kind::Timeout, "Read timed out.");
    }
    return out;
}

void TcpConnection::Write(std::string_view bytes) {
    checkedIdle_ = false;
    const int fd = Fd();
    if (fd < 0) throw TcpError(TcpError::Kind::Closed, "Not connected.");
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // A send may take only part of the bytes, and the loop resumes at the first unsent one;
        // MSG_NOSIGNAL turns a broken pipe into EPIPE instead of a signal.
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n >= 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (errno == EINTR) continue;
        // EAGAIN here is the SO_SNDTIMEO limit running out.
        if (errno == EAGAIN || errno == EWOULDBLOCK) throw TcpError(TcpError::Kind::Timeout, "Send timed out.");
        if (errno == EPIPE || errno == ECONNRESET) {
            throw TcpError(TcpError::Kind::Closed, "Connection closed by peer: " + ErrnoText(errno));
        }
        throw TcpError(TcpError::Kind::Io, "Socket error: " + ErrnoText(errno));
    }
}

void TcpConnection::Close() {
    // What was received and not read goes with the connection: none of it
    // is ever taken for a command.
    buffer_.clear();
    consumed_ = 0;
    // fd_ becomes -1 under the lock, so a second Close, or the destructor's, does nothing; the
    // shutdown before close wakes any thread still polling this socket.
    MutexLock lock(fdMutex_);
    if (fd_ < 0) return;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    fd_ = -1;
}

void TcpConnection::Interrupt() {
    MutexLock lock(fdMutex_);
    // Shuts both directions but keeps the descriptor open, so a thread blocked in poll or recv
    // wakes to end of file while its descriptor number stays valid.
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

void TcpConnection::StopReading() {
    MutexLock lock(fdMutex_);
    // Only reads end: Fill then meets end of file and throws Closed, while Write can still send a
    // reply.
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RD);
}

// ---------------------------------------------------------------------------
// TcpServer

TcpServer::TcpServer() = default;

TcpServer::~TcpServer() { Stop(); }

void TcpServer::SetBindAddress(std::string address) { bindAddress_ = std::move(address); }
void TcpServer::SetPort(uint16_t port) { port_ = port; }
void TcpServer::SetHandler(Handler handler) { handler_ = std::move(handler); }
// The connection limits live in addressSlots_, which admits or refuses each peer in AcceptLoop.
void TcpServer::SetMaxConnections(std::size_t max) { addressSlots_.SetCapacity(max); }
void TcpServer::SetMaxConnectionsPerAddress(std::size_t max) { addressSlots_.SetPerAddress(max); }
void TcpServer::SetPeerFilter(PeerFilter filter) { peerFilter_ = std::move(filter); }
void TcpServer::SetEventSink(EventSink sink) { eventSink_ = std::move(sink); }

void TcpServer::Report(TcpServerEvent event) {
    if (!eventSink_) return;
    try {
        eventSink_(event);
    } catch (...) {
        // A failing sink must not take the server down with it.
    }
}

void TcpServer::ClaimPort() {
    // Binds without listening, so the port is held, and a clash is reported, before Activate.
    MutexLock stopLock(stopMutex_);
    BindLocked();
}

void TcpServer::BindLocked() {
    // Already bound by ClaimPort: Activate reuses that socket.
    if (listenFd_ >= 0) return;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port_);
    // Only a dotted IPv4 address is accepted here, not a host name.
    if (::inet_pton(AF_INET, bindAddress_.c_str(), &addr.sin_addr) != 1) {
        throw std::system_error(std::make_error_code(std::errc::invalid_argument),
                                "Invalid TCP bind address '" + bindAddress_ + "'");
    }
    const std::string where = bindAddress_ + ":" + std::to_string(port_);

    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::system_error(errno, std::system_category(), "Cannot create the TCP socket for " + where);
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        const int err = errno;
        ::close(fd);
        if (err == EADDRINUSE) {
            throw std::system_error(err, std::system_category(),
                                    "TCP port " + std::to_string(port_) + " is already in use (bind address " +
                                        bindAddress_ + ")");
        }
        throw std::system_error(err, std::system_category(), "Cannot bind the TCP server to " + where);
    }
    sockaddr_in bound{};
    socklen_t len = sizeof(bound);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len);
    // With port_ 0 the kernel picks the port, and boundPort_ records which one.
    boundPort_ = ntohs(bound.sin_port);
    listenFd_ = fd;
}

void TcpServer::Activate() {
    MutexLock stopLock(stopMutex_);
    if (active_) throw std::logic_error("TcpServer::Activate: the server is already active");
    if (!handler_) throw std::logic_error("TcpServer::Activate: no connection handler set");
    BindLocked();
    if (::listen(listenFd_, SOMAXCONN) != 0) {
        const int err = errno;
        // The socket is closed on failure so that a later Activate binds afresh.
        CloseListener();
        if (err == EADDRINUSE) {
            throw std::system_error(err, std::system_category(),
                                    "TCP port " + std::to_string(port_) + " is already in use (bind address " +
                                        bindAddress_ + ")");
        }
        throw std::system_error(err, std::system_category(),
                                "Cannot listen on " + bindAddress_ + ":" + std::to_string(port_));
    }

    const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) {
        const int err = errno;
        CloseListener();
        throw std::system_error(err, std::system_category(), "Cannot create the TCP server's wake-up event");
    }
    wakeFd_ = wake;
    {
        MutexLock lock(sessionsMutex_);
        // Reset under the same lock Stop uses to set it, so a server stopped earlier can be
        // activated again.
        stopping_ = false;
    }
    active_ = true;
    acceptThread_ = std::thread(&TcpServer::AcceptLoop, this);
}

void TcpServer::CloseListener() {
    if (listenFd_ >= 0) ::close(listenFd_);
    listenFd_ = -1;
}

TcpServerEvent::Kind TcpServer::RefusalEvent(AddressSlots::Refusal refusal) {
    switch (refusal) {
        case AddressSlots::Refusal::Full: return TcpServerEvent::Kind::OverConnectionCap;
        case AddressSlots::Refusal::OverCap: return TcpServerEvent::Kind::OverAddressCap;
        case AddressSlots::Refusal::OverShare: return TcpServerEvent::Kind::OverFairShare;
    }
    // Reached only for a value outside the enum's three.
    return TcpServerEvent::Kind::OverConnectionCap;
}

void TcpServer::AcceptLoop() {
    // The loop goes round at least once a second: the watchdog's proof that
    // new clients are taken.
    Liveness::Part& liveness = ProcessLiveness().Named("the accept loop");
    for (;;) {
        liveness.Beat();
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        // The one-second limit keeps the beat and the reaping going when no client comes.
        const int r = ::poll(fds, 2, 1000);
        // Checked before the listener, so a stop wins over clients still waiting.
        if (fds[1].revents != 0) {
            liveness.Rest();
            return;
        }
        ReapFinished();
        // A time-out, a poll error or a wake without a pending client goes round again.
        if (r <= 0 || (fds[0].revents & POLLIN) == 0) continue;

        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            const int err = errno;
            // When descriptors or memory run out, the listener stays readable, so the loop reports
            // and sleeps 100 ms instead of spinning; other accept errors just go round again.
            if (err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM) {
                Report({TcpServerEvent::Kind::AcceptFailed, "", ErrnoText(err)});
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            continue;
        }
        auto connection = std::make_shared<TcpConnection>(fd);
        const std::string host = connection->PeerHost();

        bool allowed = true;
        if (peerFilter_) {
            try {
                allowed = peerFilter_(host);
            } catch (...) {
                // A filter that throws refuses the peer.
                allowed = false;
            }
        }
        if (!allowed) {
            Report({TcpServerEvent::Kind::PeerRefused, host, ""});
            connection->Close();
            continue;
        }

        MutexLock lock(sessionsMutex_);
        // The place is taken before the thread starts and kept in the
        // session, so that every end of the connection gives it back.
        AddressSlots::Admission admission = addressSlots_.TryAcquire(host);
        if (!admission.slot) {
            lock.unlock();
            Report({RefusalEvent(admission.refusal), host, "", admission.limit});
            connection->Close();
            continue;
        }
        // sessions_ is a std::list, so the address of this element, handed to Serve, stays valid
        // while other sessions are added or spliced away.
        Session& session = sessions_.emplace_back();
        session.connection = std::move(connection);
        session.slot = std::move(*admission.slot);
        try {
            session.thread = std::thread(&TcpServer::Serve, this, &session);
        } catch (const std::system_error& e) {
            session.connection->Close();
            session.slot = {};
            // Marked done with no thread, so the next ReapFinished drops it without a join.
            session.done = true;
            lock.unlock();
            Report({TcpServerEvent::Kind::ThreadFailed, host, e.what()});
        }
    }
}

void TcpServer::Serve(Session* session) {
    TcpConnection& connection = *session->connection;
    // stopping_ is read on each turn, so a Stop ends the loop once the current handler call
    // returns.
    auto stopRequested = [this] { return stopping_.load(); };
    try {
        while (!stopRequested() && connection.Connected()) handler_(connection);
    } catch (const std::exception& e) {
        Report({TcpServerEvent::Kind::HandlerFailed, connection.PeerHost(), e.what()});
    } catch (...) {
        Report({TcpServerEvent::Kind::HandlerFailedUnknown, connection.PeerHost(), ""});
    }
    connection.Close();
    // done and the released slot change under the lock the reaper reads them with; the Session
    // stays alive until the reaper has joined this thread.
    MutexLock lock(sessionsMutex_);
    session->slot = {};
    session->done = true;
}

void TcpServer::ReapFinished() {
    std::list<Session> finished;
    {
        MutexLock lock(sessionsMutex_);
        for (auto it = sessions_.begin(); it != sessions_.end();) {
            auto next = std::next(it);
            // Finished sessions move to a local list under the lock, the joins follow outside it,
            // and the Sessions are freed when finished goes out of scope.
            if (it->done) finished.splice(finished.end(), sessions_, it);
            it = next;
        }
    }
    for (Session& s : finished) {
        if (s.thread.joinable()) s.thread.join();
    }
}

// Sessions that ended but are not yet reaped are not counted.
std::size_t TcpServer::ConnectionCount() const {
    MutexLock lock(sessionsMutex_);
    return static_cast<std::size_t>(
        std::count_if(sessions_.begin(), sessions_.end(), [](const Session& s) { return !s.done; }));
}

void TcpServer::Stop() {
    MutexLock stopLock(stopMutex_);
    if (!active_) {
        CloseListener();  // a port claimed and never served
        return;
    }
    {
        MutexLock lock(sessionsMutex_);
        stopping_ = true;
    }
    const uint64_t one = 1;
    // Wakes the accept loop's poll; the counter only needs to become nonzero.
    [[maybe_unused]] const ssize_t w = ::write(wakeFd_, &one, sizeof(one));
    // The accept thread is joined before its descriptors close, so it never polls a closed or
    // reused number.
    if (acceptThread_.joinable()) acceptThread_.join();
    CloseListener();
    ::close(wakeFd_);
    wakeFd_ = -1;

    std::list<Session> all;
    {
        MutexLock lock(sessionsMutex_);
        // No frame is read any more; a command under way ends and its reply
        // goes out before the thread is joined (a SEND being stored either
        // finishes with its identifier or is rolled back and says so).
        for (Session& s : sessions_) s.connection->StopReading();
        all.splice(all.end(), sessions_);
    }
    // Joined outside sessionsMutex_, which each Serve takes on its way out; holding it here would
    // leave both threads waiting on each other.
    for (Session& s : all) {
        if (s.thread.joinable()) s.thread.join();
    }
    // Cleared last, so a later Activate may start the server again.
    active_ = false;
}

}  // namespace corvano
