// Lunvek: the VPN connection service.
//
// Runs in the foreground until SIGTERM or SIGINT; SIGUSR1 pauses it, SIGUSR2
// continues it. Switches: /p:PORT (default 1525), /l:VALUE (daily log on).
// "Lunvek /install [--unit-dir DIR]" writes the systemd unit
// "ServiceLunvek.service", "Lunvek /uninstall" removes it.
//
// Environment: CORVANO_VPN_WAIT="total_ms,step_ms" shortens the wait for the
// VPN to report itself up after a connect (default "10000,200").
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "platform/event_log.h"
#include "platform/service_control.h"
#include "vpnlink/service_lunvek.h"

using namespace corvano;

namespace {

int Install(const InstallRequest& request) {
    try {
        if (request.uninstall) {
            const bool removed = RemoveSystemdUnit(kServiceLunvekName, request.unitDir);
            std::printf("%s\n", removed ? "ServiceLunvek removed" : "ServiceLunvek was not installed");
            return 0;
        }
        const std::string path = WriteSystemdUnit(
            SystemdUnit{kServiceLunvekName, kServiceLunvekDisplayName, TServiceLunvek::ImagePath(), ""},
            request.unitDir);
        std::printf("ServiceLunvek installed: %s\n", path.c_str());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Lunvek: %s\n", e.what());
        return 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    ServiceSignals signals;
    SetEventLogIdent(kLunvekEventLogIdent);
    const std::vector<std::string> args(argv + 1, argv + argc);
    const InstallRequest install = ParseInstallRequest(args);
    if (install.install || install.uninstall) return Install(install);

    TServiceLunvek service;
    try {
        service.ServiceStart(args);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Lunvek: start failed: %s\n", e.what());
        EventLogError(kLunvekEventLogIdent, std::string("start failed: ") + e.what());
        return 1;
    }
    for (;;) {
        switch (signals.Wait()) {
            case ServiceEvent::Pause: service.ServicePause(); continue;
            case ServiceEvent::Continue: service.ServiceContinue(); continue;
            case ServiceEvent::Stop: break;
        }
        break;
    }
    service.ServiceStop();
    return 0;
}
