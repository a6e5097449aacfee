#pragma once
// The gateway's health verdict, drawn from what its metrics saw (registry
// calls, VPN connects, database errors) and from its queues (the oldest
// search waiting to run, results close to being dropped uncollected).
#include <chrono>

#include "common/gateway_metrics.h"
#include "common/health_verdict.h"
#include "gateway/core/my_service_thread.h"

namespace corvano {

// Registry: the last calls looked at, and how recent they must be.
inline constexpr std::size_t kHealthRegistryCalls = GatewayMetrics::kRecentCalls;
inline constexpr std::chrono::minutes kHealthRegistryWithin{60};
// Failing when the latest call failed and at least this many of those
// looked at failed, making at least half of them; degraded with any failure.
inline constexpr std::size_t kHealthRegistryFailingFrom = 3;
// Database errors: failing when the last is this recent, degraded within the hour.
inline constexpr std::chrono::minutes kHealthDatabaseFailingWithin{15};
// The oldest search waiting to run (the one in hand included).
inline constexpr std::chrono::minutes kHealthPendingDegradedAfter{15};
inline constexpr std::chrono::minutes kHealthPendingFailingAfter{60};

HealthVerdict GatewayHealth(const GatewayMetrics::Facts& facts, const TMyServiceThread2::QueueCounts& queues,
                            GatewayMetrics::Clock::time_point now);

}  // namespace corvano
