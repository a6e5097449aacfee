/*
 * Runs a loopback TCP service on a system-chosen port, answering client frames from a
 * test-supplied script. The constructor binds and starts an accept thread, and each accepted
 * connection gets its own thread. That thread collects bytes, cuts them into frames with the
 * client's FrameReader, hands each frame to the script, and lets Answer act on the returned
 * string. The serving threads share the counters and the record of the last connection that
 * received a frame; the test thread reads that record through Push. Destruction stops and joins
 * every thread.
 */
#pragma once
// A small frame service run by a test, answering each frame it receives with
// the bytes its script returns: "" writes nothing, "close" closes the
// connection, ThenClose(bytes) writes them and closes, Trickle(ms, bytes)
// writes them one byte at a time, ms apart, until written or the client has
// gone. On POSIX sockets and Winsock alike, so that the library's tests run
// against it on Windows too.
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "client/src/frame_codec.h"

namespace corvano::test {

// One frame as the service received it.
struct Request {
    uint8_t bCommand = 0;
    uint8_t bStatus = 0;
    std::string szText;
};

// The eleven-character prefix is what Answer strips before writing.
inline std::string ThenClose(std::string_view bytes) { return "then-close:" + std::string(bytes); }
// Only the first colon after the prefix ends the pause, so the bytes may hold colons. For example,
// Trickle(5, "a:b") is "trickle:5:a:b", which gives a 5 ms pause and the bytes "a:b".
inline std::string Trickle(int ms, std::string_view bytes) {
    return "trickle:" + std::to_string(ms) + ":" + std::string(bytes);
}

class ScriptedService {
public:
    using Script = std::function<std::string(const Request&)>;

    explicit ScriptedService(Script script) : script_(std::move(script)) {
#ifdef _WIN32
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
#endif
        // The zeroed address leaves the port at 0, so bind takes any free loopback port and
        // getsockname reads it back.
        listener_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener_, 64) != 0)
            throw std::runtime_error("the scripted service cannot listen");
        socklen_t len = sizeof a;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        // Started last, once the listener and port_ are ready for the loop to use.
        acceptor_ = std::thread([this] { AcceptLoop(); });
    }
    // stopping_ ends the accept loop within one 20 ms wait. Joining the acceptor before taking
    // threads_ means no thread is added afterwards. The serving threads are joined outside the
    // lock because they take mutex_ in Forget and Push.
    ~ScriptedService() {
        stopping_ = true;
        acceptor_.join();
        CloseSocket(listener_);
        std::vector<std::thread> threads;
        {
            std::lock_guard lock(mutex_);
            threads.swap(threads_);
        }
        for (auto& t : threads) t.join();
#ifdef _WIN32
        WSACleanup();
#endif
    }
    ScriptedService(const ScriptedService&) = delete;
    ScriptedService& operator=(const ScriptedService&) = delete;

    int Port() const { return port_; }
    int Received() const { return received_; }
    int Closed() const { return closed_; }
    // Writes bytes now, unasked, on the connection that received the last
    // frame; true once the client's system has them (acknowledged, where the
    // system tells; at most 10 s).
    bool Push(std::string_view bytes) {
        std::lock_guard lock(mutex_);
        if (!hasLast_ || !WriteAll(last_, bytes)) return false;
#ifdef SIOCOUTQ
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        int unacknowledged = 1;
        // Checks the socket's send-queue count every millisecond for up to 10 s. True comes only
        // from a count of zero, so a failed ioctl reports false.
        while (::ioctl(last_, SIOCOUTQ, &unacknowledged) == 0 && unacknowledged > 0 &&
               std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return unacknowledged == 0;
#else
        return true;
#endif
    }

private:
#ifdef _WIN32
    using Socket = SOCKET;
    static void CloseSocket(Socket s) { ::closesocket(s); }
    // Returns above zero when readable, zero on timeout and below zero on error. Callers treat
    // anything not positive as nothing to do.
    static int Wait(Socket s, int ms) {
        WSAPOLLFD p{};
        p.fd = s;
        p.events = POLLIN;
        return WSAPoll(&p, 1, ms);
    }
#else
    using Socket = int;
    static void CloseSocket(Socket s) { ::close(s); }
    static int Wait(Socket s, int ms) {
        pollfd p{s, POLLIN, 0};
        return ::poll(&p, 1, ms);
    }
#endif

    void AcceptLoop() {
        while (!stopping_) {
            // The short wait lets the loop see stopping_ without blocking in accept.
            if (Wait(listener_, 20) <= 0) continue;
            const Socket s = ::accept(listener_, nullptr, nullptr);
#ifdef _WIN32
            if (s == INVALID_SOCKET) continue;
#else
            if (s < 0) continue;
#endif
            // Turns off send coalescing so single trickled bytes and short replies leave at once.
            int one = 1;
            ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
            // threads_ is swapped out by the destructor, so it is only touched under the lock.
            std::lock_guard lock(mutex_);
            threads_.emplace_back([this, s] { Serve(s); });
        }
    }

    // send may take only part of the buffer, so it loops until everything is written or send
    // fails. MSG_NOSIGNAL turns a write to a gone peer into an error instead of a signal.
    static bool WriteAll(Socket s, std::string_view bytes) {
        while (!bytes.empty()) {
#ifdef _WIN32
            const int n = ::send(s, bytes.data(), static_cast<int>(bytes.size()), 0);
#else
            const auto n = ::send(s, bytes.data(), bytes.size(), MSG_NOSIGNAL);
#endif
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    enum class Next { Serve, Close, Closed };
    // Answers one frame; what becomes of the connection.
    Next Answer(Socket s, const std::string& out) {
        // Returns Close, which leaves Serve's loop and closes the socket there.
        if (out == "close") return Next::Close;
        // Closes here itself and returns Closed, so Serve returns without forgetting or closing
        // the socket a second time. The write's outcome is ignored.
        if (out.rfind("then-close:", 0) == 0) {
            WriteAll(s, std::string_view(out).substr(11));
            Forget(s);
            CloseSocket(s);
            ++closed_;
            return Next::Closed;
        }
        if (out.rfind("trickle:", 0) == 0) {
            const auto colon = out.find(':', 8);
            const auto pause = std::chrono::milliseconds(std::stoi(out.substr(8, colon - 8)));
            // Stops early on shutdown, or with Close once a byte cannot be written.
            for (std::size_t i = colon + 1; i < out.size() && !stopping_; ++i) {
                if (!WriteAll(s, std::string_view(out).substr(i, 1))) return Next::Close;
                std::this_thread::sleep_for(pause);
            }
            return Next::Serve;
        }
        // An empty answer writes nothing and keeps serving.
        return out.empty() || WriteAll(s, out) ? Next::Serve : Next::Close;
    }

    void Serve(Socket s) {
        client::FrameReader reader;
        std::string pending;
        char buffer[65536];
        Next next = Next::Serve;
        // Bytes already held are fed before waiting again, so several frames from one recv are
        // answered in turn.
        while (next == Next::Serve && !stopping_) {
            // Every whole frame already received is answered first.
            std::size_t used = 0;
            reader.Feed(pending.data(), pending.size(), used);
            pending.erase(0, used);
            // Bytes that cannot be a frame end the connection.
            if (reader.state() == client::FrameReader::State::Error) break;
            if (reader.state() == client::FrameReader::State::Done) {
                const client::Frame f = reader.TakeFrame();
                // Reset readies the reader for the next frame in pending.
                reader.Reset();
                {
                    std::lock_guard lock(mutex_);
                    // Recorded under the lock because Push reads it from the test thread.
                    last_ = s;
                    hasLast_ = true;
                }
                // Counted before the script runs, so Received can rise before the answer is
                // written.
                ++received_;
                next = Answer(s, script_(Request{f.command, f.status, f.text}));
                if (next == Next::Closed) return;
                continue;
            }
            if (Wait(s, 20) <= 0) continue;
            const int n = static_cast<int>(::recv(s, buffer, sizeof buffer, 0));
            // Zero means the client closed, and below zero is an error; both end the connection.
            if (n <= 0) break;
            pending.append(buffer, static_cast<std::size_t>(n));
        }
        Forget(s);
        CloseSocket(s);
    }

    void Forget(Socket s) {
        std::lock_guard lock(mutex_);
        // Cleared only when this socket is the recorded one, so a closing connection does not
        // erase a newer one.
        if (hasLast_ && last_ == s) hasLast_ = false;
    }

    Script script_;
    Socket listener_;
    int port_ = 0;
    // Read by every thread without the lock, so it is atomic, as are the counters.
    std::atomic<bool> stopping_{false};
    std::atomic<int> received_{0};
    std::atomic<int> closed_{0};
    std::mutex mutex_;
    // One thread per accepted connection; they are joined only in the destructor.
    std::vector<std::thread> threads_;
    // last_ and hasLast_ are guarded by mutex_.
    Socket last_{};
    bool hasLast_ = false;
    std::thread acceptor_;
};

}  // namespace corvano::test
