#pragma once
// How one registry call ended, as the status views tell it: a closed set,
// each with a label for metrics and a fixed description for people. The
// texts that came with a failure (the registry's, a proxy's, libcurl's) go
// to the daily log only: they may name the people and vehicles searched.
#include <string_view>

namespace corvano {

enum class RegistryOutcome {
    Ok,
    RegistryError,  // the registry answered with its own error list
    Fault,          // the registry answered with a SOAP fault
    Transport,      // no connection, an HTTP error status, a time-out
    Other,          // anything else: an address not allowed, an answer that is not valid, ...
    ClientError,    // a SOAP fault refusing the client's own credentials or input: the
                    // registry working and saying no to that client
};

// "ok", "registry_error", "fault", "transport", "other", "client_error".
std::string_view RegistryOutcomeLabel(RegistryOutcome outcome);
// One fixed sentence per outcome.
std::string_view RegistryOutcomeDescription(RegistryOutcome outcome);
// True for the outcomes that say the registry cannot be used (all but Ok,
// RegistryError and ClientError: an error list, or a refusal of one client's
// password or input, is the registry working and saying no).
bool RegistryUnusable(RegistryOutcome outcome);

}  // namespace corvano
