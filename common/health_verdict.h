#pragma once
// A service's health in one word, with its reasons in words: what the top of
// the status page, "/status" and `vrexctl status` say first. OK when nothing
// is wrong; degraded when something needs a look but searches go on;
// failing when they cannot. The verdict is the worst of its reasons.
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace corvano {

enum class HealthLevel { Ok, Degraded, Failing };

// "ok", "degraded", "failing".
std::string_view HealthWord(HealthLevel level);

struct HealthReason {
    HealthLevel level;
    std::string code;  // a fixed name: "registry_failing", "vpn_refused", ...
    std::string text;  // built from fixed words, codes and numbers only
};

class HealthVerdict {
public:
    void Add(HealthLevel level, std::string code, std::string text);
    HealthLevel Level() const { return level_; }
    const std::vector<HealthReason>& Reasons() const { return reasons_; }
    // {"verdict":"degraded","reasons":[{"level":"degraded","code":"...","text":"..."}]},
    // the worst reasons first.
    std::string Json() const;
    // One line for a service manager's status: "OK", or the verdict and
    // its worst reason ("Failing: registry failing: ..."), and how many
    // more reasons there are.
    std::string Summary() const;

private:
    HealthLevel level_ = HealthLevel::Ok;
    std::vector<HealthReason> reasons_;
};

// "2h 5m", "12m 3s", "15m", "45s": the two largest units.
std::string DurationWords(std::chrono::seconds duration);

}  // namespace corvano
