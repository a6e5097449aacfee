// VrexWsService: the registry-query gateway.
//
// Runs in the foreground until SIGTERM or SIGINT; SIGUSR1 pauses it, SIGUSR2
// continues it. "--help" and "--version" print and exit; every other
// argument is a switch of ServiceStart (unknown ones are ignored there).
#include <cstdio>
#include <exception>
#include <initializer_list>
#include <string>
#include <vector>

#include "gateway/service/service_vrexws.h"
#include "platform/event_log.h"
#include "platform/service_control.h"

using namespace corvano;

namespace {

#ifndef CORVANO_VERSION
#define CORVANO_VERSION "unknown"
#endif

constexpr const char* kHelp =
    "Usage: VrexWsService [/p:PORT] [/l:VALUE] [/t:ATTEMPTS]\n"
    "       VrexWsService /install [--unit-dir DIR] | /uninstall [--unit-dir DIR]\n"
    "       VrexWsService --help | --version\n"
    "\n"
    "The registry-query gateway. Runs in the foreground; SIGTERM or SIGINT stop it,\n"
    "SIGUSR1 pauses it, SIGUSR2 continues it.\n"
    "\n"
    "Switches (name:value, names in any letter case; the first six arguments are\n"
    "read, a later switch overrides an earlier one, anything else is ignored):\n"
    "  /p:PORT       TCP port of the command protocol (default 1518; a value that\n"
    "                is not a number gives 1518)\n"
    "  /l:VALUE      daily log vrexYYYYMMDD.log beside the executable, on when VALUE\n"
    "                is not empty (default off)\n"
    "  /t:ATTEMPTS   attempts per search (default 10; not a number gives 10)\n"
    "\n"
    "Installation:\n"
    "  /install      writes the systemd unit ServiceVrexWs.service (in DIR, default\n"
    "                /etc/systemd/system), starting this executable with /p:1518\n"
    "  /uninstall    removes it\n"
    "\n"
    "Files beside the executable: VrexWsService.ini, ProxySettings.xml,\n"
    "richieste.fdb, errori.log, request.xml, soap_response.xml, pf.xml and the VPN\n"
    "bridge vpnCiscoCorvano_4_9.dll (or its variants).\n"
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
            const bool removed = RemoveSystemdUnit(kServiceVrexWsName, request.unitDir);
            std::printf("%s\n", removed ? "ServiceVrexWs removed" : "ServiceVrexWs was not installed");
            return 0;
        }
        const std::string path = WriteSystemdUnit(
            SystemdUnit{kServiceVrexWsName, kServiceVrexWsDisplayName, TServiceVrexWs::ImagePath(),
                        TServiceVrexWs::ServiceBeforeInstall()},
            request.unitDir);
        std::printf("ServiceVrexWs installed: %s\n", path.c_str());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "VrexWsService: %s\n", e.what());
        return 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    ServiceSignals signals;
    SetEventLogIdent(kServiceVrexWsName);
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (HasArgument(args, {"--help", "-h", "/?"})) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (HasArgument(args, {"--version"})) {
        std::printf("VrexWsService %s\n", CORVANO_VERSION);
        return 0;
    }
    const InstallRequest install = ParseInstallRequest(args);
    if (install.install || install.uninstall) return Install(install);

    TServiceVrexWs service;
    try {
        service.ServiceStart(args);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "VrexWsService: start failed: %s\n", e.what());
        EventLogError(kServiceVrexWsName, std::string("start failed: ") + e.what());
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
