/*
 * Parses "@every" expressions and checks that the next activation is the start, cut to its whole
 * second, plus the delay.
 */
#include "schedule/interval_schedule.hpp"

#include <gtest/gtest.h>

#include "schedule/expression_parser.hpp"
#include "time/civil_time.hpp"
#include "time/rfc3339.hpp"

TEST(IntervalSchedule, AddsTheDelayToTheWholeSecond) {
    struct Case {
        const char* expression;
        const char* from;
        const char* expected;
    };
    // The fraction is dropped before adding: 10:00:59.2 plus 90s is 10:02:29. A delay of 500ms
    // still moves on by a full second, so the result is later than the start.
    const Case cases[] = {
        {"@every 1m", "2021-05-10T10:00:00.7Z", "2021-05-10T10:01:00+00:00"},
        {"@every 90s", "2021-05-10T10:00:59.2Z", "2021-05-10T10:02:29+00:00"},
        {"@every 500ms", "2021-05-10T10:00:00Z", "2021-05-10T10:00:01+00:00"},
        {"TZ=UTC @every 1h", "2021-05-10T10:00:00.000000001Z", "2021-05-10T11:00:00+00:00"},
        // The longest delay: 2562047 hours, far beyond 64-bit nanoseconds since 1970.
        {"@every 2562047h", "2021-01-01T00:00:00Z", "2313-04-12T23:00:00+00:00"},
    };
    for (const Case& c : cases) {
        const auto parsed = ExpressionParser(ExpressionParser::Form::FiveField).parse(c.expression);
        ASSERT_TRUE(parsed) << c.expression;
        const Expected<Instant> from = parseRfc3339(c.from, *utcZone());
        // ASSERT, because the value is dereferenced next.
        ASSERT_TRUE(from) << c.from;
        const Instant next = (*parsed)->next(*from, *utcZone());
        EXPECT_EQ(formatRfc3339(next, *utcZone()), c.expected) << c.expression;
        // Compared on its own, so the check does not depend on how the text shows fractions.
        EXPECT_EQ(next.nanos, 0);
    }
}
