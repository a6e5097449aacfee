#pragma once
// Times one registry call for the status page: from its construction to the
// end of the call's scope, by service, with how it ended: the outcome the
// call named (Ended), else an error list when the result is not a success,
// else answered; a call left by an exception counts as another failure.
#include <chrono>
#include <exception>
#include <optional>
#include <string_view>

#include "common/gateway_metrics.h"
#include "common/registry_outcome.h"
#include "gateway/registry/risultato_vrex_ws.h"

namespace corvano {

class RegistryCallTimer {
public:
    RegistryCallTimer(std::string_view service, const TRisultatoVrexWs& result)
        : service_(service), result_(result), exceptions_(std::uncaught_exceptions()) {}
    ~RegistryCallTimer() {
        RegistryOutcome outcome = RegistryOutcome::Other;
        if (std::uncaught_exceptions() == exceptions_) {
            if (result_.Successo) outcome = RegistryOutcome::Ok;
            else outcome = ended_.value_or(RegistryOutcome::RegistryError);
        }
        ProcessGatewayMetrics().RegistryCall(service_, std::chrono::steady_clock::now() - start_, outcome,
                                             result_.CodiceErrore);
    }
    RegistryCallTimer(const RegistryCallTimer&) = delete;
    RegistryCallTimer& operator=(const RegistryCallTimer&) = delete;

    // How the call failed, when it knows.
    void Ended(RegistryOutcome outcome) { ended_ = outcome; }

private:
    std::string_view service_;
    const TRisultatoVrexWs& result_;
    int exceptions_;
    std::optional<RegistryOutcome> ended_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace corvano
