// VrexWsService: the registry-query gateway.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "gateway/service/service_vrexws.h"
#include "platform/event_log.h"
#include "platform/service_control.h"

using namespace corvano;

namespace {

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
