#pragma once
#include <atomic>

namespace corvano {

// Maximum number of attempts of a search: set by the /t switch at start
// (default 10); plate searches lower it to 10 for every later search.
inline constexpr int kDefaultMaxAttempts = 10;
inline std::atomic<int> g_maxAttempts{kDefaultMaxAttempts};

}  // namespace corvano
