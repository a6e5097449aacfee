#pragma once
// Progress reports of the parts of a service that must never wedge (the
// worker, the accept loop), read by the watchdog. A part beats as it goes
// round; before a step that may stay silent for long but is bounded (a
// registry call within its time-out, a bridge connect, a pause), it says
// until when (BoundedStep). A part is stale when it has neither beaten
// within the window nor is inside such a step: the process is then wedged,
// and the watchdog stops telling the service manager it is alive.
#include <atomic>
#include <chrono>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "platform/mutex.h"

namespace corvano {

class Liveness {
public:
    using Clock = std::chrono::steady_clock;

    class Part {
    public:
        explicit Part(std::string name) : name_(std::move(name)) {}
        const std::string& Name() const { return name_; }
        // Progress now; ends a bounded step.
        void Beat();
        // A bounded step: no beat is owed before `bound`.
        void SilentUntil(Clock::time_point bound);
        // Beaten within `window` before `now`, or inside its bounded step.
        // A part that never beat (or rests) is not looked at.
        bool Fresh(Clock::time_point now, Clock::duration window) const;
        // The part's loop has ended: not looked at until it beats again.
        void Rest();

    private:
        std::string name_;
        std::atomic<Clock::rep> lastBeat_{0};  // 0: never
        std::atomic<Clock::rep> silentUntil_{0};
    };

    // The part of that name, made on first use; it lives as long as the process.
    Part& Named(std::string_view name);
    // The names of the parts stale at `now`; empty when all are fresh.
    std::vector<std::string> Stale(Clock::time_point now, Clock::duration window) const;

    // The part the calling thread reports for, set by that thread's loop, so
    // that a bounded step deep in a call (a registry call, a bridge connect)
    // is counted for it; null on other threads.
    static Part* ThisThread();
    static void SetThisThread(Part* part);

private:
    mutable Mutex lock_;
    std::deque<Part> parts_ GUARDED_BY(lock_);
};

Liveness& ProcessLiveness();

// A bounded step of `part` (of the calling thread's part when null, and
// nothing when it has none): silent up to `bound` from now, a beat at its end.
class BoundedStep {
public:
    BoundedStep(Liveness::Part* part, Liveness::Clock::duration bound)
        : part_(part ? part : Liveness::ThisThread()) {
        if (part_) part_->SilentUntil(Liveness::Clock::now() + bound);
    }
    explicit BoundedStep(Liveness::Clock::duration bound) : BoundedStep(nullptr, bound) {}
    ~BoundedStep() {
        if (part_) part_->Beat();
    }
    BoundedStep(const BoundedStep&) = delete;
    BoundedStep& operator=(const BoundedStep&) = delete;

private:
    Liveness::Part* part_;
};

}  // namespace corvano
