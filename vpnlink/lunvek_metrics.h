#pragma once
// What Lunvek counts for its status endpoint: CONNECT by result and STOP,
// beside its connection count and whether the bridge is loaded, as
// Prometheus text and as JSON. Updated without a lock.
#include <array>
#include <atomic>
#include <string>
#include <string_view>

#include "common/health_verdict.h"
#include "common/metrics.h"
#include "common/status_endpoint.h"
#include "platform/tcp_server.h"

namespace corvano {

struct LunvekMetrics {
    std::array<Counter, 256> connects;  // by VPN status code, 1 is up
    Counter stops;
    // The VPN as the last CONNECT or STOP left it: its status code (1 up,
    // any other refused), kStopped after a STOP, kNever before either.
    static constexpr int kNever = -1, kStopped = -2;
    std::atomic<int> vpnState{kNever};
};

LunvekMetrics& ProcessLunvekMetrics();

// One CONNECT answered with `status`, one STOP.
void LunvekStatusConnect(int32_t status);
void LunvekStatusStop();

// Lunvek's health: failing while its last CONNECT was refused.
HealthVerdict LunvekHealth();

std::string LunvekMetricsText(const TcpServer& server, std::string_view version);
std::string LunvekStatusJson(const TcpServer& server, std::string_view version);
// The endpoint's paths; `server` must outlive it.
StatusEndpoint::Content LunvekStatusContent(const TcpServer& server, std::string version);

}  // namespace corvano
