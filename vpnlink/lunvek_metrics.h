#pragma once
// What Lunvek counts for its status endpoint: CONNECT by result and STOP,
// beside its connection count and whether the bridge is loaded, as
// Prometheus text and as JSON. Updated without a lock.
#include <array>
#include <atomic>
#include <string>
#include <string_view>

#include "common/metrics.h"
#include "common/status_endpoint.h"
#include "platform/tcp_server.h"

namespace corvano {

struct LunvekMetrics {
    std::array<Counter, 256> connects;  // by VPN status code, 1 is up
    Counter stops;
    std::atomic<int> vpnState{-1};  // -1 not known yet, 0 down, 1 up
};

LunvekMetrics& ProcessLunvekMetrics();

// One CONNECT answered with `status`, one STOP.
void LunvekStatusConnect(int32_t status);
void LunvekStatusStop();

std::string LunvekMetricsText(const TcpServer& server, std::string_view version);
std::string LunvekStatusJson(const TcpServer& server, std::string_view version);
// The endpoint's paths; `server` must outlive it.
StatusEndpoint::Content LunvekStatusContent(const TcpServer& server, std::string version);

}  // namespace corvano
