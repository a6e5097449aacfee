#pragma once
// The gateway as a service: switches, the libraries loaded at start, the TCP
// command port, and the worker, created at start and destroyed at stop.
#include <memory>
#include <string>
#include <vector>

#include "common/status_endpoint.h"
#include "gateway/core/my_service_thread.h"
#include "platform/dynamic_library.h"
#include "platform/tcp_server.h"

namespace corvano {

inline constexpr const char* kServiceVrexWsName = "ServiceVrexWs";
inline constexpr const char* kServiceVrexWsDisplayName = "Corvano Vrex Ws";
inline constexpr int kDefaultGatewayPort = 1518;

struct GatewaySwitches {
    std::string log;             // /l
    int port = kDefaultGatewayPort;  // /p
    int attempts = 10;           // /t
};

// Reads /l, /p and /t from the first six arguments (argv[1..6]); a later
// switch overrides an earlier one. Each non-empty argument goes to the event log.
GatewaySwitches ReadGatewaySwitches(const std::vector<std::string>& args);

class TServiceVrexWs {
public:
    TServiceVrexWs();
    ~TServiceVrexWs();

    // Throws when the worker cannot be created (the port in use, for example).
    void ServiceStart(const std::vector<std::string>& args);
    void ServiceStop();
    // The health verdict in one line, with a registry outage when there is
    // one (the service manager's status).
    std::string StatusLine();
    void ServicePause();
    void ServiceContinue();
    // SIGHUP: a backup of the request database into the backup directory
    // while the service goes on; the outcome goes to the daily log and the
    // system log, a failure also to errori.log. Never throws.
    void ServiceBackup();

    // The dependency written into the unit: "Depend" of section "VREX" of
    // "VrexWsService.ini" (default "FirebirdServerDefaultInstance").
    static std::string ServiceBeforeInstall();
    // The command line the installed service starts with.
    static std::string ImagePath();

    TcpServer& Server() { return IdTCPServer1; }
    TMyServiceThread2* Worker() { return m_worker.get(); }
    // The status endpoint, null when off ("StatusPort" of [VREX]).
    StatusEndpoint* Status() { return m_status.get(); }

private:
    TcpServer IdTCPServer1;
    std::unique_ptr<TMyServiceThread2> m_worker;
    DynamicLibrary m_libeay32, m_ssleay32, m_translate;
    bool m_log = false;  // the /l switch
    std::unique_ptr<StatusEndpoint> m_status;
};

}  // namespace corvano
