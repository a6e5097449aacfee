#include "platform/service_main.h"

namespace corvano {

int InstallService(const ServiceProgram& program, const InstallRequest& request) {
    try {
        if (request.uninstall) {
            const bool removed = RemoveSystemdUnit(program.serviceName, request.unitDir);
            std::printf("%s %s\n", program.serviceName, removed ? "removed" : "was not installed");
            return 0;
        }
        const std::string path = WriteSystemdUnit(
            SystemdUnit{program.serviceName, program.displayName, program.imagePath(),
                        program.dependsOn ? program.dependsOn() : std::string()},
            request.unitDir);
        std::printf("%s installed: %s\n", program.serviceName, path.c_str());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", program.program, e.what());
        return 1;
    }
}

}  // namespace corvano
