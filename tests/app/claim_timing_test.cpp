#include "app/claim_timing.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr std::int64_t k_ms = 1'000'000;

} // namespace

TEST(ClaimTiming, ThePercentileFollowsTheLatestWindow) {
    struct Case {
        const char* what;
        std::vector<std::int64_t> added; // in milliseconds, oldest first
        std::optional<std::int64_t> p99; // in milliseconds
    };
    std::vector<std::int64_t> full(128, 2);
    full[40] = 900; // one outlier in a full window is passed over
    std::vector<std::int64_t> twoSlow = full;
    twoSlow[90] = 400;
    std::vector<std::int64_t> pushedOut(200, 3);
    pushedOut[10] = 900; // older than the window
    const Case cases[] = {
        {"empty", {}, std::nullopt},
        {"one", {7}, 7},
        {"a short window keeps its highest", {5, 30, 1, 2}, 30},
        {"an outlier in a full window", full, 2},
        {"two slow ones", twoSlow, 400},
        {"older than the window", pushedOut, 3},
    };
    for (const Case& c : cases) {
        RecentDurations recent;
        for (const std::int64_t ms : c.added) {
            recent.add(ms * k_ms);
        }
        const std::optional<std::int64_t> p99 = recent.p99();
        ASSERT_EQ(p99.has_value(), c.p99.has_value()) << c.what;
        if (p99) {
            EXPECT_EQ(*p99, *c.p99 * k_ms) << c.what;
        }
    }
}

TEST(ClaimTiming, TheLeadIsThreeTimesTheSlowEndWithinItsBounds) {
    struct Case {
        std::optional<std::int64_t> p99; // ms
        std::int64_t claimAhead;         // ms
        std::int64_t lead;               // ms
    };
    const Case cases[] = {
        {std::nullopt, 2000, 2000}, // nothing timed yet: the longest
        {std::nullopt, 0, 0},
        {2, 2000, 50},  // a fast loopback claim: the least lead
        {16, 2000, 50}, // 48 ms
        {17, 2000, 51},
        {100, 2000, 300},
        {600, 2000, 1800},
        {700, 2000, 2000}, // 2.1 s: bounded by claim_ahead
        {5000, 2000, 2000},
        {100, 30, 30}, // a claim_ahead below the least lead wins
        {100, 0, 0},   // claim_ahead "0s": claims at the activation
    };
    for (const Case& c : cases) {
        const std::optional<std::int64_t> p99 =
            c.p99 ? std::optional<std::int64_t>(*c.p99 * k_ms) : std::nullopt;
        EXPECT_EQ(claimLeadNanos(p99, c.claimAhead * k_ms), c.lead * k_ms)
            << "p99 " << c.p99.value_or(-1) << " ms, claim_ahead " << c.claimAhead << " ms";
    }
}

TEST(ClaimTiming, TheAttemptLimitFollowsTheRoundTrip) {
    struct Case {
        std::optional<std::int64_t> p99; // ms
        int timeoutsInRow;
        std::int64_t limit; // ms
    };
    const Case cases[] = {
        {std::nullopt, 0, 3000}, // never answered: room for a first connection on a slow link
        {std::nullopt, 1, 6000},
        {std::nullopt, 5, 8000},
        {1, 0, 700}, // loopback or a LAN: today's fixed limit
        {233, 0, 700},
        {234, 0, 702},
        {400, 0, 1200}, // 200 ms each way
        {800, 0, 2400}, // 400 ms each way
        {800, 1, 4800},
        {800, 2, 8000}, // 9.6 s, bounded
        {1, 1, 1400},
        {1, 2, 2800},
        {1, 9, 2800}, // at most two doublings
        {4000, 0, 8000},
    };
    for (const Case& c : cases) {
        const std::optional<std::int64_t> p99 =
            c.p99 ? std::optional<std::int64_t>(*c.p99 * k_ms) : std::nullopt;
        EXPECT_EQ(attemptLimitNanos(p99, c.timeoutsInRow), c.limit * k_ms)
            << "p99 " << c.p99.value_or(-1) << " ms, " << c.timeoutsInRow << " timeouts";
    }
}
