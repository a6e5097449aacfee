#pragma once
// The gateway's status as its endpoint serves it: the queues of the worker,
// the command port's counters and the process-wide gateway metrics, as
// Prometheus text and as JSON.
#include <string>
#include <string_view>

#include "common/status_endpoint.h"
#include "gateway/core/my_service_thread.h"
#include "platform/tcp_server.h"

namespace corvano {

std::string GatewayMetricsText(TMyServiceThread2& worker, const TcpServer& server, std::string_view version);
std::string GatewayStatusJson(TMyServiceThread2& worker, const TcpServer& server, std::string_view version);
// The three paths of the endpoint; `worker` and `server` must outlive it.
StatusEndpoint::Content GatewayStatusContent(TMyServiceThread2& worker, const TcpServer& server, std::string version);

}  // namespace corvano
