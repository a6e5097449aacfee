#pragma once
// The worker's reports to the status page: which search it holds, its
// attempts, its outcome and the VPN connects. Each is one call placed in the
// worker's own code. The page learns a search's kind, age, attempt and
// outcome code, never its values nor the text of its outcome.
#include <chrono>
#include <optional>
#include <string>

#include "gateway/documents/ricerche_binding.h"
#include "gateway/registry/risultato_vrex_ws.h"
#include "gateway/registry/search_operations.h"

namespace corvano {

// The kind of a search as the page shows it: TipoRicerca's code ("T", "F",
// ...) or "password" for a password change.
std::string SearchKindOf(const TXMLRicercaType& entry);

// The registry services and kinds of search, counted at 0 from the start.
void StatusKnownLabels();

void StatusSearchTaken(const TXMLRicercaType& entry);
void StatusSearchCompleted(const TXMLRicercaType& entry);
void StatusSearchReleased();

// Wraps the maker of request objects so that each one made counts as an attempt.
MakeRequestFn CountingAttempts(MakeRequestFn make);

// Reports the VPN connect whose result `result` holds when it goes out of scope.
class StatusVpnConnect {
public:
    explicit StatusVpnConnect(const TRisultatoVrexWs& result) : result_(result) {}
    ~StatusVpnConnect();
    StatusVpnConnect(const StatusVpnConnect&) = delete;
    StatusVpnConnect& operator=(const StatusVpnConnect&) = delete;

private:
    const TRisultatoVrexWs& result_;
};

// The idle timer brought the VPN down.
void StatusVpnDown();

// The registry has been unreachable since `since`; the worker tries it again
// at `retryAt` (nothing: now). Steady-clock times, shown as wall-clock ones.
void StatusRegistryUnreachable(std::chrono::steady_clock::time_point since,
                               std::optional<std::chrono::steady_clock::time_point> retryAt);
void StatusRegistryReachable();

}  // namespace corvano
