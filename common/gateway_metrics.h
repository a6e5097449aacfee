#pragma once
// What the gateway counts for its status page and its /metrics scrape:
// registry calls (latency by service), searches completed by kind and
// outcome, attempts, the search in hand, the last failures, the VPN and the
// database. One object per process; the worker and the registry client
// update it, the status endpoint reads it.
//
// Nothing personal is kept: a search is known by its kind, its age and its
// attempt, and failure texts reach this object already cleaned of the
// search's own values (plate, names, credentials).
#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "common/metrics.h"
#include "platform/mutex.h"

namespace corvano {

class JsonObject;

class GatewayMetrics {
public:
    using Clock = std::chrono::system_clock;

    // One registry call of `service` (the service's path segment) that took `elapsed`.
    void RegistryCall(std::string_view service, std::chrono::duration<double> elapsed, bool ok);

    // The search in hand: taken by the worker, its attempts, and released at
    // the end of the worker's cycle.
    void SearchTaken(std::string kind);
    void AttemptStarted();
    void SearchReleased();
    // A search's outcome: `code` is "ok" or the error code of its Esito.
    void SearchCompleted(const std::string& kind, const std::string& code, std::string failureText);

    // A VPN connect of the worker: status 1 is up, any other the bridge's status code.
    void VpnConnect(int status);
    // The worker brought the VPN down (idle).
    void VpnDown();

    void DatabaseError() { databaseErrors_.Add(); }

    void WritePrometheus(PrometheusText& out) const;
    void WriteJson(JsonObject& out) const;

    static constexpr std::size_t kLastFailures = 10;
    static constexpr std::size_t kHistoryMinutes = 60;
    // Beyond this many distinct kind/code pairs, new codes count as "other".
    static constexpr std::size_t kMaxOutcomes = 64;
    static constexpr std::size_t kMaxFailureText = 300;

private:
    struct Service {
        Histogram latency{LatencyBuckets()};
        Counter failures;
    };
    struct Minute {
        int64_t minute = -1;  // minutes since the epoch
        uint64_t calls = 0, failures = 0;
        double sumSeconds = 0, maxSeconds = 0;
    };
    struct Failure {
        Clock::time_point time;
        std::string kind, code, text;
    };

    mutable Mutex lock_;  // never taken on a client's frame path
    std::map<std::string, std::unique_ptr<Service>, std::less<>> services_ GUARDED_BY(lock_);
    std::array<Minute, kHistoryMinutes> history_ GUARDED_BY(lock_){};
    std::map<std::pair<std::string, std::string>, uint64_t> completed_ GUARDED_BY(lock_);
    std::deque<Failure> failures_ GUARDED_BY(lock_);
    std::map<int, uint64_t> vpnConnects_ GUARDED_BY(lock_);
    int vpnState_ GUARDED_BY(lock_) = -1;  // -1 not known yet, 0 down, 1 up
    bool inHand_ GUARDED_BY(lock_) = false;
    std::string inHandKind_ GUARDED_BY(lock_);
    Clock::time_point inHandSince_ GUARDED_BY(lock_);
    int inHandAttempt_ GUARDED_BY(lock_) = 0;
    Counter attempts_;
    Counter databaseErrors_;
};

GatewayMetrics& ProcessGatewayMetrics();

}  // namespace corvano
