#pragma once
// The commands vrexctl knows, as one table. A command either sends one frame
// to a service and prints its reply, or runs locally without a connection.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "client/src/frame_codec.h"

namespace corvano::vrexctl {

struct Service {
    std::string_view name;
    uint16_t defaultPort;
};

inline constexpr Service kGateway{"VrexWsService", 1518};
inline constexpr Service kVpnService{"Lunvek", 1525};

// Wrong arguments of a command; main prints the message and the usage.
struct UsageError {
    std::string message;
};

struct Command {
    std::string_view name;
    std::string_view argsUsage;   // "ID", "USER PASSWORD", "" (shown in the help)
    std::size_t argCount;
    std::string_view help;
    // For commands sent to a service: the service, the command code and the
    // frame text built from the arguments (single-byte text as sent).
    const Service* service = nullptr;
    uint8_t code = 0;
    std::function<std::string(const std::vector<std::string>& args)> text;
    // For local commands: writes its result on stdout and returns the exit code.
    std::function<int(const std::vector<std::string>& args)> local;
    // For commands sent to a service: throws client::MalformedReply for a
    // reply this command cannot have (the client library's reading of it).
    std::function<void(const client::Frame& reply)> verify = nullptr;
};

const std::vector<Command>& Commands();

// How long a command waits for its reply when --timeout is not given: 10 s,
// but 90 s for vpn-connect, whose reply comes only after the bridge's connect
// (openconnect: up to 30 s, then up to 10 s of HTTPS test) and the service's
// wait of up to 10 s for the VPN to report itself up. A client that gave up
// earlier would leave a connection counted that it never hears of.
inline constexpr int kDefaultTimeoutSeconds = 10;
inline constexpr int kVpnConnectTimeoutSeconds = 90;
int DefaultTimeoutSeconds(const Command& command);
// "vpn test", "vpn connect", "vpn stop" are also found as "vpn-test", ...
const Command* FindCommand(std::string_view name);

// The richiestaConnessioneVpn document for CONNECT. Values are escaped; every
// character outside ASCII is written as a character reference, so the text
// reads the same whatever encoding the receiver assumes.
std::string VpnConnectionRequest(std::string_view userUtf8, std::string_view passwordUtf8);

}  // namespace corvano::vrexctl
