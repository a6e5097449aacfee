#pragma once
// The VPN connection service as a service: its switches, the TCP command
// port, and the connection handler, created at start and destroyed at stop.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "common/status_endpoint.h"
#include "platform/tcp_server.h"
#include "vpnlink/lunvek_thread.h"

namespace corvano {

inline constexpr const char* kServiceLunvekName = "ServiceLunvek";
inline constexpr const char* kServiceLunvekDisplayName = "Corvano Lunvek";
inline constexpr const char* kLunvekEventLogIdent = "Lunvek";
inline constexpr int kDefaultLunvekPort = 1525;
// Only the first arguments of the command line are switches: the installed
// command line "Lunvek /p:1525" plus one more. Later arguments are not examined.
inline constexpr std::size_t kLunvekSwitchArguments = 2;

struct LunvekSwitches {
    std::string log;                  // /l: any non-empty value turns the daily log on
    int port = kDefaultLunvekPort;    // /p: 1525 when absent or not a port number
};

// Reads /l and /p (names in any letter case, "name:value") from the first
// kLunvekSwitchArguments arguments (argv[1..]); each of them, even an empty
// one, goes to the event log. An argument without ":" is ignored.
LunvekSwitches ReadLunvekSwitches(const std::vector<std::string>& args);

class TServiceLunvek {
public:
    TServiceLunvek();
    ~TServiceLunvek();
    TServiceLunvek(const TServiceLunvek&) = delete;
    TServiceLunvek& operator=(const TServiceLunvek&) = delete;

    // Throws when the command port cannot be opened.
    void ServiceStart(const std::vector<std::string>& args);
    // Frees the handler: its connections end and the daily log is closed. The
    // bridge stays as it is.
    void ServiceStop();
    // The health verdict in one line (the service manager's status).
    std::string StatusLine();
    void ServicePause();
    void ServiceContinue();

    // The command line the installed service starts with: this executable and " /p:1525".
    static std::string ImagePath();

    TcpServer& Server() { return IdTCPServer1; }
    TLunvekThread* Handler() { return m_handler.get(); }
    // The status endpoint, null when off ("StatusPort" of [LUNVEK] in Lunvek.ini).
    StatusEndpoint* Status() { return m_status.get(); }

private:
    TcpServer IdTCPServer1;
    std::unique_ptr<TLunvekThread> m_handler;
    std::unique_ptr<StatusEndpoint> m_status;
};

}  // namespace corvano
