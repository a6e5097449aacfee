#pragma once
// Times one registry call for the status page: from its construction to the
// end of the call's scope, by service, failed when the result is not a
// success or the call leaves by an exception.
#include <chrono>
#include <exception>
#include <string_view>

#include "common/gateway_metrics.h"
#include "gateway/registry/risultato_vrex_ws.h"

namespace corvano {

class RegistryCallTimer {
public:
    RegistryCallTimer(std::string_view service, const TRisultatoVrexWs& result)
        : service_(service), result_(result), exceptions_(std::uncaught_exceptions()) {}
    ~RegistryCallTimer() {
        const bool ok = result_.Successo && std::uncaught_exceptions() == exceptions_;
        ProcessGatewayMetrics().RegistryCall(service_, std::chrono::steady_clock::now() - start_, ok);
    }
    RegistryCallTimer(const RegistryCallTimer&) = delete;
    RegistryCallTimer& operator=(const RegistryCallTimer&) = delete;

private:
    std::string_view service_;
    const TRisultatoVrexWs& result_;
    int exceptions_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace corvano
