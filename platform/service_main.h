#pragma once
// The program entry of a service: "--help" and "--version", "/install" and
// "/uninstall" (a systemd unit), otherwise start, serve until SIGTERM or
// SIGINT (SIGUSR1 pause, SIGUSR2 continue, both only reported; SIGHUP a
// backup), and stop.
#include <cstdio>
#include <exception>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/event_log.h"
#include "platform/service_control.h"
#include "platform/service_notifier.h"

namespace corvano {

struct ServiceProgram {
    const char* program;        // the executable's name, for messages
    const char* version;
    const char* help;           // the --help text
    const char* serviceName;    // the unit's name ("ServiceVrexWs")
    const char* displayName;    // its description
    const char* eventLogIdent;  // syslog identifier
    std::function<std::string()> imagePath;  // the command line the installed unit starts
    std::function<std::string()> dependsOn;  // a unit it requires ("" for none)
};

// True when one of `names` is among the arguments.
inline bool HasArgument(const std::vector<std::string>& args, std::initializer_list<const char*> names) {
    for (const std::string& a : args)
        for (const char* n : names)
            if (a == n) return true;
    return false;
}

// Writes or removes the unit as the command line asks; the exit code.
int InstallService(const ServiceProgram& program, const InstallRequest& request);

// `Service` has ServiceStart(args) (throws when it cannot start),
// ServiceStop(), ServicePause(), ServiceContinue(), and may have
// ServiceBackup() (SIGHUP).
template <typename Service>
int RunServiceMain(const ServiceProgram& program, int argc, char** argv) {
    ServiceSignals signals;
    SetEventLogIdent(program.eventLogIdent);
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (HasArgument(args, {"--help", "-h", "/?"})) {
        std::fputs(program.help, stdout);
        return 0;
    }
    if (HasArgument(args, {"--version"})) {
        std::printf("%s %s\n", program.program, program.version);
        return 0;
    }
    const InstallRequest install = ParseInstallRequest(args);
    if (install.install || install.uninstall) return InstallService(program, install);

    Service service;
    try {
        service.ServiceStart(args);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: start failed: %s\n", program.program, e.what());
        EventLogError(program.eventLogIdent, std::string("start failed: ") + e.what());
        return 1;
    }
    // The service manager hears once the service serves (its port bound, its
    // queues loaded), its status line as it changes, and the watchdog's beat.
    ServiceNotifier notifier([&service]() -> std::string {
        if constexpr (requires { service.StatusLine(); }) return service.StatusLine();
        return std::string();
    });
    notifier.Ready();
    for (;;) {
        const ServiceEvent event = signals.Wait();
        if (event == ServiceEvent::Pause) {
            service.ServicePause();
        } else if (event == ServiceEvent::Continue) {
            service.ServiceContinue();
        } else if (event == ServiceEvent::Backup) {
            if constexpr (requires { service.ServiceBackup(); }) service.ServiceBackup();
        } else {
            break;
        }
    }
    notifier.Stop();
    service.ServiceStop();
    return 0;
}

}  // namespace corvano
