/*
 * Keeps the process's single GatewayMetrics, fed by the worker and the registry client and read by
 * the status endpoint. Every update and read holds lock_, except the Counters attempts_ and
 * databaseErrors_, which are added to before the lock is taken. Each registry call goes into its
 * service's histogram and failure counters, into a 60-slot ring of per-minute totals, and into a
 * deque of the last ten calls. Each completed search goes into a kind/code count map and, when it
 * failed, into a list of the last ten failures. The search-in-hand state, set by SearchTaken and
 * cleared by SearchReleased, chooses the fixed description a failure is given. WritePrometheus and
 * WriteJson render the same state for the scrape and for the status page.
 */
#include "common/gateway_metrics.h"

#include <algorithm>

#include "common/json_text.h"
#include "common/lib_vpn_corvano.h"
#include "common/log_timestamp.h"
#include "common/service_metrics.h"

namespace corvano {

// A function-local static, built on first use and shared by every caller in the process.
GatewayMetrics& ProcessGatewayMetrics() {
    static GatewayMetrics metrics;
    return metrics;
}

namespace {

// Whole minutes since the system clock's epoch. This value both names a ring slot's minute and,
// taken modulo kHistoryMinutes, picks the slot.
int64_t MinuteOf(GatewayMetrics::Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::minutes>(t.time_since_epoch()).count();
}

// The outcomes that count as failures, in the order their reason series are written. Ok is absent,
// so its slot in Service::failures is never read.
constexpr RegistryOutcome kFailureOutcomes[] = {RegistryOutcome::RegistryError, RegistryOutcome::Fault,
                                                RegistryOutcome::Transport, RegistryOutcome::Other,
                                                RegistryOutcome::ClientError};

// A refused connect reads as "down". Never connected and stopped by the idle timer both read as
// "idle".
const char* VpnStateWord(GatewayMetrics::VpnPhase phase) {
    switch (phase) {
        case GatewayMetrics::VpnPhase::Up: return "up";
        case GatewayMetrics::VpnPhase::Refused: return "down";
        case GatewayMetrics::VpnPhase::Idle:
        case GatewayMetrics::VpnPhase::NotConnected: return "idle";
    }
    return "idle";
}

}  // namespace

// Creates the service's entry on its first mention, so any name passed in adds a new set of
// series. The caller must hold lock_.
GatewayMetrics::Service& GatewayMetrics::ServiceNamed(std::string_view service) {
    auto it = services_.find(service);
    if (it == services_.end()) it = services_.emplace(std::string(service), std::make_unique<Service>()).first;
    return *it->second;
}

void GatewayMetrics::Known(std::span<const std::string_view> services, std::span<const std::string_view> kinds) {
    MutexLock guard(lock_);
    for (std::string_view service : services) ServiceNamed(service);
    // try_emplace never overwrites an existing count, so Known does not reset counts already
    // gathered. Only the "ok" pair of each kind is created ahead of time.
    for (std::string_view kind : kinds) completed_.try_emplace({std::string(kind), "ok"}, 0);
}

void GatewayMetrics::RegistryCall(std::string_view service, std::chrono::duration<double> elapsed,
                                  RegistryOutcome outcome, int code) {
    // A negative elapsed time is counted as 0 s.
    const double seconds = std::max(0.0, elapsed.count());
    const auto now = Clock::now();
    const int64_t minute = MinuteOf(now);
    const bool ok = outcome == RegistryOutcome::Ok;
    MutexLock guard(lock_);
    Service& s = ServiceNamed(service);
    s.latency.Observe(seconds);
    if (!ok) s.failures[static_cast<std::size_t>(outcome)].Add();
    // The ring slot is minute % 60, and a slot still holding an older minute is reset before
    // counting. Example: minute 1000 uses slot 40; minute 1060 maps to slot 40 too, finds minute
    // 1000 stored there, and starts from zero.
    Minute& m = history_[static_cast<std::size_t>(minute % kHistoryMinutes)];
    if (m.minute != minute) m = Minute{minute};
    ++m.calls;
    if (!ok) ++m.failures;
    m.sumSeconds += seconds;
    m.maxSeconds = std::max(m.maxSeconds, seconds);
    // Only failures keep their code; a successful call is stored with code 0.
    recentCalls_.push_back({now, outcome, ok ? 0 : code});
    if (recentCalls_.size() > kRecentCalls) recentCalls_.pop_front();
    // The outcome is remembered only while a search is in hand, for FailureDescription.
    if (inHand_) inHandLastCall_ = outcome;
}

// Clears the previous search's VPN refusal, attempt count and last call, so they cannot choose the
// description of this search's failure.
void GatewayMetrics::SearchTaken(std::string kind) {
    MutexLock guard(lock_);
    inHand_ = true;
    inHandKind_ = std::move(kind);
    inHandSince_ = Clock::now();
    inHandAttempt_ = 0;
    inHandVpnRefused_ = false;
    inHandLastCall_.reset();
}

void GatewayMetrics::AttemptStarted() {
    // The process-wide counter is added to outside the lock; only the in-hand attempt number needs
    // lock_.
    attempts_.Add();
    MutexLock guard(lock_);
    ++inHandAttempt_;
}

// Kind and start time are left as they are; with inHand_ false they are not shown.
void GatewayMetrics::SearchReleased() {
    MutexLock guard(lock_);
    inHand_ = false;
    inHandVpnRefused_ = false;
    inHandLastCall_.reset();
}

// Checks run in a fixed order: an exception first, then a refused VPN, then the last registry call
// of the search in hand. A last call that was Ok means the call succeeded but its answer held no
// result. With no call made, code "0" means a value the kind needs is missing. These facts are
// read here, so SearchCompleted must come before SearchReleased for them to count.
std::string_view GatewayMetrics::FailureDescription(const std::string& code) const {
    if (code == "exception") return "error while running the search";
    if (inHand_ && inHandVpnRefused_) return "the VPN connect was refused";
    if (inHand_ && inHandLastCall_) {
        if (*inHandLastCall_ == RegistryOutcome::Ok) return "the registry's answer held no result";
        return RegistryOutcomeDescription(*inHandLastCall_);
    }
    if (code == "0") return "no registry call made: the search lacks a value its kind needs";
    return "failed before any registry call";
}

void GatewayMetrics::SearchCompleted(const std::string& kind, const std::string& code) {
    MutexLock guard(lock_);
    auto key = std::make_pair(kind, code);
    // Once 64 distinct pairs exist, an unseen pair is counted under its kind with code "other".
    // Pairs already present keep their own count.
    if (!completed_.count(key) && completed_.size() >= kMaxOutcomes) key.second = "other";
    ++completed_[key];
    // Successful searches are counted but not listed as failures.
    if (code == "ok") return;
    // The failure keeps its real code even when its count was folded into "other". The list holds
    // the newest first, cut to kLastFailures from the old end.
    failures_.push_front(Failure{Clock::now(), kind, code, FailureDescription(code)});
    if (failures_.size() > kLastFailures) failures_.pop_back();
}

void GatewayMetrics::VpnConnect(int status) {
    MutexLock guard(lock_);
    ++vpnConnects_[status];
    vpnSince_ = Clock::now();
    // Every connect, successful or refused, moves vpnSince_. A success ends the run of consecutive
    // refusals; a refusal extends it and, when a search is in hand, marks that search so its
    // failure is described as a refused VPN.
    if (status == 1) {
        vpnPhase_ = VpnPhase::Up;
        vpnRefusedInARow_ = 0;
    } else {
        vpnPhase_ = VpnPhase::Refused;
        vpnCode_ = status;
        ++vpnRefusedInARow_;
        if (inHand_) inHandVpnRefused_ = true;
    }
}

void GatewayMetrics::VpnDown() {
    MutexLock guard(lock_);
    // Before any connect there was nothing to stop; after a refusal the VPN
    // is still the problem: only a VPN that was up becomes idle.
    if (vpnPhase_ != VpnPhase::Up) return;
    vpnPhase_ = VpnPhase::Idle;
    vpnSince_ = Clock::now();
}

void GatewayMetrics::DatabaseError() {
    databaseErrors_.Add();
    const auto now = Clock::now();
    const int64_t minute = MinuteOf(now);
    MutexLock guard(lock_);
    // The same minute-modulo-60 ring as history_, with each slot holding a minute and its error
    // count. A slot left over from an older minute is reset before counting.
    auto& m = databaseMinutes_[static_cast<std::size_t>(minute % kHistoryMinutes)];
    if (m.first != minute) m = {minute, 0};
    ++m.second;
    lastDatabaseError_ = now;
}

void GatewayMetrics::RegistryUnreachable(Clock::time_point since, std::optional<Clock::time_point> retryAt) {
    MutexLock guard(lock_);
    // A retryAt of nothing means an attempt is under way, shown as "retrying now".
    unreachableSince_ = since;
    retryAt_ = retryAt;
}

void GatewayMetrics::RegistryReachable() {
    MutexLock guard(lock_);
    unreachableSince_.reset();
    retryAt_.reset();
}

// The caller must hold lock_.
std::string GatewayMetrics::OutageText(Clock::time_point now) const {
    if (!unreachableSince_) return {};
    // The first 19 characters of LogTimestamp are kept, the date and time to the second in the
    // form the header gives.
    std::string text = "registry unreachable since " + LogTimestamp(*unreachableSince_).substr(0, 19) + ", ";
    // Rounded up, so 0.2 s left reads "retrying in 1 s" rather than 0. A retry time already
    // passed, or none at all, reads "retrying now".
    if (retryAt_ && *retryAt_ > now)
        text += "retrying in " +
                std::to_string(std::chrono::ceil<std::chrono::seconds>(*retryAt_ - now).count()) + " s";
    else
        text += "retrying now";
    return text;
}

std::string GatewayMetrics::RegistryOutageText(Clock::time_point now) const {
    MutexLock guard(lock_);
    return OutageText(now);
}

// Copies under the lock, so the health verdict is drawn without holding it.
GatewayMetrics::Facts GatewayMetrics::ReadFacts(Clock::time_point now) const {
    const int64_t nowMinute = MinuteOf(now);
    MutexLock guard(lock_);
    Facts f;
    f.recentCalls.assign(recentCalls_.begin(), recentCalls_.end());
    f.vpn = vpnPhase_;
    f.vpnCode = vpnCode_;
    f.vpnRefusedInARow = vpnRefusedInARow_;
    // Counts only slots whose minute lies in the last 60 minutes, ending with the current one, so
    // stale slots are left out. Example: at minute 1000, slots stamped 941 to 1000 count and a
    // slot still stamped 930 does not.
    for (const auto& [minute, n] : databaseMinutes_)
        if (minute > nowMinute - static_cast<int64_t>(kHistoryMinutes) && minute <= nowMinute)
            f.databaseErrorsLastHour += n;
    f.lastDatabaseError = lastDatabaseError_;
    return f;
}

void GatewayMetrics::WritePrometheus(PrometheusText& out) const {
    MutexLock guard(lock_);
    out.Family("corvano_searches_completed_total", "counter",
               "Searches completed, by kind (TipoRicerca, \"password\" for changes) and outcome code (\"ok\" or the "
               "error code of the Esito).");
    for (const auto& [key, n] : completed_)
        out.Sample("corvano_searches_completed_total", {{"kind", key.first}, {"code", key.second}},
                   static_cast<double>(n));
    out.Family("corvano_search_attempts_total", "counter", "Attempts made (one registry request object each).");
    out.Sample("corvano_search_attempts_total", static_cast<double>(attempts_.Value()));
    out.Family("corvano_search_in_progress", "gauge", "1 while the worker holds a search.");
    out.Sample("corvano_search_in_progress", inHand_ ? 1 : 0);
    out.Family("corvano_registry_call_duration_seconds", "histogram", "Registry call latency, by service.");
    for (const auto& [service, s] : services_)
        out.HistogramSamples("corvano_registry_call_duration_seconds", {{"service", service}}, s->latency.Read());
    out.Family("corvano_registry_call_failures_total", "counter",
               "Registry calls that failed, by service and reason: registry_error (its own error list), fault (a "
               "SOAP fault), transport (no connection, HTTP error status, time-out), other, client_error (a SOAP "
               "fault refusing the client's own credentials or input).");
    for (const auto& [service, s] : services_)
        for (RegistryOutcome outcome : kFailureOutcomes)
            out.Sample("corvano_registry_call_failures_total",
                       {{"service", service}, {"reason", std::string(RegistryOutcomeLabel(outcome))}},
                       static_cast<double>(s->failures[static_cast<std::size_t>(outcome)].Value()));
    out.Family("corvano_vpn_up", "gauge",
               "1 after the worker's last VPN connect succeeded, 0 after a refused connect or an idle stop, -1 "
               "before any connect.");
    // -1 before any connect, 1 while up, and 0 after a refusal or an idle stop.
    out.Sample("corvano_vpn_up", vpnPhase_ == VpnPhase::NotConnected ? -1 : vpnPhase_ == VpnPhase::Up ? 1 : 0);
    out.Family("corvano_vpn_connects_total", "counter",
               "VPN connects of the worker, by VPN status code (1 is up; 7 authentication failed, ...).");
    // Codes 0 to 10 are always written, at 0 if never seen, so their series exist from the start.
    for (int code = 0; code < kVpnCodes; ++code) {
        const auto it = vpnConnects_.find(code);
        out.Sample("corvano_vpn_connects_total", {{"code", std::to_string(code)}},
                   static_cast<double>(it == vpnConnects_.end() ? 0 : it->second));
    }
    // Codes outside 0 to 10 appear only after they have occurred.
    for (const auto& [code, n] : vpnConnects_)
        if (code < 0 || code >= kVpnCodes)
            out.Sample("corvano_vpn_connects_total", {{"code", std::to_string(code)}}, static_cast<double>(n));
    const auto now = Clock::now();
    out.Family("corvano_registry_unreachable_since_seconds", "gauge",
               "Since when (Unix time) the worker has found the registry unreachable and waits to try again; 0 while "
               "it answers.");
    out.Sample("corvano_registry_unreachable_since_seconds",
               unreachableSince_ ? static_cast<double>(UnixSeconds(*unreachableSince_)) : 0);
    out.Family("corvano_registry_retry_in_seconds", "gauge",
               "Seconds until the worker tries the unreachable registry again; 0 while it answers or an attempt runs.");
    // 0 while the registry answers, while an attempt runs (no retry time), or once the retry time
    // has passed.
    out.Sample("corvano_registry_retry_in_seconds",
               unreachableSince_ && retryAt_ && *retryAt_ > now
                   ? std::chrono::duration<double>(*retryAt_ - now).count()
                   : 0);
    out.Family("corvano_database_errors_total", "counter", "Request database errors (the lines of errori.log).");
    out.Sample("corvano_database_errors_total", static_cast<double>(databaseErrors_.Value()));
}

void GatewayMetrics::WriteJson(JsonObject& out) const {
    // The time is read before the lock, so every age and countdown below is measured from one
    // instant.
    const auto now = Clock::now();
    MutexLock guard(lock_);

    JsonObject inHand;
    if (inHand_) {
        inHand.Text("kind", inHandKind_)
            .Number("age_seconds", std::chrono::duration_cast<std::chrono::seconds>(now - inHandSince_).count())
            .Number("attempt", inHandAttempt_);
    }
    out.Field("search_in_hand", inHand_ ? inHand.str() : "null");

    std::string completed = "[";
    for (const auto& [key, n] : completed_) {
        // The zero entries created by Known are left out here, although the Prometheus output
        // shows them.
        if (n == 0) continue;
        if (completed.size() > 1) completed += ",";
        completed += JsonObject()
                         .Text("kind", key.first)
                         .Text("code", key.second)
                         .Number("count", static_cast<long long>(n))
                         .str();
    }
    out.Field("searches_completed", completed + "]");
    out.Number("attempts", static_cast<long long>(attempts_.Value()));

    std::string registry = "[";
    for (const auto& [service, s] : services_) {
        const Histogram::Snapshot h = s->latency.Read();
        // Services with no call so far are left out. avg_ms is truncated; for example, 0.5 s over
        // 4 calls gives 125.
        if (h.count == 0) continue;
        uint64_t failed = 0;
        for (RegistryOutcome outcome : kFailureOutcomes) failed += s->failures[static_cast<std::size_t>(outcome)].Value();
        if (registry.size() > 1) registry += ",";
        registry += JsonObject()
                        .Text("service", service)
                        .Number("calls", static_cast<long long>(h.count))
                        .Number("failures", static_cast<long long>(failed))
                        .Number("avg_ms", static_cast<long long>(h.sum * 1000 / static_cast<double>(h.count)))
                        .str();
    }
    out.Field("registry", registry + "]");

    // The last hour, oldest minute first; minutes without calls are left out.
    const int64_t nowMinute = MinuteOf(now);
    std::string history = "[";
    // Walks the 60 minutes ending now, oldest first. A slot stamped with a different minute is
    // stale and is skipped.
    for (int64_t minute = nowMinute - static_cast<int64_t>(kHistoryMinutes) + 1; minute <= nowMinute; ++minute) {
        const Minute& m = history_[static_cast<std::size_t>(minute % kHistoryMinutes)];
        if (m.minute != minute || m.calls == 0) continue;
        if (history.size() > 1) history += ",";
        history += JsonObject()
                       .Number("minute", minute * 60)
                       .Number("calls", static_cast<long long>(m.calls))
                       .Number("failures", static_cast<long long>(m.failures))
                       .Number("avg_ms", static_cast<long long>(m.sumSeconds * 1000 / static_cast<double>(m.calls)))
                       .Number("max_ms", static_cast<long long>(m.maxSeconds * 1000))
                       .str();
    }
    out.Field("registry_history", history + "]");

    std::string failures = "[";
    for (const Failure& f : failures_) {
        if (failures.size() > 1) failures += ",";
        failures += JsonObject()
                        .Number("time", static_cast<long long>(UnixSeconds(f.time)))
                        .Text("kind", f.kind)
                        .Text("code", f.code)
                        .Text("text", f.description)
                        .str();
    }
    out.Field("last_failures", failures + "]");

    JsonObject connects;
    // Only status codes that have occurred are listed, keyed by the code as text.
    for (const auto& [code, n] : vpnConnects_) connects.Number(std::to_string(code), static_cast<long long>(n));
    std::string detail;
    switch (vpnPhase_) {
        case VpnPhase::NotConnected: detail = "not connected since the start"; break;
        case VpnPhase::Up: detail = "connected"; break;
        case VpnPhase::Idle: detail = "stopped by the idle timer"; break;
        case VpnPhase::Refused:
            detail = "connect refused: status " + std::to_string(vpnCode_) + " " + DescrizioneStatoVpn(vpnCode_);
            break;
    }
    out.Field("vpn", JsonObject()
                         .Text("state", VpnStateWord(vpnPhase_))
                         .Text("detail", detail)
                         .Number("since", vpnSince_ ? static_cast<long long>(UnixSeconds(*vpnSince_)) : 0)
                         .Field("connects", connects.str())
                         .str());
    out.Number("database_errors", static_cast<long long>(databaseErrors_.Value()));
    // An object while the registry is unreachable, with the same countdown rounding as OutageText;
    // null while it answers.
    if (unreachableSince_) {
        out.Field("registry_unreachable",
                  JsonObject()
                      .Number("since", static_cast<long long>(UnixSeconds(*unreachableSince_)))
                      .Number("retry_in_seconds",
                              retryAt_ && *retryAt_ > now
                                  ? std::chrono::ceil<std::chrono::seconds>(*retryAt_ - now).count()
                                  : 0)
                      .Text("text", OutageText(now))
                      .str());
    } else {
        out.Field("registry_unreachable", "null");
    }
}

}  // namespace corvano
