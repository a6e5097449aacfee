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

#include <malloc.h>

#include "platform/service_main.h"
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
    "SIGUSR1 pauses it, SIGUSR2 continues it; SIGHUP is ignored.\n"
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
    "  /uninstall    stops and disables the service, then removes the unit\n"
    "\n"
    "Files beside the executable: Lunvek.ini (optional; section [LUNVEK], key\n"
    "ClientAmmessi: the client addresses allowed, empty for all; GiorniLog: days of\n"
    "daily logs kept, default 30; MaxConnectionsPerClient: a fixed cap on the\n"
    "connections one address may hold, default none (a fair share); ReadTimeout:\n"
    "seconds a started frame may take, default 40), the VPN bridge\n"
    "vpnCiscoCorvano_4_9.dll (or its\n"
    "variants), its configuration (vpnbridge-openconnect.conf for the openconnect\n"
    "bridge) and the daily logs.\n"
    "Environment: CORVANO_SETTINGS (installation settings file, default\n"
    "/etc/corvano/settings.ini), CORVANO_VPN_WAIT (\"total_ms,step_ms\").\n";

}  // namespace

int main(int argc, char** argv) {
    // Lunvek's own buffers are small; a large one can only be a frame no
    // client of it sends, read and refused. Kept apart in its own mapping it
    // goes back to the system when freed, instead of staying in the heap of
    // the connection's thread (the allocator otherwise raises this threshold
    // after the first such buffer is freed).
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    const ServiceProgram program{
        "Lunvek",
        CORVANO_VERSION,
        kHelp,
        kServiceLunvekName,
        kServiceLunvekDisplayName,
        kLunvekEventLogIdent,
        [] { return TServiceLunvek::ImagePath(); },
        nullptr,
    };
    return RunServiceMain<TServiceLunvek>(program, argc, argv);
}
