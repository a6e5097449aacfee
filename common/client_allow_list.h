#pragma once
// The clients a service accepts connections from: the optional ini key
// "ClientAmmessi", a comma-separated list of IPv4 addresses ("10.1.2.3") and
// networks ("192.168.10.0/24"). Empty or absent: every client, as always.
//
// An entry that is neither an address nor a network matches no one and is
// reported in Problems(), so a typing error closes the door to that entry
// rather than opening it to everybody.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/tcp_server.h"

namespace corvano {

inline constexpr const char* kAllowedClientsKey = "ClientAmmessi";

class ClientAllowList {
public:
    // Everyone.
    ClientAllowList() = default;
    static ClientAllowList Parse(std::string_view text);

    // True when the list is empty or has no entry at all (bad ones included).
    bool AllowsEveryone() const { return everyone_; }
    // `peer` in dotted IPv4 form; anything else is refused unless the list allows everyone.
    bool Allows(std::string_view peer) const;
    // One text per bad entry: "voce \"X\" di ClientAmmessi non valida".
    const std::vector<std::string>& Problems() const { return problems_; }
    // The list as read, for the start-up log line.
    const std::string& Text() const { return text_; }

private:
    struct Network {
        uint32_t address;
        uint32_t mask;
    };
    bool everyone_ = true;
    std::vector<Network> networks_;
    std::vector<std::string> problems_;
    std::string text_;
};

// Installs `list` as the server's peer filter (before Activate); the
// connections it refuses reach the log through LogConnectionEvents
// (common/connection_events.h). Bad entries of the list are reported to the
// event log at once.
void ApplyClientAllowList(TcpServer& server, const ClientAllowList& list);

// Dotted IPv4 to a host-order number; false when `text` is not exactly four
// decimal numbers 0-255 separated by dots.
bool ParseIpv4(std::string_view text, uint32_t& address);

}  // namespace corvano
