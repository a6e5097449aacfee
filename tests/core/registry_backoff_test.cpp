// The wait for an unreachable registry: pauses of 1 s doubling up to 5 min,
// never past the longest wait, none at all with a longest wait of 0, and a
// fresh start after any answer.
#include <gtest/gtest.h>

#include "gateway/core/registry_backoff.h"

namespace corvano {
namespace {

using namespace std::chrono_literals;
using Clock = RegistryBackoff::Clock;

// The pauses until the search is to fail, each taken in full.
std::vector<long long> Pauses(RegistryBackoff& backoff, Clock::time_point start) {
    std::vector<long long> pauses;
    Clock::time_point now = start;
    while (const auto pause = backoff.Unreachable(now)) {
        pauses.push_back(std::chrono::duration_cast<std::chrono::seconds>(*pause).count());
        now += *pause;
        if (pauses.size() > 100) break;
    }
    return pauses;
}

TEST(RegistryBackoff, PausesDoubleUpToFiveMinutesAndEndAtTheLongestWait) {
    struct Row {
        long long longestWait;
        std::vector<long long> pauses;
    };
    const Row rows[] = {
        {600, {1, 2, 4, 8, 16, 32, 64, 128, 256, 89}},  // 511 s, then the rest up to 600
        {3600, {1, 2, 4, 8, 16, 32, 64, 128, 256, 300, 300, 300, 300, 300, 300, 300, 300, 300, 300, 89}},
        {3, {1, 2}},
        {1, {1}},
        {0, {}},
    };
    for (const Row& row : rows) {
        RegistryBackoff backoff{std::chrono::seconds(row.longestWait)};
        EXPECT_EQ(Pauses(backoff, Clock::time_point(1000s)), row.pauses) << row.longestWait;
    }
}

TEST(RegistryBackoff, AnAnswerEndsTheOutageAndTheNextOneStartsAfresh) {
    RegistryBackoff backoff{600s};
    const Clock::time_point t0(1000s);
    ASSERT_EQ(backoff.Unreachable(t0), std::optional<Clock::duration>(1s));
    ASSERT_EQ(backoff.Unreachable(t0 + 1s), std::optional<Clock::duration>(2s));
    EXPECT_EQ(backoff.Since(), std::optional<Clock::time_point>(t0));
    backoff.Answered();
    EXPECT_FALSE(backoff.Since());
    EXPECT_EQ(backoff.Unreachable(t0 + 10min), std::optional<Clock::duration>(1s));
    EXPECT_EQ(backoff.Since(), std::optional<Clock::time_point>(t0 + 10min));

    // An outage past the longest wait fails every later search at once, also
    // when asked again much later, until an answer comes.
    EXPECT_FALSE(backoff.Unreachable(t0 + 10min + 600s));
    EXPECT_FALSE(backoff.Unreachable(t0 + 2h));
    backoff.Answered();
    EXPECT_TRUE(backoff.Unreachable(t0 + 3h));
}

}  // namespace
}  // namespace corvano
