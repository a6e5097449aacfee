#pragma once
// A TCP connection for the client, on POSIX sockets or Winsock: connect
// with a time-out, send everything, receive what has come within a time-out.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace corvano::client {

// What a socket operation ended in; the message says it in words.
enum class NetResult { Ok, Resolve, Refused, ConnectTimeout, Timeout, Closed, Io };

class SocketConnection {
public:
    SocketConnection() = default;
    ~SocketConnection();
    SocketConnection(const SocketConnection&) = delete;
    SocketConnection& operator=(const SocketConnection&) = delete;

    NetResult Connect(const std::string& host, uint16_t port, std::chrono::milliseconds timeout, std::string& message);
    bool IsOpen() const;
    NetResult SendAll(std::string_view bytes, std::chrono::milliseconds timeout, std::string& message);
    // Waits up to timeout for bytes; got is how many arrived (at most size).
    // A call with the same timeout as the last costs one system call.
    NetResult Receive(char* buffer, std::size_t size, std::chrono::milliseconds timeout, std::size_t& got,
                      std::string& message);
    // The same for the rest of a reply whose time is running out: waits for
    // readiness up to `left` first, so that each call may have another bound.
    NetResult ReceiveWithin(char* buffer, std::size_t size, std::chrono::milliseconds left, std::size_t& got,
                            std::string& message);
    // When the bytes of the last Receive reached this host, in nanoseconds
    // since 1970 (the system clock); 0 when the system does not say.
    int64_t LastArrivalNs() const { return arrivalNs_; }
    // True once the system has told the arrival of bytes on this connection.
    bool ArrivalKnown() const { return arrivalKnown_; }
    // Between commands: Ok when nothing has come, Closed when the peer has
    // closed, Timeout never; Io with pending = true when bytes are waiting
    // that nobody asked for.
    NetResult Idle(bool& pending, std::string& message);
    void Close();

private:
#ifdef _WIN32
    using Handle = std::uintptr_t;
#else
    using Handle = int;
#endif
    bool UseTimeout(std::chrono::milliseconds timeout);

    Handle handle_ = static_cast<Handle>(-1);
    std::chrono::milliseconds timeout_{-1};  // the one set on the socket
    int64_t arrivalNs_ = 0;
    bool arrivalKnown_ = false;
};

}  // namespace corvano::client
