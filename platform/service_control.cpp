/*
 * Controls a foreground service through signals and systemd. ServiceSignals blocks the control
 * signals so that Wait can take them with sigwait and map them to ServiceEvent values. Its
 * constructor must run before other threads start, so that they inherit the blocked mask.
 * WriteSystemdUnit and RemoveSystemdUnit manage a unit file, and RunSystemctl spawns systemctl and
 * waits for it. SystemdReadsUnitDir decides whether a directory is systemd's, and
 * ParseInstallRequest reads the install switches.
 */
#include "platform/service_control.h"

#include <spawn.h>
#include <unistd.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace corvano {
namespace {

// The constructor and Wait must use this same set.
sigset_t ControlSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGUSR1);
    sigaddset(&set, SIGUSR2);
    sigaddset(&set, SIGHUP);
    return set;
}

// What systemd takes away from the service, as in the packaged units
// (packaging/systemd): no capability, no way to gain one, a read-only system
// but for ReadWritePaths, no home directories, devices, other processes,
// kernel settings or namespaces, and only the system calls of a service.
constexpr const char* kConfinement =
    "UMask=0027\n"
    "ProtectSystem=strict\n"
    "ProtectHome=yes\n"
    "PrivateTmp=yes\n"
    "PrivateDevices=yes\n"
    "DevicePolicy=closed\n"
    "NoNewPrivileges=yes\n"
    "CapabilityBoundingSet=\n"
    "AmbientCapabilities=\n"
    "ProtectKernelTunables=yes\n"
    "ProtectKernelModules=yes\n"
    "ProtectKernelLogs=yes\n"
    "ProtectControlGroups=yes\n"
    "ProtectClock=yes\n"
    "ProtectHostname=yes\n"
    "ProtectProc=invisible\n"
    "RestrictAddressFamilies=AF_INET AF_INET6 AF_UNIX\n"
    "RestrictNamespaces=yes\n"
    "RestrictRealtime=yes\n"
    "RestrictSUIDSGID=yes\n"
    "LockPersonality=yes\n"
    "MemoryDenyWriteExecute=yes\n"
    "SystemCallFilter=@system-service\n"
    "SystemCallErrorNumber=EPERM\n"
    "SystemCallArchitectures=native\n";

// Lowers ASCII only: bytes outside A-Z, non-ASCII included, stay as they are.
std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

}  // namespace

ServiceSignals::ServiceSignals() {
    const sigset_t set = ControlSignals();
    // Masked here and inherited by threads created afterwards, so these signals stay pending for
    // sigwait instead of taking their default action.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // A peer closing its socket must not end the process.
    std::signal(SIGPIPE, SIG_IGN);
}

ServiceEvent ServiceSignals::Wait() {
    const sigset_t set = ControlSignals();
    for (;;) {
        int sig = 0;
        // A failed sigwait is simply retried.
        if (sigwait(&set, &sig) != 0) continue;
        if (sig == SIGUSR1) return ServiceEvent::Pause;
        if (sig == SIGUSR2) return ServiceEvent::Continue;
        if (sig == SIGHUP) return ServiceEvent::Backup;
        // SIGTERM and SIGINT, the only other signals in the set, both stop.
        return ServiceEvent::Stop;
    }
}

std::string WriteSystemdUnit(const SystemdUnit& unit, const std::string& unitDir) {
    const auto path = std::filesystem::path(unitDir) / (unit.serviceName + ".service");
    // Truncates an existing unit of the same name.
    std::ofstream out(path, std::ios::trunc);
    if (!out) throw std::system_error(errno, std::generic_category(), "cannot write " + path.string());
    out << "[Unit]\n"
        << "Description=" << unit.description << "\n"
        << "After=network-online.target\n"
        << "Wants=network-online.target\n";
    // Requires together with After makes systemd start the dependency along with this unit, and
    // before it.
    if (!unit.dependsOn.empty())
        out << "Requires=" << unit.dependsOn << ".service\n"
            << "After=" << unit.dependsOn << ".service\n";
    // Type=notify with WatchdogSec=60 means the service must report readiness and then keep
    // notifying within 60 s; otherwise systemd treats it as failed, and Restart=on-failure
    // restarts it.
    out << "\n[Service]\n"
        << "Type=notify\n"
        << "NotifyAccess=main\n"
        << "WatchdogSec=60\n"
        << "TimeoutStartSec=300\n"
        << "ExecStart=" << unit.execStart << "\n";
    if (!unit.workingDirectory.empty()) out << "WorkingDirectory=" << unit.workingDirectory << "\n";
    // The same optional environment file, stop time and confinement as the
    // packaged units; the service may write only its own directory.
    out << "EnvironmentFile=-/etc/corvano/environment\n"
        << "Restart=on-failure\n"
        << "KillSignal=SIGTERM\n"
        << "TimeoutStopSec=60\n"
        << "User=" << kServiceUser << "\n"
        << "Group=" << kServiceUser << "\n";
    // Only the working directory is made writable; an empty one adds no ReadWritePaths line.
    if (!unit.workingDirectory.empty()) out << "ReadWritePaths=" << unit.workingDirectory << "\n";
    out << kConfinement
        << "\n[Install]\n"
        << "WantedBy=multi-user.target\n";
    out.close();
    // close flushes the buffer, so a write error may only show here.
    if (!out) throw std::system_error(errno, std::generic_category(), "cannot write " + path.string());
    return path.string();
}

bool RemoveSystemdUnit(const std::string& serviceName, const std::string& unitDir) {
    std::error_code ec;
    // The error_code form does not throw: a missing file or a failed removal both give false.
    return std::filesystem::remove(std::filesystem::path(unitDir) / (serviceName + ".service"), ec);
}

int RunSystemctl(const std::vector<std::string>& args) {
    const char* configured = std::getenv("CORVANO_SYSTEMCTL");
    std::error_code ec;
    // With no configured program and no /run/systemd/system, systemd counts as not running: the
    // result is -1 and nothing is spawned.
    if ((configured == nullptr || *configured == '\0') && !std::filesystem::exists("/run/systemd/system", ec))
        return -1;
    // An empty CORVANO_SYSTEMCTL counts as unset.
    std::vector<std::string> words{configured != nullptr && *configured != '\0' ? configured : "systemctl"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into words, which must stay alive until the spawn is done.
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp searches PATH for the name; any spawn failure gives 127.
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return 127;
    int status = 0;
    // waitpid is retried when a signal interrupts it; any other failure gives 127.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return 127;
    }
    // A child that ended by a signal, not by exiting, gives 128.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

bool SystemdReadsUnitDir(const std::string& unitDir) {
    const char* configured = std::getenv("CORVANO_SYSTEMCTL");
    if (configured != nullptr && *configured != '\0') return true;
    std::error_code ec;
    // weakly_canonical resolves symlinks and dot segments, so a symlink to a system unit directory
    // still matches.
    const auto dir = std::filesystem::weakly_canonical(unitDir, ec);
    for (const char* known : {"/etc/systemd/system", "/run/systemd/system", "/lib/systemd/system",
                              "/usr/lib/systemd/system", "/usr/local/lib/systemd/system"})
        if (!ec && dir == std::filesystem::weakly_canonical(known, ec)) return true;
    return false;
}

InstallRequest ParseInstallRequest(const std::vector<std::string>& args) {
    InstallRequest request;
    for (std::size_t i = 0; i < args.size(); ++i) {
        // Only the switch is lowered, for matching. The --unit-dir value is taken from args as
        // given.
        const std::string a = Lower(args[i]);
        // install and uninstall are separate flags, so both may be set.
        if (a == "/install" || a == "-install" || a == "--install") request.install = true;
        if (a == "/uninstall" || a == "-uninstall" || a == "--uninstall") request.uninstall = true;
        // A trailing --unit-dir with no value is ignored and the default stays. The value is
        // skipped so that it is not read as a switch.
        if (a == "--unit-dir" && i + 1 < args.size()) request.unitDir = args[++i];
    }
    return request;
}

}  // namespace corvano
