/*
 * Builds the gateway's health verdict by running four judges over one set of metrics facts, the
 * queue counts and a single `now`. Each judge adds its findings to the same HealthVerdict, with a
 * level, a key and a sentence that carries the numbers behind it. The registry, VPN and database
 * judges read only the facts. The queue judge reads only the counts, which must come from
 * CountsWithNearPurge for outputNearPurge to be filled.
 */
#include "gateway/core/gateway_health.h"

#include <algorithm>

#include "common/lib_vpn_corvano.h"
#include "common/registry_outcome.h"

namespace corvano {
namespace {

using std::chrono::duration_cast;
using std::chrono::seconds;

void JudgeRegistry(HealthVerdict& verdict, const GatewayMetrics::Facts& facts, GatewayMetrics::Clock::time_point now) {
    std::vector<GatewayMetrics::Facts::Call> calls;
    // Only calls at most kHealthRegistryWithin old are looked at.
    for (const auto& call : facts.recentCalls)
        if (now - call.time <= kHealthRegistryWithin) calls.push_back(call);
    // Of those, the trailing kHealthRegistryCalls are kept by erasing from the front.
    if (calls.size() > kHealthRegistryCalls) calls.erase(calls.begin(), calls.end() - kHealthRegistryCalls);
    const auto failed = static_cast<std::size_t>(
        std::count_if(calls.begin(), calls.end(), [](const auto& c) { return RegistryUnusable(c.outcome); }));
    if (failed == 0) return;
    // Exists because failed is above zero here; it is the failing call nearest the end, and its
    // code and age go into the sentence.
    const auto last = std::find_if(calls.rbegin(), calls.rend(), [](const auto& c) { return RegistryUnusable(c.outcome); });
    // Example: of 5 calls, 3 failed and the last one failed, so 3 >= 3 and 6 >= 5 give Failing.
    // With 7 calls and the same 3 failures, 6 < 7 gives Degraded.
    const bool failing = RegistryUnusable(calls.back().outcome) && failed >= kHealthRegistryFailingFrom &&
                         failed * 2 >= calls.size();
    verdict.Add(failing ? HealthLevel::Failing : HealthLevel::Degraded, failing ? "registry_failing" : "registry_errors",
                std::string(failing ? "registry failing: " : "registry calls failing: ") + std::to_string(failed) +
                    " of the last " + std::to_string(calls.size()) + " calls failed; the last: code " +
                    std::to_string(last->code) + ", " + std::string(RegistryOutcomeDescription(last->outcome)) + ", " +
                    DurationWords(duration_cast<seconds>(now - last->time)) + " ago");
}

void JudgeVpn(HealthVerdict& verdict, const GatewayMetrics::Facts& facts) {
    if (facts.vpn != GatewayMetrics::VpnPhase::Refused) return;
    std::string text = "VPN failing: the last connect was refused with status " + std::to_string(facts.vpnCode) + " (" +
                       DescrizioneStatoVpn(facts.vpnCode) + ")";
    if (facts.vpnRefusedInARow > 1) text += ", " + std::to_string(facts.vpnRefusedInARow) + " refused in a row";
    verdict.Add(HealthLevel::Failing, "vpn_refused", text);
}

void JudgeDatabase(HealthVerdict& verdict, const GatewayMetrics::Facts& facts, GatewayMetrics::Clock::time_point now) {
    // Both a count and a time are needed; either missing means no finding.
    if (facts.databaseErrorsLastHour == 0 || !facts.lastDatabaseError) return;
    const auto age = now - *facts.lastDatabaseError;
    // A last error 10 minutes ago gives Failing; one 20 minutes ago gives Degraded.
    verdict.Add(age <= kHealthDatabaseFailingWithin ? HealthLevel::Failing : HealthLevel::Degraded, "database_errors",
                "database errors: " + std::to_string(facts.databaseErrorsLastHour) + " in the last hour, the last " +
                    DurationWords(duration_cast<seconds>(age)) + " ago (errori.log says what)");
}

void JudgeQueues(HealthVerdict& verdict, const TMyServiceThread2::QueueCounts& queues,
                 GatewayMetrics::Clock::time_point now) {
    if (queues.oldestPendingSince) {
        const auto age = now - *queues.oldestPendingSince;
        // Under 15 minutes nothing is added; from 15 minutes it is Degraded, and from 60 it is
        // Failing.
        if (age >= kHealthPendingDegradedAfter) {
            const bool failing = age >= kHealthPendingFailingAfter;
            verdict.Add(failing ? HealthLevel::Failing : HealthLevel::Degraded, "queue_stuck",
                        "the oldest pending search has waited " + DurationWords(duration_cast<seconds>(age)) +
                            " (more than " +
                            DurationWords(failing ? kHealthPendingFailingAfter : kHealthPendingDegradedAfter) + ")");
        }
    }
    if (queues.outputNearPurge > 0) {
        verdict.Add(HealthLevel::Degraded, "results_near_purge",
                    std::to_string(queues.outputNearPurge) + " of the " + std::to_string(queues.output) +
                        " results waiting uncollected are dropped within a day (request date " +
                        std::to_string((TMyServiceThread2::kPurgeAge - TMyServiceThread2::kNearPurge).count() + 1) +
                        " days ago or more)");
    }
}

}  // namespace

HealthVerdict GatewayHealth(const GatewayMetrics::Facts& facts, const TMyServiceThread2::QueueCounts& queues,
                            GatewayMetrics::Clock::time_point now) {
    HealthVerdict verdict;
    JudgeRegistry(verdict, facts, now);
    JudgeVpn(verdict, facts);
    JudgeDatabase(verdict, facts, now);
    JudgeQueues(verdict, queues, now);
    return verdict;
}

}  // namespace corvano
