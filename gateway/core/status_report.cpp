#include "gateway/core/status_report.h"

#include <array>

#include "common/gateway_metrics.h"
#include "common/json_text.h"
#include "common/metrics.h"
#include "common/service_metrics.h"
#include "common/status_page.h"

namespace corvano {
namespace {

constexpr std::array<CommandName, 5> kGatewayCommands{{
    {kCmdSend, "SEND"},
    {kCmdCheck, "CHECK"},
    {kCmdGet, "GET"},
    {kCmdDelete, "DELETE"},
    {kCmdTest, "TEST"},
}};
constexpr std::string_view kProgram = "VrexWsService";

}  // namespace

std::string GatewayMetricsText(TMyServiceThread2& worker, const TcpServer& server, std::string_view version) {
    const TMyServiceThread2::QueueCounts counts = worker.Counts();
    PrometheusText out;
    out.Family("corvano_queue_length", "gauge",
               "Searches in each queue: fast and slow wait to run, output waits to be collected with GET.");
    out.Sample("corvano_queue_length", {{"queue", "fast"}}, static_cast<double>(counts.fast));
    out.Sample("corvano_queue_length", {{"queue", "slow"}}, static_cast<double>(counts.slow));
    out.Sample("corvano_queue_length", {{"queue", "output"}}, static_cast<double>(counts.output));
    ProcessGatewayMetrics().WritePrometheus(out);
    WriteServiceMetrics(out, kGatewayCommands, server.ConnectionCount(), kProgram, version);
    return out.str();
}

std::string GatewayStatusJson(TMyServiceThread2& worker, const TcpServer& server, std::string_view version) {
    const TMyServiceThread2::QueueCounts counts = worker.Counts();
    JsonObject out;
    WriteServiceStatus(out, kGatewayCommands, server.ConnectionCount(), kProgram, version);
    out.Field("queues", JsonObject()
                            .Number("fast", static_cast<long long>(counts.fast))
                            .Number("slow", static_cast<long long>(counts.slow))
                            .Number("output", static_cast<long long>(counts.output))
                            .str());
    ProcessGatewayMetrics().WriteJson(out);
    return out.str();
}

StatusEndpoint::Content GatewayStatusContent(TMyServiceThread2& worker, const TcpServer& server, std::string version) {
    return {
        [&worker, &server, version] { return GatewayMetricsText(worker, server, version); },
        [&worker, &server, version] { return GatewayStatusJson(worker, server, version); },
        StatusPage(kProgram),
    };
}

}  // namespace corvano
