// Lunvek: the VPN connection service.
//
// Runs in the foreground until SIGTERM or SIGINT; SIGUSR1 pauses it, SIGUSR2
// continues it. Switches: /p:PORT (default 1525), /l:VALUE (daily log on).
// "Lunvek /install [--unit-dir DIR]" writes the systemd unit
// "ServiceLunvek.service", "Lunvek /uninstall" removes it. "--help" and
// "--version" print and exit.
//
// Environment: CORVANO_VPN_WAIT="total_ms,step_ms" shortens the wait for the
// VPN to report itself up after a connect (default "10000,200").
#include <cstdio>
#include <exception>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/event_log.h"
#include "platform/service_control.h"
#include "vpnlink/service_lunvek.h"

using namespace corvano;

namespace {

#ifndef CORVANO_VERSION
#define CORVANO_VERSION "unknown"
#endif

constexpr const char* kHelp =
    "Usage: Lunvek [/p:PORT] [/l:VALUE]\n"
    "       Lunvek /install [--unit-dir DIR] | /uninstall [--unit-dir DIR]\n"
    "       Lunvek --help | --version\n"
    "\n"
    "The VPN connection service. Runs in the foreground; SIGTERM or SIGINT stop it,\n"
    "SIGUSR1 pauses it, SIGUSR2 continues it.\n"
    "\n"
    "Switches (name:value, names in any letter case; only the first two arguments\n"
    "are read, anything else is ignored):\n"
    "  /p:PORT       TCP port of the command protocol (default 1525; a value that\n"
    "                is not a number gives 1525)\n"
    "  /l:VALUE      daily log LunvekYYYYMMDD.log beside the executable, on when\n"
    "                VALUE is not empty (default off)\n"
    "\n"
    "Installation:\n"
    "  /install      writes the systemd unit ServiceLunvek.service (in DIR, default\n"
    "                /etc/systemd/system), starting this executable with /p:1525\n"
    "  /uninstall    removes it\n"
    "\n"
    "Files beside the executable: the VPN bridge vpnCiscoCorvano_4_9.dll (or its\n"
    "variants) and the daily logs.\n"
    "Environment: CORVANO_SETTINGS (installation settings file, default\n"
    "/etc/corvano/settings.ini), CORVANO_VPN_WAIT (\"total_ms,step_ms\").\n";

// "--help" / "-h" / "/?" or "--version" anywhere on the command line.
bool HasArgument(const std::vector<std::string>& args, std::initializer_list<const char*> names) {
    for (const std::string& a : args)
        for (const char* n : names)
            if (a == n) return true;
    return false;
}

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
    if (HasArgument(args, {"--help", "-h", "/?"})) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (HasArgument(args, {"--version"})) {
        std::printf("Lunvek %s\n", CORVANO_VERSION);
        return 0;
    }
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
