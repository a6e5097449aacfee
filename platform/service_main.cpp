/*
 * Installs or removes a program's systemd unit as the parsed InstallRequest asks; when both are
 * asked, uninstall wins. systemctl runs only when SystemdReadsUnitDir accepts the directory.
 * Otherwise the lambda gives -1, and only the unit file is written or removed. An exception from
 * writing the unit is printed and gives exit status 1.
 */
#include "platform/service_main.h"

#include <pwd.h>

#include <cstdio>
#include <filesystem>

#include "platform/executable_dir.h"

namespace corvano {

int InstallService(const ServiceProgram& program, const InstallRequest& request) {
    try {
        const std::string unitName = std::string(program.serviceName) + ".service";
        const bool systemd = SystemdReadsUnitDir(request.unitDir);
        // A -1 here is never greater than 0, so a skipped or impossible systemctl prints no stop
        // failure.
        const auto systemctl = [systemd](const std::vector<std::string>& args) {
            return systemd ? RunSystemctl(args) : -1;
        };
        if (request.uninstall) {
            const bool present = std::filesystem::exists(std::filesystem::path(request.unitDir) / unitName);
            // A running service is stopped and disabled before its unit goes,
            // so that systemd is not left with a service it has no unit for.
            if (present && systemctl({"stop", unitName}) > 0)
                std::fprintf(stderr, "%s: systemctl stop %s failed\n", program.program, unitName.c_str());
            // The result of disable is not checked; the removal goes on either way.
            if (present) systemctl({"disable", unitName});
            const bool removed = RemoveSystemdUnit(program.serviceName, request.unitDir);
            // daemon-reload runs only when a file was actually removed.
            if (removed) systemctl({"daemon-reload"});
            std::printf("%s %s\n", program.serviceName, removed ? "removed" : "was not installed");
            return 0;
        }
        const std::string path = WriteSystemdUnit(
            SystemdUnit{program.serviceName, program.displayName, program.imagePath(),
                        program.dependsOn ? program.dependsOn() : std::string(), ExecutableDir().string()},
            request.unitDir);
        systemctl({"daemon-reload"});
        std::printf("%s installed: %s\n", program.serviceName, path.c_str());
        // A missing service user only draws a warning; the install still returns 0.
        if (::getpwnam(kServiceUser) == nullptr)
            std::fprintf(stderr,
                         "%s: the unit runs the service as the user %s, which does not exist; create it with\n"
                         "  adduser --system --group --no-create-home --home /nonexistent --shell /usr/sbin/nologin %s\n"
                         "and let it write %s (README, A2)\n",
                         program.program, kServiceUser, kServiceUser, ExecutableDir().c_str());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", program.program, e.what());
        return 1;
    }
}

}  // namespace corvano
