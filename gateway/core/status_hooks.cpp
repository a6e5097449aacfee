/*
 * Turns the worker's events into calls on the process-wide gateway metrics. These are a search
 * taken, completed or released, each request object made, each VPN connect and each change in the
 * registry's reachability. Kinds come from the search-kind table, and every letter no row names is
 * reported as "password", matching the letterless rows.
 */
#include "gateway/core/status_hooks.h"

#include <algorithm>
#include <charconv>
#include <string_view>
#include <vector>

#include "common/gateway_metrics.h"
#include "gateway/core/search_kinds.h"
#include "gateway/registry/service_addresses.h"

namespace corvano {

std::string SearchKindOf(const TXMLRicercaType& entry) {
    const std::string tipo = entry.TipoRicerca().tipo();
    // An empty or unnamed letter gives "password". A named letter is reported even when its row's
    // condition failed and nothing was searched.
    return SearchKindOfLetter(tipo) ? tipo : "password";
}

void StatusKnownLabels() {
    std::vector<std::string_view> services, kinds;
    for (const RegistryOperation& operation : RegistryOperations()) services.push_back(operation.segmento);
    for (const SearchKind& kind : SearchKinds())
        if (!kind.letter.empty()) kinds.push_back(kind.letter);
    kinds.push_back("password");
    ProcessGatewayMetrics().Known(services, kinds);
}

void StatusSearchTaken(const TXMLRicercaType& entry) { ProcessGatewayMetrics().SearchTaken(SearchKindOf(entry)); }

void StatusSearchCompleted(const TXMLRicercaType& entry) {
    const TXMLEsitoType esito = entry.Esito();
    std::string code = "ok";
    if (esito.stato() != "1") {
        // The failure form "<![CDATA[code - text]]>"; anything else is an
        // exception's text. Only the code is kept.
        const std::string text = esito.Text();
        constexpr std::string_view open = "<![CDATA[";
        code = "exception";
        if (text.starts_with(open)) {
            const std::string_view rest = std::string_view(text).substr(open.size());
            const std::size_t dash = rest.find(" - ");
            int value = 0;
            // Example: "<![CDATA[404 - x]]>" gives "404". "<![CDATA[12a - x]]>" stops parsing at
            // "a" before the dash and gives "exception", as does text with no " - ".
            const auto [end, ec] = std::from_chars(rest.data(), rest.data() + std::min(dash, rest.size()), value);
            if (ec == std::errc() && dash != std::string_view::npos && end == rest.data() + dash)
                code = std::to_string(value);
        }
    }
    ProcessGatewayMetrics().SearchCompleted(SearchKindOf(entry), code);
}

void StatusSearchReleased() { ProcessGatewayMetrics().SearchReleased(); }

// Counts every request object, including those of unreachable attempts that RunSearchKind does not
// count.
MakeRequestFn CountingAttempts(MakeRequestFn make) {
    return [make = std::move(make)](const TXMLRicercaType& ricerca, bool log) {
        ProcessGatewayMetrics().AttemptStarted();
        return make(ricerca, log);
    };
}

// result_ is a reference, so the result must outlive this reporter. It reports 1 on success,
// otherwise CodiceErrore.
StatusVpnConnect::~StatusVpnConnect() {
    ProcessGatewayMetrics().VpnConnect(result_.Successo ? 1 : result_.CodiceErrore);
}

void StatusVpnDown() { ProcessGatewayMetrics().VpnDown(); }

void StatusRegistryUnreachable(std::chrono::steady_clock::time_point since,
                               std::optional<std::chrono::steady_clock::time_point> retryAt) {
    const auto steadyNow = std::chrono::steady_clock::now();
    const auto wallNow = std::chrono::system_clock::now();
    const auto wall = [&](std::chrono::steady_clock::time_point t) {
        // Shifts each steady time by its distance from now: a since 30 s ago becomes the
        // wall-clock time 30 s ago.
        return wallNow + std::chrono::duration_cast<std::chrono::system_clock::duration>(t - steadyNow);
    };
    ProcessGatewayMetrics().RegistryUnreachable(wall(since), retryAt ? std::optional(wall(*retryAt)) : std::nullopt);
}

void StatusRegistryReachable() { ProcessGatewayMetrics().RegistryReachable(); }

}  // namespace corvano
