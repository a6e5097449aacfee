/*
 * Tracks one outage: the first unreachable call records its start, later calls double the pause up
 * to kLongestPause, and Answered clears both.
 */
#include "gateway/core/registry_backoff.h"

#include <algorithm>

namespace corvano {

std::optional<RegistryBackoff::Clock::duration> RegistryBackoff::Unreachable(Clock::time_point now) {
    if (!since_) {
        since_ = now;
        nextPause_ = kFirstPause;
    }
    if (longestWait_.count() <= 0) return std::nullopt;
    const Clock::time_point deadline = *since_ + longestWait_;
    if (now >= deadline) return std::nullopt;
    // Clipped to the deadline: 3 s left with 8 s due gives a 3 s pause.
    const Clock::duration pause = std::min(nextPause_, deadline - now);
    nextPause_ = std::min<Clock::duration>(nextPause_ * 2, kLongestPause);
    return pause;
}

void RegistryBackoff::Answered() {
    since_.reset();
    nextPause_ = kFirstPause;
}

}  // namespace corvano
