#pragma once
// How long the worker waits for a registry that cannot be reached: the
// first pause is 1 s, each next one twice the last, at most 5 min, and never
// past the moment the outage reaches the longest wait allowed
// (AttesaMassimaRegistro). Once the outage has lasted that long, the search
// in hand fails with its transport error, and so does each later one at its
// first unreachable attempt, until the registry answers again. Any answer
// (a result, "not found", a fault) ends the outage. A pure clock-driven
// policy: the caller sleeps and calls.
#include <chrono>
#include <optional>

namespace corvano {

class RegistryBackoff {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr std::chrono::seconds kFirstPause{1};
    static constexpr std::chrono::seconds kLongestPause{300};
    static constexpr std::chrono::seconds kDefaultLongestWait{600};

    // `longestWait` 0: an unreachable registry is never waited for (every
    // failure is an attempt like any other).
    explicit RegistryBackoff(std::chrono::seconds longestWait = kDefaultLongestWait) : longestWait_(longestWait) {}

    void SetLongestWait(std::chrono::seconds longestWait) { longestWait_ = longestWait; }
    std::chrono::seconds LongestWait() const { return longestWait_; }

    // An attempt found the registry unreachable at `now`: the pause before
    // the next one, or nothing when the search is to fail now.
    std::optional<Clock::duration> Unreachable(Clock::time_point now);
    // The registry answered: the outage, if any, is over.
    void Answered();

    // Since when the registry has been unreachable; nothing when it answers.
    std::optional<Clock::time_point> Since() const { return since_; }

private:
    std::chrono::seconds longestWait_;
    std::optional<Clock::time_point> since_;
    Clock::duration nextPause_ = kFirstPause;
};

}  // namespace corvano
