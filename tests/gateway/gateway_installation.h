#pragma once
// The real VrexWsService in an isolated installation (a temporary directory
// with a copy of the executable and the bridge simulator), the registry
// simulator beside it, and a frame client.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/frame_client.h"
#include "tests/support/child_process.h"
#include "tests/support/free_port.h"
#include "tests/support/syslog_listener.h"
#include "tests/support/temp_dir.h"

namespace corvano::test {

struct Reply {
    uint8_t status;
    std::string text;
};

class GatewayInstallation {
public:
    GatewayInstallation();
    ~GatewayInstallation();

    const std::filesystem::path& Dir() const { return dir_.path(); }
    uint16_t Port() const { return port_; }
    uint16_t RegistryPort() const { return registryPort_; }

    // Starts registry-sim with an account demo:demo and these extra arguments.
    void StartRegistry(const std::vector<std::string>& extra = {});
    // Stops it (a registry call in progress then fails at once).
    void StopRegistry() { registry_.Stop(); }
    // Starts it again on the same port with the same arguments.
    void RestartRegistry();
    // Starts the gateway on Port() with /l:1 and `extra` switches; false when
    // it ended or did not come up (its port answering) within `limit`.
    // The limits here are caps for a machine under load (sanitizers, both
    // cores busy): each wait ends as soon as what it waits for has happened.
    bool StartGateway(const std::vector<std::string>& extra = {},
                      std::chrono::milliseconds limit = std::chrono::seconds(60));
    // Makes StartGateway run the gateway through `launcher` (a program and
    // its arguments, the gateway's path and switches following): unshare,
    // setpriv and the like. Empty: directly.
    void SetLauncher(std::vector<std::string> launcher) { launcher_ = std::move(launcher); }
    // CORVANO_VPN_WAIT of the gateways started from now on ("total_ms,step_ms").
    void SetVpnWait(std::string wait) { vpnWait_ = std::move(wait); }
    // One more environment variable of the gateways started from now on.
    void SetEnvironment(const std::string& name, std::string value) { environment_[name] = std::move(value); }
    ChildProcess& Gateway() { return gateway_; }
    std::string GatewayOutput() const;
    // The gateways started here send their system log lines to a socket of
    // this installation (CORVANO_SYSLOG_SOCKET), never to the machine's. No
    // one listens there (the gateway says once on standard error that the
    // system log is unavailable) until a test calls ListenToSystemLog.
    std::filesystem::path SystemLogSocket() const { return dir_ / "syslog.sock"; }
    SyslogListener& ListenToSystemLog();

    // Writes VrexWsService.ini; under a test Firebird server (CORVANO_TEST_FIREBIRD)
    // it adds the DataBase of this installation's database there.
    void WriteIni(const std::string& text);
    // That database ("host/port:path"), "" with the embedded file.
    const std::string& ServerDatabase() const { return serverDatabase_; }
    void SimConfig(const std::string& text);
    std::string DailyLog() const;  // today's log, all of it
    std::vector<std::string> BridgeCalls() const;

    // One command on a fresh connection; nothing when no reply came.
    std::optional<Reply> Call(uint8_t command, const std::string& text,
                              std::chrono::milliseconds wait = std::chrono::seconds(30));
    // Sends a Ricerche document with one Fast search of a car plate; the identifier.
    std::string SendPlate(const std::string& plate, bool vpn = true);
    std::string PlateSearch(const std::string& plate, bool vpn = true) const;
    // Waits until CHECK says done (status 2) or gone (1); the last status.
    int WaitDone(const std::string& id, std::chrono::milliseconds limit = std::chrono::seconds(60));

private:
    TempDir dir_;
    uint16_t port_;
    uint16_t registryPort_ = 0;
    std::vector<std::string> registryArgs_;
    ChildProcess registry_;
    ChildProcess gateway_;
    std::string serverDatabase_;
    std::vector<std::string> launcher_;
    std::string vpnWait_ = "200,4";
    std::unique_ptr<SyslogListener> syslog_;
    std::map<std::string, std::string> environment_;
};

}  // namespace corvano::test
