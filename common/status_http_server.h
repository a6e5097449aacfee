#pragma once
// The small HTTP server behind a service's status endpoint. It answers GET and
// HEAD of a few fixed paths and nothing else, and what any one client can
// cost it is bounded:
//   - the request line and the request head have small limits, and a
//     request may carry no body (any Content-Length but 0, or a
//     Transfer-Encoding, is refused before a byte of a body is read);
//   - each connection has a deadline for the whole exchange, from its accept
//     to the last byte of the reply, however slowly its bytes trickle in;
//   - at most a fixed number of connections are open at once; beyond them
//     new ones wait in a short kernel backlog, and its overflow is refused by
//     the kernel;
//   - the places are shared out between client addresses (AddressSlots):
//     once three quarters are in use, an address holding its fair share is
//     answered 503 and closed at once, so one address cannot keep every
//     other scraper waiting;
//   - one thread serves them all (poll), so the descriptors it can ever hold
//     are that number plus three, and stopping never waits for a client;
//   - a request whose Host does not name the endpoint (status_host_check.h:
//     its address, localhost, or a name the operator lists) gets 421 and a
//     fixed body, whatever its path.
// Every reply closes its connection ("Connection: close").
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/address_slots.h"

namespace corvano {

struct StatusHttpLimits {
    std::size_t requestLine = 1024;  // bytes, the line ending included
    std::size_t head = 8192;         // the request line and the headers
    std::size_t headerLines = 64;
    std::chrono::milliseconds exchange{5000};  // accept to the end of the reply
    std::size_t connections = 16;              // open at once
    int backlog = 16;
};

struct StatusHttpReply {
    std::string contentType;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

class StatusHttpServer {
public:
    using Handler = std::function<StatusHttpReply()>;
    // Listens at once on `address` (numeric IPv4 or IPv6) and `port`; throws
    // std::runtime_error when it cannot. `routes` maps a path (without query)
    // to its handler, run on the server's thread.
    // `hostNames`: names besides its addresses that a request's Host may
    // give the endpoint (status_host_check.h).
    StatusHttpServer(const std::string& address, uint16_t port, std::map<std::string, Handler> routes,
                     StatusHttpLimits limits = {}, std::vector<std::string> hostNames = {});
    // Closes the port and every connection at once.
    ~StatusHttpServer();
    StatusHttpServer(const StatusHttpServer&) = delete;
    StatusHttpServer& operator=(const StatusHttpServer&) = delete;

    uint16_t Port() const { return port_; }

    // Descriptors the server may hold at most: the listening socket, the two
    // ends of its wake-up pipe, and the connections.
    std::size_t MaxDescriptors() const { return limits_.connections + 3; }

private:
    struct Connection;
    void Run();

    std::map<std::string, Handler> routes_;
    StatusHttpLimits limits_;
    std::vector<std::string> hostNames_;
    AddressSlots slots_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    uint16_t port_ = 0;
    std::thread thread_;
};

}  // namespace corvano
