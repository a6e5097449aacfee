#include "common/gateway_metrics.h"

#include <algorithm>

#include "common/json_text.h"
#include "common/service_metrics.h"

namespace corvano {

GatewayMetrics& ProcessGatewayMetrics() {
    static GatewayMetrics metrics;
    return metrics;
}

namespace {

int64_t MinuteOf(GatewayMetrics::Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::minutes>(t.time_since_epoch()).count();
}

}  // namespace

void GatewayMetrics::RegistryCall(std::string_view service, std::chrono::duration<double> elapsed, bool ok) {
    const double seconds = std::max(0.0, elapsed.count());
    const int64_t minute = MinuteOf(Clock::now());
    MutexLock guard(lock_);
    auto it = services_.find(service);
    if (it == services_.end()) it = services_.emplace(std::string(service), std::make_unique<Service>()).first;
    it->second->latency.Observe(seconds);
    if (!ok) it->second->failures.Add();
    Minute& m = history_[static_cast<std::size_t>(minute % kHistoryMinutes)];
    if (m.minute != minute) m = Minute{minute};
    ++m.calls;
    if (!ok) ++m.failures;
    m.sumSeconds += seconds;
    m.maxSeconds = std::max(m.maxSeconds, seconds);
}

void GatewayMetrics::SearchTaken(std::string kind) {
    MutexLock guard(lock_);
    inHand_ = true;
    inHandKind_ = std::move(kind);
    inHandSince_ = Clock::now();
    inHandAttempt_ = 0;
}

void GatewayMetrics::AttemptStarted() {
    attempts_.Add();
    MutexLock guard(lock_);
    ++inHandAttempt_;
}

void GatewayMetrics::SearchReleased() {
    MutexLock guard(lock_);
    inHand_ = false;
}

void GatewayMetrics::SearchCompleted(const std::string& kind, const std::string& code, std::string failureText) {
    MutexLock guard(lock_);
    auto key = std::make_pair(kind, code);
    if (!completed_.count(key) && completed_.size() >= kMaxOutcomes) key.second = "other";
    ++completed_[key];
    if (code == "ok") return;
    if (failureText.size() > kMaxFailureText) failureText.resize(kMaxFailureText);
    failures_.push_front(Failure{Clock::now(), kind, code, std::move(failureText)});
    if (failures_.size() > kLastFailures) failures_.pop_back();
}

void GatewayMetrics::VpnConnect(int status) {
    MutexLock guard(lock_);
    ++vpnConnects_[status];
    vpnState_ = status == 1 ? 1 : 0;
}

void GatewayMetrics::VpnDown() {
    MutexLock guard(lock_);
    vpnState_ = 0;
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
               "Registry calls that failed (SOAP fault, transport, registry error list), by service.");
    for (const auto& [service, s] : services_)
        out.Sample("corvano_registry_call_failures_total", {{"service", service}},
                   static_cast<double>(s->failures.Value()));
    out.Family("corvano_vpn_up", "gauge",
               "1 after the worker's last VPN connect succeeded, 0 after a failure or an idle stop, -1 before any.");
    out.Sample("corvano_vpn_up", vpnState_);
    out.Family("corvano_vpn_connects_total", "counter",
               "VPN connects of the worker, by VPN status code (1 is up; 7 authentication failed, ...).");
    for (const auto& [code, n] : vpnConnects_)
        out.Sample("corvano_vpn_connects_total", {{"code", std::to_string(code)}}, static_cast<double>(n));
    out.Family("corvano_database_errors_total", "counter", "Request database errors (the lines of errori.log).");
    out.Sample("corvano_database_errors_total", static_cast<double>(databaseErrors_.Value()));
}

void GatewayMetrics::WriteJson(JsonObject& out) const {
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
        if (registry.size() > 1) registry += ",";
        registry += JsonObject()
                        .Text("service", service)
                        .Number("calls", static_cast<long long>(h.count))
                        .Number("failures", static_cast<long long>(s->failures.Value()))
                        .Number("avg_ms", h.count ? static_cast<long long>(h.sum * 1000 / h.count) : 0)
                        .str();
    }
    out.Field("registry", registry + "]");

    // The last hour, oldest minute first; minutes without calls are left out.
    const int64_t nowMinute = MinuteOf(now);
    std::string history = "[";
    for (int64_t minute = nowMinute - static_cast<int64_t>(kHistoryMinutes) + 1; minute <= nowMinute; ++minute) {
        const Minute& m = history_[static_cast<std::size_t>(minute % kHistoryMinutes)];
        if (m.minute != minute || m.calls == 0) continue;
        if (history.size() > 1) history += ",";
        history += JsonObject()
                       .Number("minute", minute * 60)
                       .Number("calls", static_cast<long long>(m.calls))
                       .Number("failures", static_cast<long long>(m.failures))
                       .Number("avg_ms", static_cast<long long>(m.sumSeconds * 1000 / m.calls))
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
                        .Text("text", f.text)
                        .str();
    }
    out.Field("last_failures", failures + "]");

    JsonObject connects;
    for (const auto& [code, n] : vpnConnects_) connects.Number(std::to_string(code), static_cast<long long>(n));
    out.Field("vpn", JsonObject()
                         .Text("state", vpnState_ == 1 ? "up" : vpnState_ == 0 ? "down" : "unknown")
                         .Field("connects", connects.str())
                         .str());
    out.Number("database_errors", static_cast<long long>(databaseErrors_.Value()));
}

}  // namespace corvano
