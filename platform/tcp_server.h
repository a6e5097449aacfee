#pragma once
// TCP server with one thread per connection, and the connection those threads
// serve: a connected POSIX socket with an input buffer, line and exact-size
// reads under a time-out, and writes under a send time-out.
#include <chrono>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "platform/address_slots.h"
#include "platform/mutex.h"

namespace corvano {

// Failure of a read or write on a connection. what() is the text that goes
// into log lines ("Read timed out.", "Connection closed gracefully.", ...).
class TcpError : public std::runtime_error {
public:
    enum class Kind {
        Timeout,   // nothing arrived (or could be sent) within the time-out
        Closed,    // the peer closed the connection, or it was closed here
        TooLong,   // a line exceeded its maximum length
        Io,        // any other socket error
    };
    TcpError(Kind kind, const std::string& what) : std::runtime_error(what), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

class TcpConnection {
public:
    static constexpr std::chrono::milliseconds kDefaultSendTimeout{40000};

    // Takes ownership of a connected socket; sets the default send time-out.
    explicit TcpConnection(int fd);
    ~TcpConnection();
    TcpConnection(const TcpConnection&) = delete;
    TcpConnection& operator=(const TcpConnection&) = delete;

    // True while the socket is open and the peer has not closed it, and also
    // as long as received data is still buffered (so the last frames a peer
    // sent before closing are still read).
    bool Connected();
    // Waits up to ms milliseconds for data (a negative ms: until data comes,
    // the peer closes or Interrupt), blocked in the kernel; true when data is
    // buffered afterwards.
    bool WaitForData(int ms);
    // Bytes received and not yet consumed.
    std::size_t Buffered() const { return buffer_.size() - consumed_; }

    // The time-outs of ReadLine and ReadExact bound each wait for more bytes,
    // so a peer that stops is cut off; `deadline` bounds the whole read, so a
    // peer that only trickles is cut off too (Timeout either way).
    //
    // Reads up to LF and returns the line without it and without a CR just
    // before it. Throws TcpError: Timeout (the partial line stays buffered),
    // Closed, TooLong when more than maxLen bytes come without LF (those
    // bytes are discarded, through the LF if it is already buffered).
    using Deadline = std::chrono::steady_clock::time_point;
    std::string ReadLine(std::chrono::milliseconds timeout, std::size_t maxLen, Deadline deadline = Deadline::max());
    // Reads exactly n bytes. Storage grows with the bytes that actually
    // arrive, never to n up front: `arriving`, when set, is told of each
    // piece before it is taken (it may wait, or throw to end the read).
    // Throws TcpError (Timeout, Closed, Io); the bytes read before the
    // failure are consumed and lost.
    std::string ReadExact(std::size_t n, std::chrono::milliseconds timeout, Deadline deadline = Deadline::max(),
                          const std::function<void(std::size_t bytes)>& arriving = {});

    // Sends all bytes; throws TcpError on failure or send time-out.
    void Write(std::string_view bytes);
    void SetSendTimeout(std::chrono::milliseconds timeout);

    // The read time-out that the frame reader applies (a property of the
    // connection, kept between reads).
    void SetReadTimeout(std::chrono::milliseconds timeout) { readTimeout_ = timeout; }
    std::chrono::milliseconds ReadTimeout() const { return readTimeout_; }

    // Peer IPv4 address in dotted form ("" if unknown).
    std::string PeerHost() const { return peerHost_; }
    uint16_t PeerPort() const { return peerPort_; }

    // Closes the socket and drops what was received and not read. To be
    // called on the connection's own thread.
    void Close();
    // Ends the connection from another thread: blocked reads and writes
    // return and Connected() becomes false; the socket is closed later by
    // its own thread.
    void Interrupt();
    // Ends the connection's reading from another thread: a blocked read
    // returns as if the peer had closed, and no further frame is read; a
    // reply being written still goes out (bounded by the send time-out).
    void StopReading();

private:
    // Receives what is available, waiting up to timeout (negative: without
    // end); false on time-out. Throws TcpError Closed on end of stream and Io
    // on errors.
    bool Fill(std::chrono::milliseconds timeout);
    // Fill for one wait of ReadLine or ReadExact: up to timeout, never past deadline.
    bool FillBefore(std::chrono::milliseconds timeout, Deadline deadline);
    void Compact();
    int Fd() const;

    mutable Mutex fdMutex_;
    int fd_ GUARDED_BY(fdMutex_);
    bool peerClosed_ = false;
    // The last Connected() looked at the socket and found it open with
    // nothing to read, and nothing has been received or sent since: the next
    // Connected() (the server loop's check and the handler's own come one
    // right after the other) can answer without asking the socket again.
    // Atomic: a client may send on one thread while it reads on another.
    std::atomic<bool> checkedIdle_{false};
    std::string buffer_;
    std::size_t consumed_ = 0;
    std::chrono::milliseconds readTimeout_{0};
    std::string peerHost_;
    uint16_t peerPort_ = 0;
};

// What the server did on its own about a connection: refused it, or ended it
// after its handler failed. The owner decides what to make of it.
struct TcpServerEvent {
    enum class Kind {
        AcceptFailed,       // accepting failed for lack of resources; detail: the system's text
        PeerRefused,        // the peer filter refused the address
        OverConnectionCap,  // the cap of open connections was reached; limit: the cap
        OverAddressCap,     // the peer's address holds the cap set per address; limit: the cap
        OverFairShare,      // the server is near full and the peer's address holds its fair share; limit: the share
        ThreadFailed,       // no thread could be started for it; detail: why
        HandlerFailed,      // its handler threw; detail: what()
        HandlerFailedUnknown,  // its handler threw something that is not a std::exception
    };
    Kind kind;
    std::string peerHost;  // dotted address; empty for AcceptFailed
    std::string detail;
    std::size_t limit = 0;
};

class TcpServer {
public:
    using Handler = std::function<void(TcpConnection&)>;
    // Returns false to refuse a connection from the given dotted address.
    using PeerFilter = std::function<bool(const std::string& peerHost)>;
    // Receives the server's events; called on the accepting thread or on the
    // connection's own, so it must be thread-safe.
    using EventSink = std::function<void(const TcpServerEvent& event)>;

    static constexpr std::size_t kDefaultMaxConnections = 1024;
    // No fixed cap per address: the fair share of AddressSlots bounds an
    // address once the server is three quarters full.
    static constexpr std::size_t kDefaultMaxConnectionsPerAddress = 0;

    TcpServer();
    ~TcpServer();  // calls Stop()
    TcpServer(const TcpServer&) = delete;
    TcpServer& operator=(const TcpServer&) = delete;

    // Configuration, before Activate. Bind address: a dotted IPv4 address,
    // default "0.0.0.0" (every interface). Port 0 picks a free port (see Port()).
    void SetBindAddress(std::string address);
    void SetPort(uint16_t port);
    void SetHandler(Handler handler);
    void SetMaxConnections(std::size_t max);
    // A fixed cap per address on top of the fair share (0: none).
    void SetMaxConnectionsPerAddress(std::size_t max);
    void SetPeerFilter(PeerFilter filter);
    // Without a sink, events are dropped.
    void SetEventSink(EventSink sink);

    // Binds the port without listening, so that a program can claim its
    // port before it touches any file a running instance of it may hold: a
    // port another server listens on is refused here (std::system_error, as
    // Activate). Clients are refused until Activate, as before. A second call
    // does nothing.
    void ClaimPort();
    // Binds (unless ClaimPort did), listens and starts accepting. Throws
    // std::system_error when the address cannot be bound or listened on (for
    // a port in use the message says so).
    void Activate();
    // Closes the listener and every connection and joins every thread.
    // Safe to call more than once; must not be called from a handler.
    void Stop();

    bool Active() const { return active_; }
    // True from the start of Stop(): the handlers under way are finishing.
    bool Stopping() const { return stopping_.load(); }
    // The port actually listened on (differs from the configured one for port 0).
    uint16_t Port() const { return boundPort_; }
    std::size_t ConnectionCount() const;

private:
    struct Session {
        std::shared_ptr<TcpConnection> connection;
        // Given back when the connection ends, before the session is reaped.
        AddressSlots::Slot slot;
        std::thread thread;
        bool done = false;
    };

    static TcpServerEvent::Kind RefusalEvent(AddressSlots::Refusal refusal);
    void AcceptLoop();
    void Serve(Session* session);
    void ReapFinished();
    void Report(TcpServerEvent event);
    void BindLocked() REQUIRES(stopMutex_);
    void CloseListener() REQUIRES(stopMutex_);

    std::string bindAddress_ = "0.0.0.0";
    uint16_t port_ = 0;
    uint16_t boundPort_ = 0;
    Handler handler_;
    // The cap of open connections, shared out between addresses.
    AddressSlots addressSlots_{kDefaultMaxConnections, kDefaultMaxConnectionsPerAddress};
    PeerFilter peerFilter_;
    EventSink eventSink_;

    std::atomic<bool> active_{false};
    int listenFd_ = -1;
    int wakeFd_ = -1;
    std::thread acceptThread_;
    mutable Mutex sessionsMutex_;
    std::list<Session> sessions_ GUARDED_BY(sessionsMutex_);
    // Read by every connection thread before each command, without a lock.
    std::atomic<bool> stopping_{false};
    // ClaimPort, Activate and Stop, one at a time; taken before sessionsMutex_.
    Mutex stopMutex_ ACQUIRED_BEFORE(sessionsMutex_);
};

}  // namespace corvano
