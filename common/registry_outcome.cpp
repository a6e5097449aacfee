/*
 * Maps each RegistryOutcome to a fixed metrics label and a fixed sentence, and decides which
 * outcomes mark the registry as unusable.
 */
#include "common/registry_outcome.h"

namespace corvano {

std::string_view RegistryOutcomeLabel(RegistryOutcome outcome) {
    // Every enumerator has a case. The return after the switch covers only a value outside the
    // enumeration, which falls back to the Other label.
    switch (outcome) {
        case RegistryOutcome::Ok: return "ok";
        case RegistryOutcome::RegistryError: return "registry_error";
        case RegistryOutcome::Fault: return "fault";
        case RegistryOutcome::Transport: return "transport";
        case RegistryOutcome::Other: return "other";
        case RegistryOutcome::ClientError: return "client_error";
    }
    return "other";
}

// The fallback after this switch, like the label's, serves a value outside the enumeration with a
// generic failure sentence.
std::string_view RegistryOutcomeDescription(RegistryOutcome outcome) {
    switch (outcome) {
        case RegistryOutcome::Ok: return "answered";
        case RegistryOutcome::RegistryError: return "the registry answered with an error of its own";
        case RegistryOutcome::Fault: return "the registry answered with a SOAP fault";
        case RegistryOutcome::Transport: return "transport failure: no connection, an HTTP error status or a time-out";
        case RegistryOutcome::Other:
            return "failure during the call: an address not allowed, an answer that is not valid, or the like";
        case RegistryOutcome::ClientError:
            return "the registry refused the client's own credentials or input (a SOAP fault of the client)";
    }
    return "failure during the call";
}

// Written as a list of exclusions, so Fault, Transport, Other and any value outside the
// enumeration count as unusable.
bool RegistryUnusable(RegistryOutcome outcome) {
    return outcome != RegistryOutcome::Ok && outcome != RegistryOutcome::RegistryError &&
           outcome != RegistryOutcome::ClientError;
}

}  // namespace corvano
