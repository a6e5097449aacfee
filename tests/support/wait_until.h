#pragma once
// Waiting for a state instead of sleeping for a time: the wait ends as soon
// as the condition holds, and its limit is generous, for a loaded machine.
#include <chrono>
#include <thread>

namespace corvano::test {

// Polls `condition` every 5 ms until it holds (true) or `limit` has passed
// (false, after one last look).
template <typename Condition>
bool WaitUntil(Condition condition, std::chrono::steady_clock::duration limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condition();
}

}  // namespace corvano::test
