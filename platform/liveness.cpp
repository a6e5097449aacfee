/*
 * Keeps each part's last beat and the end of its bounded step as steady-clock ticks in atomics.
 * The part's own thread writes them without a lock while the watchdog reads them in Stale. The
 * mutex guards only the list of parts; a deque keeps references returned by Named valid as parts
 * are added. A thread-local pointer ties a thread to its part for BoundedStep.
 */
#include "platform/liveness.h"

namespace corvano {

void Liveness::Part::Beat() {
    lastBeat_ = Clock::now().time_since_epoch().count();
    silentUntil_ = 0;
}

void Liveness::Part::SilentUntil(Clock::time_point bound) {
    // A bounded step taken before any beat starts the clock. Otherwise the part would count as
    // never beaten, and nothing would be owed once the bound passed.
    if (lastBeat_.load() == 0) lastBeat_ = Clock::now().time_since_epoch().count();
    silentUntil_ = bound.time_since_epoch().count();
}

bool Liveness::Part::Fresh(Clock::time_point now, Clock::duration window) const {
    const Clock::rep last = lastBeat_.load();
    // A part that never beat, or rests, always counts as fresh.
    if (last == 0) return true;
    if (now.time_since_epoch().count() <= silentUntil_.load()) return true;
    // E.g. a last beat 40 s ago, a 30 s window and no step in force: stale.
    return now - Clock::time_point(Clock::duration(last)) <= window;
}

void Liveness::Part::Rest() {
    lastBeat_ = 0;
    silentUntil_ = 0;
}

namespace {
thread_local Liveness::Part* t_part = nullptr;
}  // namespace

Liveness::Part* Liveness::ThisThread() { return t_part; }
void Liveness::SetThisThread(Part* part) { t_part = part; }

Liveness::Part& Liveness::Named(std::string_view name) {
    MutexLock guard(lock_);
    for (Part& part : parts_)
        if (part.Name() == name) return part;
    return parts_.emplace_back(std::string(name));
}

std::vector<std::string> Liveness::Stale(Clock::time_point now, Clock::duration window) const {
    MutexLock guard(lock_);
    std::vector<std::string> stale;
    for (const Part& part : parts_)
        if (!part.Fresh(now, window)) stale.push_back(part.Name());
    return stale;
}

Liveness& ProcessLiveness() {
    static Liveness liveness;
    return liveness;
}

}  // namespace corvano
