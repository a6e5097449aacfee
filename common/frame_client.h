#pragma once
// The client side of the command frame, for tools and tests: connect to a
// service, send a command, wait a bounded time for its reply.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/frame.h"
#include "platform/tcp_server.h"

namespace corvano {

class FrameClientError : public std::runtime_error {
public:
    enum class Kind {
        Refused,      // nothing listens on the port
        ConnectTimeout,
        Resolve,      // the host name could not be resolved
        Closed,       // the service closed the connection before a whole reply
        Malformed,    // the reply is not a frame
        Io,
    };
    FrameClientError(Kind kind, const std::string& what) : std::runtime_error(what), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

class FrameClient {
public:
    FrameClient();
    ~FrameClient();
    FrameClient(const FrameClient&) = delete;
    FrameClient& operator=(const FrameClient&) = delete;

    // Connects to host (name or dotted IPv4 address) and port. Throws FrameClientError.
    void Connect(const std::string& host, uint16_t port, std::chrono::milliseconds timeout);
    bool IsOpen() const { return connection_ != nullptr; }

    // Sends one frame. Throws FrameClientError (Closed, Io).
    void Send(uint8_t command, uint8_t status, std::string_view text);
    // Sends bytes as they are (malformed frames in tests).
    void SendRaw(std::string_view bytes);

    // The next reply; std::nullopt when no byte of it arrived within the
    // time-out. Once a reply has begun, each further wait is bounded by the
    // same time-out. Throws FrameClientError Closed when the service closed
    // the connection, Malformed when the bytes are not a frame.
    std::optional<TCommandRecordFull> Receive(std::chrono::milliseconds timeout);

    // True once the service has closed the connection (checked without waiting).
    bool PeerClosed();
    void Close();

private:
    TcpConnection& Connection();
    std::unique_ptr<TcpConnection> connection_;
};

}  // namespace corvano
