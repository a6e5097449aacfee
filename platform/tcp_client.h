#pragma once
// The client end of a TCP connection: the host name resolved to its IPv4
// addresses and each tried in turn, none for longer than the time-out.
#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/tcp_server.h"

namespace corvano {

// Why no connection was made. what() is the system's own text (of the
// resolver for Resolve, of the last error otherwise); the caller words the
// message around it.
class TcpConnectError : public std::runtime_error {
public:
    enum class Kind {
        Resolve,  // the host name could not be resolved
        Refused,  // nothing listens on the port
        Timeout,  // no answer within the time-out
        Io,       // any other failure
    };
    TcpConnectError(Kind kind, const std::string& what) : std::runtime_error(what), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// Connects to host (name or dotted IPv4 address) and port. Throws TcpConnectError.
std::unique_ptr<TcpConnection> ConnectTcp(const std::string& host, uint16_t port, std::chrono::milliseconds timeout);

}  // namespace corvano
