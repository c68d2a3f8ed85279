/*
 * Walks one LineLimiter through a timetable on a fake clock: each step moves the time, then
 * reports a line or flushes, and what reached the reporter in that step is compared. The steps
 * depend on their order, since a line held back in one shows up, or is counted, in a later one.
 */
#include "logging/line_limiter.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/fake_system.hpp"

namespace {

// 2026-03-02 10:00:00 UTC plus milliseconds.
Instant at(int millis) {
    return Instant{1772445600 + millis / 1000, (millis % 1000) * 1'000'000};
}

} // namespace

TEST(LineLimiter, ReportsOneLineASecondAndCountsTheOthers) {
    struct Step {
        int millis;        // when
        const char* line;  // reported, or nullptr for a flush
        const char* shown; // what reached the reporter, "" for nothing
    };
    // A flush does not wait for the second to pass: g comes out at 1900, only 300 ms after e, and
    // counts f, which it replaced.
    const Step steps[] = {
        {0, "a\n", "a\n"},
        {10, "b\n", ""},
        {999, "c\n", ""},
        {1000, "d\n", "d (2 more like it dropped)\n"},
        {1500, "e\n", ""},
        {1600, nullptr, "e\n"},
        {1700, "f\n", ""},
        {1800, "g\n", ""},
        {1900, nullptr, "g (1 more like it dropped)\n"},
        {2000, nullptr, ""},
        {3000, "h\n", "h\n"},
    };
    FakeSystem system(at(0));
    std::vector<std::string> shown;
    LineLimiter limiter(system, [&](std::string_view line) { shown.emplace_back(line); });
    for (const Step& step : steps) {
        system.passTo(at(step.millis));
        shown.clear();
        if (step.line != nullptr) {
            limiter.report(step.line);
        } else {
            limiter.flush();
        }
        const std::string got = shown.empty() ? "" : shown.front();
        EXPECT_EQ(got, step.shown) << "at " << step.millis << " ms";
        EXPECT_LE(shown.size(), 1u);
    }
}
