#pragma once
// What the gateway counts for its status page and its /metrics scrape:
// registry calls (latency by service, how the last ones ended), searches
// completed by kind and outcome, attempts, the search in hand, the last
// failures, the VPN and the database. One object per process; the worker and
// the registry client update it, the status endpoint reads it.
//
// Nothing personal is kept and nothing a registry or a client wrote: a search
// is known by its kind, its age and its attempt, a failure by its code and a
// fixed description (the full text is in the daily log).
#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/metrics.h"
#include "common/registry_outcome.h"
#include "platform/mutex.h"

namespace corvano {

class JsonObject;

class GatewayMetrics {
public:
    using Clock = std::chrono::system_clock;

    // The label values known from the start (registry services by their path
    // segment, kinds of search): their series are there, at 0, before the
    // first call or search, so that a rate or an increase sees the first one.
    void Known(std::span<const std::string_view> services, std::span<const std::string_view> kinds);

    // One registry call of `service` (the service's path segment) that took
    // `elapsed` and ended as `outcome` with `code` (its CodiceErrore).
    void RegistryCall(std::string_view service, std::chrono::duration<double> elapsed, RegistryOutcome outcome,
                      int code = 0);

    // The search in hand: taken by the worker, its attempts, and released at
    // the end of the worker's cycle.
    void SearchTaken(std::string kind);
    void AttemptStarted();
    void SearchReleased();
    // A search's outcome: `code` is "ok", the error code of its Esito, or
    // "exception". A failure is listed with a fixed description chosen from
    // what happened to the search in hand (a refused VPN, its last registry
    // call), never with the text of its Esito.
    void SearchCompleted(const std::string& kind, const std::string& code);

    // A VPN connect of the worker: status 1 is up, any other the bridge's status code.
    void VpnConnect(int status);
    // The worker's idle timer brought the VPN down.
    void VpnDown();

    void DatabaseError();

    // The worker found the registry unreachable since `since` and tries it
    // again at `retryAt` (nothing: an attempt is under way); Reachable() once
    // it answers again.
    void RegistryUnreachable(Clock::time_point since, std::optional<Clock::time_point> retryAt);
    void RegistryReachable();
    // "registry unreachable since DD/MM/YYYY HH:MM:SS, retrying in N s"
    // ("retrying now" while the attempt runs); empty while it is reachable.
    std::string RegistryOutageText(Clock::time_point now) const;

    void WritePrometheus(PrometheusText& out) const;
    void WriteJson(JsonObject& out) const;

    // What the health verdict is drawn from.
    enum class VpnPhase {
        NotConnected,  // no connect since the start
        Up,            // the last connect succeeded (or found the VPN up)
        Refused,       // the last connect was refused
        Idle,          // up once, then stopped by the idle timer
    };
    struct Facts {
        // The most recent registry calls (at most kRecentCalls), oldest first.
        struct Call {
            Clock::time_point time;
            RegistryOutcome outcome;
            int code;
        };
        std::vector<Call> recentCalls;
        VpnPhase vpn = VpnPhase::NotConnected;
        int vpnCode = 0;                // the refused connect's status
        uint64_t vpnRefusedInARow = 0;  // refused connects since the last success
        uint64_t databaseErrorsLastHour = 0;
        std::optional<Clock::time_point> lastDatabaseError;
    };
    Facts ReadFacts(Clock::time_point now) const;

    static constexpr std::size_t kLastFailures = 10;
    static constexpr std::size_t kHistoryMinutes = 60;
    static constexpr std::size_t kRecentCalls = 10;
    // Beyond this many distinct kind/code pairs, new codes count as "other".
    static constexpr std::size_t kMaxOutcomes = 64;
    // The VPN status codes of the bridge: 0 none found, 1 up, 2 to 10 its errors.
    static constexpr int kVpnCodes = 11;

private:
    struct Service {
        Histogram latency{LatencyBuckets()};
        std::array<Counter, 6> failures;  // by RegistryOutcome; Ok unused
    };
    struct Minute {
        int64_t minute = -1;  // minutes since the epoch
        uint64_t calls = 0, failures = 0;
        double sumSeconds = 0, maxSeconds = 0;
    };
    struct Failure {
        Clock::time_point time;
        std::string kind, code;
        std::string_view description;  // a fixed text
    };

    Service& ServiceNamed(std::string_view service) REQUIRES(lock_);
    std::string_view FailureDescription(const std::string& code) const REQUIRES(lock_);

    mutable Mutex lock_;  // never taken on a client's frame path
    std::map<std::string, std::unique_ptr<Service>, std::less<>> services_ GUARDED_BY(lock_);
    std::array<Minute, kHistoryMinutes> history_ GUARDED_BY(lock_){};
    std::deque<Facts::Call> recentCalls_ GUARDED_BY(lock_);
    std::map<std::pair<std::string, std::string>, uint64_t> completed_ GUARDED_BY(lock_);
    std::deque<Failure> failures_ GUARDED_BY(lock_);
    std::map<int, uint64_t> vpnConnects_ GUARDED_BY(lock_);
    VpnPhase vpnPhase_ GUARDED_BY(lock_) = VpnPhase::NotConnected;
    int vpnCode_ GUARDED_BY(lock_) = 0;
    uint64_t vpnRefusedInARow_ GUARDED_BY(lock_) = 0;
    std::optional<Clock::time_point> vpnSince_ GUARDED_BY(lock_);
    bool inHand_ GUARDED_BY(lock_) = false;
    std::string inHandKind_ GUARDED_BY(lock_);
    Clock::time_point inHandSince_ GUARDED_BY(lock_);
    int inHandAttempt_ GUARDED_BY(lock_) = 0;
    // What happened to the search in hand: its VPN connect refused, the
    // outcome of its last registry call.
    bool inHandVpnRefused_ GUARDED_BY(lock_) = false;
    std::optional<RegistryOutcome> inHandLastCall_ GUARDED_BY(lock_);
    // Database errors per minute over the last hour, and the time of the last.
    std::array<std::pair<int64_t, uint64_t>, kHistoryMinutes> databaseMinutes_ GUARDED_BY(lock_){};
    std::optional<Clock::time_point> lastDatabaseError_ GUARDED_BY(lock_);
    std::optional<Clock::time_point> unreachableSince_ GUARDED_BY(lock_);
    std::optional<Clock::time_point> retryAt_ GUARDED_BY(lock_);
    std::string OutageText(Clock::time_point now) const REQUIRES(lock_);
    Counter attempts_;
    Counter databaseErrors_;
};

GatewayMetrics& ProcessGatewayMetrics();

}  // namespace corvano
