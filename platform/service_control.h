#pragma once
// Stand-in for the service control manager: the service runs in the
// foreground and is controlled by signals. SIGTERM and SIGINT stop it,
// SIGUSR1 pauses it, SIGUSR2 continues it, SIGHUP asks for a backup (a
// service without one ignores it).
#include <string>
#include <vector>

namespace corvano {

enum class ServiceEvent { Stop, Pause, Continue, Backup };

class ServiceSignals {
public:
    // Blocks the control signals in the calling thread (and so in every thread
    // started after it); call first thing in main().
    ServiceSignals();
    // Waits for the next control signal.
    ServiceEvent Wait();
};

// The system user and group the units run the services as (the package
// creates them; an installation from source creates them by hand).
inline constexpr const char* kServiceUser = "corvano";

// A systemd unit for an installed service: confined as the packaged units,
// run as kServiceUser, writing only its working directory.
struct SystemdUnit {
    std::string serviceName;   // file name without ".service"
    std::string description;
    std::string execStart;     // the command line the service starts with
    std::string dependsOn;     // a unit it requires and starts after ("" for none)
    std::string workingDirectory;  // the executable's directory ("" for none)
};

// Writes `<unitDir>/<serviceName>.service`; throws std::system_error on failure.
std::string WriteSystemdUnit(const SystemdUnit& unit, const std::string& unitDir);
// Removes it; false when there was none.
bool RemoveSystemdUnit(const std::string& serviceName, const std::string& unitDir);

// Runs "systemctl ARGS..." and gives its exit status (127 when it could not
// be run). The program is $CORVANO_SYSTEMCTL when set (tests put a recording
// stand-in there), otherwise "systemctl" from PATH. Without a running systemd
// (no /run/systemd/system) and no $CORVANO_SYSTEMCTL nothing is run and the
// result is -1.
int RunSystemctl(const std::vector<std::string>& args);

// Whether systemd reads units from `unitDir` (/etc/systemd/system and the
// other system unit directories). Installing into any other directory (a
// test's, a staging tree) calls no systemctl: a unit there is not systemd's,
// and a service of the same name that systemd runs is none of its business.
// $CORVANO_SYSTEMCTL (a test's stand-in) makes every directory count.
bool SystemdReadsUnitDir(const std::string& unitDir);
inline constexpr const char* kDefaultUnitDir = "/etc/systemd/system";

// The arguments of an installing command line: "/install" or "/uninstall"
// (any letter case, leading "/" or "-"), with "--unit-dir DIR".
struct InstallRequest {
    bool install = false;
    bool uninstall = false;
    std::string unitDir = kDefaultUnitDir;
};
InstallRequest ParseInstallRequest(const std::vector<std::string>& args);

}  // namespace corvano
