#pragma once
// What a stop promises, for the tests that hold the programs to it: the
// process ends within 5 s of SIGTERM, whatever it was doing (a registry call,
// a wait for the VPN, a connection that never finishes). It is measured from
// the signal to the process's exit. A process built with a sanitizer runs
// several times slower, so there the bound is scaled by kSanitizerSlowdown.
#include <chrono>

namespace corvano::test {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr int kSanitizerSlowdown = 3;
#else
inline constexpr int kSanitizerSlowdown = 1;
#endif

inline constexpr std::chrono::seconds kStopPromise{5};
// The bound a test asserts: the promise, scaled under a sanitizer.
inline constexpr std::chrono::seconds kStopBound = kStopPromise * kSanitizerSlowdown;
// How long a test waits for an exit before it gives up on the figure: well
// past the bound, so that a late stop is measured and reported, not cut off.
inline constexpr std::chrono::seconds kStopWaitLimit{120};

}  // namespace corvano::test
