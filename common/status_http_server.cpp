/*
 * Runs the status endpoint on one background thread. The constructor binds a non-blocking listener
 * and a wake-up pipe, then starts Run, which polls the pipe, the listener and each open
 * connection. A connection reads until its head is whole; receive parses and checks the head and
 * switches the connection to writing one finished reply, which transmit sends. Every connection is
 * closed after its reply, on error or at its deadline. AddressSlots limits the places one peer
 * address holds, and the destructor stops the loop through the pipe before closing the
 * descriptors.
 */
#include "common/status_http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <list>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "common/status_host_check.h"
#include "common/value_helpers.h"

namespace corvano {
namespace {

using Clock = std::chrono::steady_clock;

// Gives the reason phrases for the statuses sent here. Any other code, such as the 500 used when a
// handler throws, reads "Error".
const char* ReasonOf(int status) {
    switch (status) {
        case 200: return "OK";
        case 400: return "Bad Request";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 408: return "Request Timeout";
        case 413: return "Content Too Large";
        case 414: return "URI Too Long";
        case 421: return "Misdirected Request";
        case 431: return "Request Header Fields Too Large";
        case 503: return "Service Unavailable";
        default: return "Error";
    }
}

// Strips blanks at both ends and a trailing '\r', so a line of a CRLF head that was split at '\n'
// loses its line ending.
std::string_view Trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Content-Length always gives the body size, even when withBody is false, so a HEAD reply
// announces the length a GET would carry.
std::string Reply(int status, bool withBody, const StatusHttpReply& content) {
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + ReasonOf(status) + "\r\n";
    if (!content.contentType.empty()) head += "Content-Type: " + content.contentType + "\r\n";
    for (const auto& [name, value] : content.headers) head += name + ": " + value + "\r\n";
    head += "Content-Length: " + std::to_string(content.body.size()) + "\r\nConnection: close\r\n\r\n";
    return withBody ? head + content.body : head;
}

// The body is the reason phrase plus a newline. A 405 also names the two methods the server takes.
std::string ErrorReply(int status, bool withBody = true) {
    StatusHttpReply content{"text/plain; charset=utf-8", std::string(ReasonOf(status)) + "\n", {}};
    if (status == 405) content.headers.emplace_back("Allow", "GET, HEAD");
    return Reply(status, withBody, content);
}

void CloseQuietly(int fd) {
    if (fd >= 0) ::close(fd);
}

// The peer's numeric address, the key of its share of the places.
std::string PeerAddress(const sockaddr_storage& peer) {
    // For a family other than IPv4 or IPv6, the text stays empty.
    char text[INET6_ADDRSTRLEN] = "";
    if (peer.ss_family == AF_INET)
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&peer)->sin_addr, text, sizeof text);
    else if (peer.ss_family == AF_INET6)
        ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&peer)->sin6_addr, text, sizeof text);
    return text;
}

}  // namespace

// Holds the state of one accepted client: the bytes read, the reply once built, how much of it has
// gone out, and whether it is writing rather than reading. The deadline is the accept time plus
// the exchange limit.
struct StatusHttpServer::Connection {
    int fd;
    Clock::time_point deadline;
    std::string in;
    std::string out;
    std::size_t sent = 0;
    bool replying = false;
    sockaddr_storage local{};  // the address and port the client reached
    AddressSlots::Slot slot;   // its address's place
};

StatusHttpServer::StatusHttpServer(const std::string& address, uint16_t port, std::map<std::string, Handler> routes,
                                   StatusHttpLimits limits, std::vector<std::string> hostNames)
    : routes_(std::move(routes)), limits_(limits), hostNames_(std::move(hostNames)), slots_(limits.connections) {
    sockaddr_storage storage{};
    socklen_t length = 0;
    // Any ':' marks IPv6, so "::1" binds IPv6 and a dotted address binds IPv4. Host names fail
    // inet_pton and throw.
    const bool v6 = address.find(':') != std::string::npos;
    if (v6) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&storage);
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(port);
        if (inet_pton(AF_INET6, address.c_str(), &a->sin6_addr) != 1)
            throw std::runtime_error(address + " is not a numeric IPv6 address");
        length = sizeof *a;
    } else {
        auto* a = reinterpret_cast<sockaddr_in*>(&storage);
        a->sin_family = AF_INET;
        a->sin_port = htons(port);
        if (inet_pton(AF_INET, address.c_str(), &a->sin_addr) != 1)
            throw std::runtime_error(address + " is not a numeric IPv4 address");
        length = sizeof *a;
    }
    // The socket is non-blocking because one thread serves every socket and must never wait on any
    // one of them.
    listener_ = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listener_ < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    // Only SO_REUSEADDR: with SO_REUSEPORT a second process could bind the
    // same port and take half the scrapes.
    int yes = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    // With IPV6_V6ONLY set, an IPv6 listener takes no IPv4-mapped connections, so each
    // connection's local end has the listener's own family.
    if (v6) ::setsockopt(listener_, IPPROTO_IPV6, IPV6_V6ONLY, &yes, sizeof yes);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&storage), length) != 0 ||
        ::listen(listener_, limits_.backlog) != 0) {
        // errno is copied before close, which may overwrite it.
        const std::string error = std::strerror(errno);
        CloseQuietly(listener_);
        throw std::runtime_error(error);
    }
    sockaddr_storage bound{};
    socklen_t boundLength = sizeof bound;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&bound), &boundLength);
    // The port is read back so that a requested port of 0, which lets the kernel choose, shows the
    // real port through Port().
    port_ = ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                     : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    // Both ends are non-blocking. The destructor writes one byte to this pipe to end Run's poll.
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
        const std::string error = std::strerror(errno);
        CloseQuietly(listener_);
        throw std::runtime_error("pipe: " + error);
    }
    // The thread is started last, so an earlier throw leaves no thread to join, and Run only ever
    // sees a listener and pipe that are ready.
    thread_ = std::thread([this] { Run(); });
}

StatusHttpServer::~StatusHttpServer() {
    const char byte = 0;
    // The thread sees the pipe readable and ends, closing every connection.
    while (::write(wake_[1], &byte, 1) < 0 && errno == EINTR) {
    }
    // The join comes before the listener and pipe are closed, because Run polls them until it
    // returns.
    if (thread_.joinable()) thread_.join();
    CloseQuietly(listener_);
    CloseQuietly(wake_[0]);
    CloseQuietly(wake_[1]);
}

void StatusHttpServer::Run() {
    std::list<Connection> connections;
    // Set after a hard accept failure; until then the listener is left out of the poll.
    Clock::time_point acceptPausedUntil{};
    const auto finishWith = [](Connection& c, std::string reply) {
        c.out = std::move(reply);
        c.sent = 0;
        c.replying = true;
    };
    // Reads what the client sent; false when the connection is to be closed.
    const auto receive = [&](Connection& c) {
        // Reading stops once the buffer passes the head limit, so one client can fill at most the
        // limit plus one buffer.
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
            if (n > 0) {
                c.in.append(buffer, static_cast<std::size_t>(n));
                if (c.in.size() > limits_.head) break;
                continue;
            }
            if (n == 0) return false;  // the client left before its request was whole
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) break;
            return false;
        }
        // A first line over the limit gets 414 even before the head is complete. With a 1024-byte
        // limit, 1025 bytes and no '\n' already exceed it.
        const std::size_t lineEnd = c.in.find('\n');
        if ((lineEnd == std::string::npos ? c.in.size() : lineEnd + 1) > limits_.requestLine) {
            finishWith(c, ErrorReply(414));
            return true;
        }
        // The head ends at the first blank line, CRLF or bare LF, whichever comes first.
        // headLength includes the blank line.
        std::size_t headEnd = c.in.find("\r\n\r\n");
        std::size_t headLength = headEnd == std::string::npos ? 0 : headEnd + 4;
        if (const std::size_t bare = c.in.find("\n\n"); bare != std::string::npos && (!headLength || bare + 2 < headLength))
            headLength = bare + 2;
        // A complete head longer than the limit implies the buffer is over it too, so that case
        // gets 431 at once. An incomplete head waits for more bytes.
        if (headLength == 0 || headLength > limits_.head) {
            if (c.in.size() > limits_.head) finishWith(c, ErrorReply(431));
            return true;  // not whole yet
        }
        const std::string_view head(c.in.data(), headLength);
        // The request line: METHOD SP target SP version.
        const std::string_view line = Trimmed(head.substr(0, head.find('\n')));
        // s1 is the first space and s2 the last. A line with a single space gives s2 == s1 and is
        // refused.
        const std::size_t s1 = line.find(' '), s2 = line.rfind(' ');
        if (s1 == std::string_view::npos || s2 == s1 || !line.substr(s2 + 1).starts_with("HTTP/1.")) {
            finishWith(c, ErrorReply(400));
            return true;
        }
        const std::string_view method = line.substr(0, s1);
        std::string_view target = line.substr(s1 + 1, s2 - s1 - 1);
        const bool isHead = method == "HEAD";
        std::size_t lines = 0;
        bool body = false;
        std::optional<std::string_view> host;
        bool hostTwice = false;
        // Only non-blank lines count toward the header limit, and a header without ':' is a 400.
        for (std::size_t at = head.find('\n') + 1; at < head.size();) {
            std::size_t end = head.find('\n', at);
            if (end == std::string_view::npos) end = head.size();
            const std::string_view header = Trimmed(head.substr(at, end - at));
            at = end + 1;
            if (header.empty()) continue;
            if (++lines > limits_.headerLines) {
                finishWith(c, ErrorReply(431, !isHead));
                return true;
            }
            const std::size_t colon = header.find(':');
            if (colon == std::string_view::npos) {
                finishWith(c, ErrorReply(400, !isHead));
                return true;
            }
            const std::string name = AsciiLower(Trimmed(header.substr(0, colon)));
            const std::string_view value = Trimmed(header.substr(colon + 1));
            // Any Content-Length other than the exact text "0", or any Transfer-Encoding at all,
            // marks a body.
            if (name == "transfer-encoding" || (name == "content-length" && value != "0")) body = true;
            if (name == "host") {
                // A second Host is only noted here, so the header limit and the method and body
                // checks still come first.
                hostTwice = hostTwice || host.has_value();
                host = value;
            }
        }
        // Checks run in a fixed order: method, body, duplicate Host, Host value, then path. A POST
        // with a foreign Host therefore gets 405, not 421.
        if (method != "GET" && !isHead) {
            finishWith(c, ErrorReply(405));
            return true;
        }
        // Bytes after the head count as a body too, whatever the headers say.
        if (body || c.in.size() > headLength) {
            finishWith(c, ErrorReply(413, !isHead));
            return true;
        }
        if (hostTwice) {
            finishWith(c, ErrorReply(400, !isHead));
            return true;
        }
        // A name this endpoint does not go by: a rebinding page's request.
        if (!HostNamesLocalEnd(host, c.local, hostNames_)) {
            finishWith(c, ErrorReply(421, !isHead));
            return true;
        }
        // The query is cut off, so "/status?x=1" finds the "/status" route.
        if (const std::size_t query = target.find('?'); query != std::string_view::npos) target = target.substr(0, query);
        const auto route = routes_.find(std::string(target));
        if (route == routes_.end()) {
            finishWith(c, ErrorReply(404, !isHead));
            return true;
        }
        // A handler that throws is answered with 500, and without its message.
        try {
            finishWith(c, Reply(200, !isHead, route->second()));
        } catch (const std::exception&) {
            finishWith(c, ErrorReply(500, !isHead));
        }
        return true;
    };
    // Writes what it can of the reply; false once it is all out (or cannot be).
    const auto transmit = [](Connection& c) {
        // Returns true only while the socket is full, so the connection waits for POLLOUT. A
        // finished reply, a zero return or any other error ends the connection.
        while (c.sent < c.out.size()) {
            const ssize_t n = ::send(c.fd, c.out.data() + c.sent, c.out.size() - c.sent, MSG_NOSIGNAL);
            if (n > 0) {
                c.sent += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        }
        return false;
    };

    std::vector<pollfd> fds;
    for (;;) {
        const Clock::time_point now = Clock::now();
        // Connections past their deadline: a last, best-effort 408 and closed.
        for (auto it = connections.begin(); it != connections.end();) {
            if (now < it->deadline) {
                ++it;
                continue;
            }
            if (!it->replying) {
                const std::string late = ErrorReply(408);
                (void)!::send(it->fd, late.data(), late.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            }
            CloseQuietly(it->fd);
            it = connections.erase(it);
        }
        fds.clear();
        fds.push_back({wake_[0], POLLIN, 0});
        // Without a free place, or during a pause, the listener's entry holds fd -1, which poll
        // ignores. This keeps connections at index 2 and beyond.
        const bool accepting = connections.size() < limits_.connections && now >= acceptPausedUntil;
        fds.push_back({accepting ? listener_ : -1, POLLIN, 0});
        Clock::time_point next = now + std::chrono::seconds(60);
        // When only the pause stops accepting, the wait ends with the pause so accepting resumes
        // on time.
        if (!accepting && connections.size() < limits_.connections) next = std::min(next, acceptPausedUntil);
        for (const Connection& c : connections) {
            fds.push_back({c.fd, static_cast<short>(c.replying ? POLLOUT : POLLIN), 0});
            next = std::min(next, c.deadline);
        }
        // One millisecond is added so that truncating to milliseconds does not wake the loop just
        // before a deadline.
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count() + 1;
        const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(std::max<long long>(wait, 0)));
        // EINTR or a timeout simply runs the loop again, which also reaps expired connections.
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) continue;
        // Any activity on the pipe ends the loop; the byte is never read.
        if (fds[0].revents) break;  // stop
        // Accepting comes after this walk, so the list still matches the order of fds from index
        // 2.
        std::size_t index = 2;
        for (auto it = connections.begin(); it != connections.end(); ++index) {
            const short events = fds[index].revents;
            bool keep = true;
            if (events & (POLLERR | POLLNVAL)) {
                keep = false;
            } else if (it->replying && (events & (POLLOUT | POLLHUP))) {
                keep = transmit(*it);
            } else if (!it->replying && (events & (POLLIN | POLLHUP))) {
                // A request that has just become a reply is sent at once, without waiting for
                // POLLOUT.
                keep = receive(*it) && (!it->replying || transmit(*it));
            }
            if (keep) {
                ++it;
            } else {
                ::shutdown(it->fd, SHUT_WR);
                CloseQuietly(it->fd);
                it = connections.erase(it);
            }
        }
        if (fds[1].revents & POLLIN) {
            // Accepts until the places are full or the backlog is drained. A listener that stays
            // readable would otherwise wake poll again at once.
            while (connections.size() < limits_.connections) {
                sockaddr_storage peer{};
                socklen_t peerLength = sizeof peer;
                const int fd = ::accept4(listener_, reinterpret_cast<sockaddr*>(&peer), &peerLength,
                                         SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (fd >= 0) {
                    // An address past its share is turned away at once, so
                    // that it cannot hold every place until its deadlines.
                    AddressSlots::Admission admission = slots_.TryAcquire(PeerAddress(peer));
                    // A refused peer gets one non-blocking 503 attempt, and its socket is closed
                    // without taking a place.
                    if (!admission.slot) {
                        const std::string busy = ErrorReply(503);
                        (void)!::send(fd, busy.data(), busy.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                        CloseQuietly(fd);
                        continue;
                    }
                    // The deadline starts at accept and covers the whole exchange.
                    connections.push_back({fd, Clock::now() + limits_.exchange, {}, {}, 0, false, {}, {}});
                    connections.back().slot = std::move(*admission.slot);
                    socklen_t length = sizeof connections.back().local;
                    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&connections.back().local), &length) != 0)
                        connections.back().local.ss_family = AF_UNSPEC;  // answered with 421 only
                    continue;
                }
                if (errno == EINTR || errno == ECONNABORTED) continue;
                // Out of descriptors (or memory): the pending ones wait in the
                // backlog; try again shortly rather than spin on a readable port.
                if (errno != EAGAIN && errno != EWOULDBLOCK)
                    acceptPausedUntil = Clock::now() + std::chrono::milliseconds(100);
                break;
            }
        }
    }
    // Connections still open when the loop ends are closed without a reply.
    for (Connection& c : connections) CloseQuietly(c.fd);
}

}  // namespace corvano
