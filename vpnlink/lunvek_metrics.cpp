/*
 * Keeps process-wide counters for the Lunvek VPN link and publishes them as Prometheus text and as
 * a JSON status document with a health verdict. LunvekStatusConnect and LunvekStatusStop update
 * the one shared LunvekMetrics, recording each CONNECT by its status code and keeping the last VPN
 * state. LunvekHealth, LunvekMetricsText and LunvekStatusJson read that state back.
 * LunvekStatusContent bundles the two renderers with a status page for a StatusEndpoint.
 */
#include "vpnlink/lunvek_metrics.h"

#include "common/json_text.h"
#include "common/lib_vpn_corvano.h"
#include "common/service_metrics.h"
#include "common/status_page.h"
#include "vpnlink/lunvek_thread.h"

namespace corvano {
namespace {

// Maps command codes to the names the shared service metrics report.
constexpr std::array<CommandName, 3> kLunvekCommands{{
    {static_cast<uint8_t>(LunvekCommand::Test), "TEST"},
    {static_cast<uint8_t>(LunvekCommand::Connect), "CONNECT"},
    {static_cast<uint8_t>(LunvekCommand::Stop), "STOP"},
}};
constexpr std::string_view kProgram = "Lunvek";
constexpr std::size_t kLunvekVpnCodes = 10;

}  // namespace

LunvekMetrics& ProcessLunvekMetrics() {
    // A function-local static, built on first use and shared by every caller.
    static LunvekMetrics metrics;
    return metrics;
}

void LunvekStatusConnect(int32_t status) {
    LunvekMetrics& m = ProcessLunvekMetrics();
    // Both the counter index and the state keep only the low byte, so they agree; status 257
    // counts under code 1 and sets state 1, and -1 uses 255 for both.
    m.connects[static_cast<uint8_t>(status)].Add();
    m.vpnState = status & 0xFF;
}

void LunvekStatusStop() {
    LunvekMetrics& m = ProcessLunvekMetrics();
    m.stops.Add();
    m.vpnState = LunvekMetrics::kStopped;  // every STOP brings the VPN down
}

HealthVerdict LunvekHealth() {
    HealthVerdict verdict;
    const int state = ProcessLunvekMetrics().vpnState;
    // Negative states and 1 add no reason; any other code, e.g. 3, marks the health Failing.
    if (state >= 0 && state != 1)
        verdict.Add(HealthLevel::Failing, "vpn_refused",
                    "VPN failing: the last CONNECT was refused with status " + std::to_string(state) + " (" +
                        DescrizioneStatoVpn(state) + ")");
    return verdict;
}

std::string LunvekMetricsText(const TcpServer& server, std::string_view version) {
    const LunvekMetrics& m = ProcessLunvekMetrics();
    PrometheusText out;
    out.Family("lunvek_vpn_connections", "gauge", "Connections asked for with CONNECT and not yet released by STOP.");
    out.Sample("lunvek_vpn_connections", CountConnections());
    out.Family("lunvek_bridge_loaded", "gauge", "1 while the VPN bridge library is loaded.");
    out.Sample("lunvek_bridge_loaded", IsVpnCiscoLoaded() ? 1 : 0);
    out.Family("lunvek_connects_total", "counter", "CONNECT commands, by the VPN status code answered (1 is up).");
    for (std::size_t code = 0; code < m.connects.size(); ++code) {
        const uint64_t n = m.connects[code].Value();
        // The bridge's status codes (0 none found, 1 up, 2 to 10) from the start, any other once seen.
        if (n || code <= kLunvekVpnCodes)
            out.Sample("lunvek_connects_total", {{"code", std::to_string(code)}}, static_cast<double>(n));
    }
    out.Family("lunvek_stops_total", "counter", "STOP commands.");
    out.Sample("lunvek_stops_total", static_cast<double>(m.stops.Value()));
    WriteServiceMetrics(out, kLunvekCommands, server.ConnectionCount(), kProgram, version);
    return out.str();
}

std::string LunvekStatusJson(const TcpServer& server, std::string_view version) {
    const LunvekMetrics& m = ProcessLunvekMetrics();
    JsonObject out;
    // Written under "health", the name PrintStatusReadably looks for to put the verdict first.
    out.Field("health", LunvekHealth().Json());
    WriteServiceStatus(out, kLunvekCommands, server.ConnectionCount(), kProgram, version);
    JsonObject connects;
    // Unlike the metrics, the JSON lists only codes with a non-zero count.
    for (std::size_t code = 0; code < m.connects.size(); ++code)
        if (const uint64_t n = m.connects[code].Value()) connects.Number(std::to_string(code), static_cast<long long>(n));
    const int state = m.vpnState;
    // The two named states are checked before 1, and any other value is described as a refusal
    // with the text from DescrizioneStatoVpn.
    std::string detail = state == LunvekMetrics::kNever     ? "not connected since the start"
                         : state == LunvekMetrics::kStopped ? "stopped by a STOP command"
                         : state == 1                       ? "connected"
                                                            : "connect refused: status " + std::to_string(state) + " " +
                                                                  DescrizioneStatoVpn(state);
    // "up" only for 1, "idle" for any negative state, and "down" otherwise.
    out.Field("vpn", JsonObject()
                         .Text("state", state == 1 ? "up" : state < 0 ? "idle" : "down")
                         .Text("detail", detail)
                         .Number("connections", CountConnections())
                         .Bool("bridge_loaded", IsVpnCiscoLoaded())
                         .Field("connects", connects.str())
                         .Number("stops", static_cast<long long>(m.stops.Value()))
                         .str());
    return out.str();
}

StatusEndpoint::Content LunvekStatusContent(const TcpServer& server, std::string version) {
    // Both lambdas hold the server by reference, so the TcpServer must outlive this Content; each
    // lambda keeps its own copy of version.
    return {
        [&server, version] { return LunvekMetricsText(server, version); },
        [&server, version] { return LunvekStatusJson(server, version); },
        StatusPage(kProgram),
    };
}

}  // namespace corvano
