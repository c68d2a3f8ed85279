#include "app/missed_runs.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "schedule/expression_parser.hpp"
#include "tests/support/fake_zone.hpp"
#include "time/civil_time.hpp"

namespace {

constexpr std::int64_t k_hour = 3600;
constexpr std::int64_t k_nanosPerHour = k_hour * 1'000'000'000;

// UTC seconds of a reading taken as UTC.
std::int64_t utc(int month, int day, int hour, int minute = 0) {
    return secondsFromCivil(2026, month, day, hour, minute, 0);
}

// Local time is UTC, but one hour ahead from 2026-03-29 01:00 UTC (local 01:00 to 02:00 is
// skipped) until 2026-10-25 01:00 UTC (local 01:00 to 02:00 comes twice).
const FakeZone k_zone("summer", 0, {{utc(3, 29, 1), 3600}, {utc(10, 25, 1), 0}});

} // namespace

TEST(MissedRuns, CatchesUpTheLatestActivationInTheWindowOnlyOnce) {
    struct Case {
        const char* label;
        const char* expression;
        std::optional<std::int64_t> lastHandled; // UTC seconds; nullopt: no history
        std::int64_t now;
        std::int64_t windowHours;
        std::optional<std::int64_t> expected;
    };
    const Case cases[] = {
        {"first start", "30 2 * * *", std::nullopt, utc(1, 10, 3), 24, std::nullopt},
        {"missed today", "30 2 * * *", utc(1, 9, 2, 30), utc(1, 10, 3), 24, utc(1, 10, 2, 30)},
        {"already ran", "30 2 * * *", utc(1, 10, 2, 30), utc(1, 10, 3), 24, std::nullopt},
        {"several missed: the latest", "30 2 * * *", utc(1, 5, 2, 30), utc(1, 10, 3), 72,
         utc(1, 10, 2, 30)},
        {"within the window", "30 2 * * *", utc(1, 7, 2, 30), utc(1, 10, 1), 24, utc(1, 9, 2, 30)},
        {"before the window", "30 2 * * *", utc(1, 7, 2, 30), utc(1, 10, 1), 12, std::nullopt},
        {"at the window's start", "30 2 * * *", utc(1, 7, 2, 30), utc(1, 10, 2, 30), 24,
         utc(1, 9, 2, 30)},
        {"the activation due now is the scheduler's", "30 2 * * *", utc(1, 9, 2, 30),
         utc(1, 10, 2, 30), 1, std::nullopt},
        {"clock set back before the last run", "30 2 * * *", utc(1, 10, 2, 30), utc(1, 10, 2), 24,
         std::nullopt},
        // 01:30 local does not exist on the day the clocks go forward.
        {"gap: the day before", "30 1 * * *", utc(3, 27, 1, 30), utc(3, 29, 4), 30,
         utc(3, 28, 1, 30)},
        {"gap: after the gap", "0 3 * * *", utc(3, 28, 3), utc(3, 29, 4), 24, utc(3, 29, 2)},
        // 01:30 local comes twice on the day the clocks go back, and the schedule names both: the
        // catch-up stands for the later one only.
        {"repeat: handled the first", "30 1 * * *", utc(10, 25, 0, 30), utc(10, 25, 3), 24,
         utc(10, 25, 1, 30)},
        {"repeat: missed both", "30 1 * * *", utc(10, 24, 0, 30), utc(10, 25, 3), 24,
         utc(10, 25, 1, 30)},
        {"repeat: handled both", "30 1 * * *", utc(10, 25, 1, 30), utc(10, 25, 3), 24,
         std::nullopt},
        {"every: the cadence goes on from the last run", "@every 1h", utc(1, 10, 0, 30),
         utc(1, 10, 6), 2, utc(1, 10, 5, 30)},
        {"every: not yet due", "@every 1h", utc(1, 10, 5, 30), utc(1, 10, 6), 2, std::nullopt},
        {"every: all before the window", "@every 10h", utc(1, 10, 0), utc(1, 10, 9), 2,
         std::nullopt},
    };
    const ExpressionParser parser(ExpressionParser::Form::FiveField);
    for (const Case& c : cases) {
        const auto schedule = parser.parse(c.expression);
        ASSERT_TRUE(schedule) << c.label;
        const Instant last = c.lastHandled ? Instant{*c.lastHandled, 0} : k_noActivation;
        const std::optional<Instant> got = missedActivation(
            **schedule, k_zone, last, Instant{c.now, 0}, c.windowHours * k_nanosPerHour);
        if (!c.expected) {
            EXPECT_FALSE(got.has_value()) << c.label << ": " << (got ? got->seconds : 0);
            continue;
        }
        ASSERT_TRUE(got.has_value()) << c.label;
        EXPECT_EQ(got->seconds - *c.expected, 0) << c.label;
    }
}
