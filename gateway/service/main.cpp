// VrexWsService: the registry-query gateway.
//
// Runs in the foreground until SIGTERM or SIGINT; SIGUSR1 pauses it, SIGUSR2
// continues it. "--help" and "--version" print and exit; every other
// argument is a switch of ServiceStart (unknown ones are ignored there).

#include "gateway/service/service_vrexws.h"
#include "platform/service_main.h"

using namespace corvano;

namespace {

#ifndef CORVANO_VERSION
// The version handed to ServiceProgram and shown by --version when the build defines none.
#define CORVANO_VERSION "unknown"
#endif

// The help text is kept by hand. The defaults and limits it states (port 1518, ten attempts, the
// first six arguments, the backup directory) match ReadGatewaySwitches, GatewaySwitches, ImagePath
// and BackupDirectory, and must be changed together with them.
constexpr const char* kHelp =
    "Usage: VrexWsService [/p:PORT] [/l:VALUE] [/t:ATTEMPTS]\n"
    "       VrexWsService /install [--unit-dir DIR] | /uninstall [--unit-dir DIR]\n"
    "       VrexWsService --help | --version\n"
    "\n"
    "The registry-query gateway. Runs in the foreground; SIGTERM or SIGINT stop it,\n"
    "SIGUSR1 pauses it, SIGUSR2 continues it, SIGHUP backs up its database into\n"
    "CartellaBackup (VrexWsService.ini, default: backup beside the executable).\n"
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
    "  /uninstall    stops and disables the service, then removes the unit\n"
    "\n"
    "Files beside the executable: VrexWsService.ini, ProxySettings.xml,\n"
    "richieste.fdb, errori.log (rotated at ErroriLogMaxKB), the daily logs (kept\n"
    "GiorniLog days, default 30), request.xml, soap_response.xml, pf.xml, backup/\n"
    "and the VPN bridge vpnCiscoCorvano_4_9.dll (or its variants).\n"
    "Environment: CORVANO_SETTINGS (installation settings file, default\n"
    "/etc/corvano/settings.ini), CORVANO_VPN_WAIT (\"total_ms,step_ms\").\n";

}  // namespace

int main(int argc, char** argv) {
    // kServiceVrexWsName fills two positions. The two lambdas put off the install-time values
    // until they are called: ImagePath gives this executable's path with " /p:1518", and
    // ServiceBeforeInstall reads "Depend" of [VREX] from VrexWsService.ini, so the ini is read
    // only at that point.
    const ServiceProgram program{
        "VrexWsService",
        CORVANO_VERSION,
        kHelp,
        kServiceVrexWsName,
        kServiceVrexWsDisplayName,
        kServiceVrexWsName,
        [] { return TServiceVrexWs::ImagePath(); },
        [] { return TServiceVrexWs::ServiceBeforeInstall(); },
    };
    // RunServiceMain drives a TServiceVrexWs from the arguments, and its return value becomes the
    // process exit status.
    return RunServiceMain<TServiceVrexWs>(program, argc, argv);
}
