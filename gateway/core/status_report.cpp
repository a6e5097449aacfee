/*
 * Builds the gateway's status outputs, Prometheus text and a JSON document. Each is built from a
 * fresh reading of the worker's queue counts, the process-wide gateway metrics and the common
 * service metrics. GatewayStatusContent bundles both builders with the status page into one
 * StatusEndpoint::Content, so each request recomputes its output.
 */
#include "gateway/core/status_report.h"

#include <algorithm>
#include <array>
#include <chrono>

#include "common/gateway_metrics.h"
#include "common/json_text.h"
#include "common/metrics.h"
#include "common/service_metrics.h"
#include "common/status_page.h"
#include "gateway/core/gateway_health.h"

namespace corvano {
namespace {

// Pairs each command constant with the name that the service metrics and status print for it.
constexpr std::array<CommandName, 5> kGatewayCommands{{
    {kCmdSend, "SEND"},
    {kCmdCheck, "CHECK"},
    {kCmdGet, "GET"},
    {kCmdDelete, "DELETE"},
    {kCmdTest, "TEST"},
}};
constexpr std::string_view kProgram = "VrexWsService";

// Clamped at 0, so a since later than now, as after a wall-clock change, reports no age rather
// than a negative one.
double AgeSeconds(std::chrono::system_clock::time_point since) {
    return std::max(0.0, std::chrono::duration<double>(std::chrono::system_clock::now() - since).count());
}

}  // namespace

std::string GatewayMetricsText(TMyServiceThread2& worker, const TcpServer& server, std::string_view version) {
    // Every queue sample below comes from this one returned set of counts.
    const TMyServiceThread2::QueueCounts counts = worker.CountsWithNearPurge();
    PrometheusText out;
    out.Family("corvano_queue_length", "gauge",
               "Searches in each queue: fast and slow wait to run, output waits to be collected with GET.");
    out.Sample("corvano_queue_length", {{"queue", "fast"}}, static_cast<double>(counts.fast));
    out.Sample("corvano_queue_length", {{"queue", "slow"}}, static_cast<double>(counts.slow));
    out.Sample("corvano_queue_length", {{"queue", "output"}}, static_cast<double>(counts.output));
    out.Family("corvano_pending_search_oldest_age_seconds", "gauge",
               "How long the oldest search waiting to run (the one in hand included) has been queued; 0 when none.");
    out.Sample("corvano_pending_search_oldest_age_seconds",
               counts.oldestPendingSince ? AgeSeconds(*counts.oldestPendingSince) : 0);
    out.Family("corvano_results_near_purge", "gauge",
               "Results waiting for GET that the purge of aged searches drops within a day.");
    out.Sample("corvano_results_near_purge", static_cast<double>(counts.outputNearPurge));
    ProcessGatewayMetrics().WritePrometheus(out);
    WriteServiceMetrics(out, kGatewayCommands, server.ConnectionCount(), kProgram, version);
    return out.str();
}

std::string GatewayStatusJson(TMyServiceThread2& worker, const TcpServer& server, std::string_view version) {
    const TMyServiceThread2::QueueCounts counts = worker.CountsWithNearPurge();
    const auto now = GatewayMetrics::Clock::now();
    JsonObject out;
    // The same now feeds both the facts read and the health judgement.
    out.Field("health", GatewayHealth(ProcessGatewayMetrics().ReadFacts(now), counts, now).Json());
    WriteServiceStatus(out, kGatewayCommands, server.ConnectionCount(), kProgram, version);
    // oldest_pending_seconds is passed as text: whole seconds, truncated, or null when nothing
    // waits.
    out.Field("queues", JsonObject()
                            .Number("fast", static_cast<long long>(counts.fast))
                            .Number("slow", static_cast<long long>(counts.slow))
                            .Number("output", static_cast<long long>(counts.output))
                            .Field("oldest_pending_seconds",
                                   counts.oldestPendingSince
                                       ? std::to_string(static_cast<long long>(AgeSeconds(*counts.oldestPendingSince)))
                                       : "null")
                            .Number("output_near_purge", static_cast<long long>(counts.outputNearPurge))
                            .str());
    ProcessGatewayMetrics().WriteJson(out);
    return out.str();
}

// worker and server are captured by reference and must outlive the returned content. version is
// copied, so the caller's string may go.
StatusEndpoint::Content GatewayStatusContent(TMyServiceThread2& worker, const TcpServer& server, std::string version) {
    return {
        [&worker, &server, version] { return GatewayMetricsText(worker, server, version); },
        [&worker, &server, version] { return GatewayStatusJson(worker, server, version); },
        StatusPage(kProgram),
    };
}

}  // namespace corvano
