/*
 * Collects health reasons into one verdict, renders it as a one-line summary or as JSON, and
 * spells out durations. Add keeps the verdict at the worst level seen and the reasons sorted worst
 * first, so Summary and Json read them as stored.
 */
#include "common/health_verdict.h"

#include <algorithm>

#include "common/json_text.h"

namespace corvano {

std::string_view HealthWord(HealthLevel level) {
    switch (level) {
        case HealthLevel::Ok: return "ok";
        case HealthLevel::Degraded: return "degraded";
        case HealthLevel::Failing: return "failing";
    }
    return "failing";
}

void HealthVerdict::Add(HealthLevel level, std::string code, std::string text) {
    // Ok < Degraded < Failing in declaration order, so max keeps the worst, and the verdict never
    // goes back down once raised.
    level_ = std::max(level_, level);
    reasons_.push_back({level, std::move(code), std::move(text)});
    // The sort is stable, so equal levels keep their order of adding: Degraded A, Failing B,
    // Degraded C are stored as B, A, C.
    std::stable_sort(reasons_.begin(), reasons_.end(),
                     [](const HealthReason& a, const HealthReason& b) { return a.level > b.level; });
}

std::string HealthVerdict::Summary() const {
    if (reasons_.empty()) return "OK";
    std::string word(HealthWord(level_));
    word[0] = static_cast<char>(word[0] - 'a' + 'A');
    // The worst reason: the first of the highest level.
    const HealthReason* worst = &reasons_.front();
    for (const HealthReason& r : reasons_)
        if (r.level > worst->level) worst = &r;
    std::string line = word + ": " + worst->text;
    // With three reasons whose worst text is "vpn refused", this gives "Failing: vpn refused (and
    // 2 more)".
    if (reasons_.size() > 1) line += " (and " + std::to_string(reasons_.size() - 1) + " more)";
    return line;
}

std::string HealthVerdict::Json() const {
    std::string reasons = "[";
    for (const HealthReason& r : reasons_) {
        if (reasons.size() > 1) reasons += ",";
        reasons += JsonObject().Text("level", HealthWord(r.level)).Text("code", r.code).Text("text", r.text).str();
    }
    return JsonObject().Text("verdict", HealthWord(level_)).Field("reasons", reasons + "]").str();
}

std::string DurationWords(std::chrono::seconds duration) {
    const long long s = std::max<long long>(0, duration.count());
    // The units are truncated, not rounded: 7503 s gives h=2, m=5, rest=3 and reads "2h 5m"; 900 s
    // reads "15m"; a negative duration reads "0s".
    const long long d = s / 86400, h = s % 86400 / 3600, m = s % 3600 / 60, rest = s % 60;
    // The two largest units, the second left out when it is 0.
    const auto words = [](long long big, const char* bigUnit, long long small, const char* smallUnit) {
        return std::to_string(big) + bigUnit + (small ? " " + std::to_string(small) + smallUnit : "");
    };
    if (d) return words(d, "d", h, "h");
    if (h) return words(h, "h", m, "m");
    if (m) return words(m, "m", rest, "s");
    return std::to_string(rest) + "s";
}

}  // namespace corvano
