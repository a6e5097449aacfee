#pragma once
// What one client may hold of a service's command port, from the service's
// ini file: "MaxConnectionsPerClient", a fixed cap on the connections one
// client address may have open at once (default and 0: none, only the fair
// share of AddressSlots), and
// "ReadTimeout", the seconds a started frame may take before its connection
// is closed (default 40). A value that is not a whole number (or, for the
// time-out, not positive) keeps the default and is reported.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/tcp_server.h"

namespace corvano {

inline constexpr const char* kMaxConnectionsPerClientKey = "MaxConnectionsPerClient";
inline constexpr const char* kReadTimeoutKey = "ReadTimeout";

struct ConnectionLimits {
    std::size_t perClient = TcpServer::kDefaultMaxConnectionsPerAddress;
    std::chrono::milliseconds readTimeout{40000};
    // One text per value that could not be used.
    std::vector<std::string> problems;
};

ConnectionLimits ReadConnectionLimits(const std::filesystem::path& iniFile, std::string_view section);

// Sets the cap per address on the server and the process-wide frame read
// time-out (before Activate); each problem goes to the event log at once.
void ApplyConnectionLimits(TcpServer& server, const ConnectionLimits& limits);

}  // namespace corvano
