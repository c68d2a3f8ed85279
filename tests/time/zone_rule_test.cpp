/*
 * Parses POSIX rule strings and checks the offset and exact period that periodAt returns for
 * chosen instants, or the error message when the text is malformed. Expected values are literal
 * Unix seconds, not results of the calendar code, so a mistake there cannot cancel itself out.
 * Each test parses its own rules, so no state passes between them.
 */
#include "time/posix_tz_rule.hpp"

#include <gtest/gtest.h>

namespace {

// The period runs from start up to but not including end; offset is in seconds east of UTC.
struct PeriodCase {
    const char* rule;
    std::int64_t at;
    std::int32_t offset;
    std::int64_t start;
    std::int64_t end;
};

// The instants 1615705199 and 1636264800 pin the half-open bounds: one second before the change is
// still winter, while the second on which daylight time ends is winter already.
TEST(PosixTzRule, GivesOffsetAndExactPeriod) {
    const PeriodCase cases[] = {
        // New York summer 2021: 2021-03-14T07:00Z to 2021-11-07T06:00Z.
        {"EST5EDT,M3.2.0,M11.1.0", 1622505600, -14400, 1615705200, 1636264800},
        {"EST5EDT", 1622505600, -14400, 1615705200, 1636264800},
        // Winter before and after it.
        {"EST5EDT,M3.2.0,M11.1.0", 1615705199, -18000, 1604210400, 1615705200},
        {"EST5EDT,M3.2.0,M11.1.0", 1636264800, -18000, 1636264800, 1647154800},
        // Southern hemisphere, half-hour offsets (Lord Howe), summer of 2021/22.
        {"<+1030>-10:30<+11>-11,M10.1.0,M4.1.0", 1640995200, 39600, 1633188600, 1648911600},
        // Changes at midnight (Havana, Beirut).
        {"CST5CDT,M3.2.0/0,M11.1.0/1", 1622505600, -14400, 1615698000, 1636261200},
        {"EET-2EEST,M3.5.0/0,M10.5.0/0", 1622505600, 10800, 1616882400, 1635627600},
        // Negative and beyond-24-hour change times.
        {"<-02>2<-01>,M3.5.0/-1,M10.5.0/0", 1622505600, -3600, 1616893200, 1635642000},
        {"AAA0BBB-1,M3.2.0/26,M11.1.0/2", 1622505600, 3600, 1615773600, 1636246800},
        // Day counts with and without February 29 (2024 is a leap year).
        {"AAA0BBB-1,J60/0,J61/0", 1709251200, 3600, 1709251200, 1709334000},
        {"AAA0BBB-1,59/0,60/0", 1709164800, 3600, 1709164800, 1709247600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        auto rule = parsePosixTzRule(c.rule);
        ASSERT_TRUE(rule.ok()) << rule.error().message();
        const OffsetPeriod period = rule->periodAt(c.at);
        EXPECT_EQ(period.offset, c.offset);
        EXPECT_EQ(period.start, c.start);
        EXPECT_EQ(period.end, c.end);
    }
}

// Signs in the text run the other way: -5:30 lies east of UTC and gives 5 * 3600 + 30 * 60 =
// 19800.
TEST(PosixTzRule, FixedOffsetsHoldForever) {
    const struct {
        const char* rule;
        std::int32_t offset;
    } cases[] = {{"UTC0", 0}, {"<+0530>-5:30", 19800}, {"<-0330>3:30", -12600}, {"JST-9", 32400}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        auto rule = parsePosixTzRule(c.rule);
        ASSERT_TRUE(rule.ok()) << rule.error().message();
        const OffsetPeriod period = rule->periodAt(1622505600);
        EXPECT_EQ(period.offset, c.offset);
        EXPECT_EQ(period.start, std::numeric_limits<std::int64_t>::min());
        EXPECT_EQ(period.end, std::numeric_limits<std::int64_t>::max());
    }
}

TEST(PosixTzRule, DaylightTimeAllYearHasNoGapAtNewYear) {
    // Starts on January 1 at 00:00 EST and ends 25 hours after December 31 begins, which is 01:00
    // EDT on January 1. Both are 05:00Z, so each year's interval touches the next; 1609477200 is
    // that joint in 2021.
    auto rule = parsePosixTzRule("EST5EDT,0/0,J365/25");
    ASSERT_TRUE(rule.ok());
    for (const std::int64_t at : {1609459200LL, 1609477200LL, 1622505600LL, 1640995199LL}) {
        const OffsetPeriod period = rule->periodAt(at);
        EXPECT_EQ(period.offset, -14400) << at;
        EXPECT_LE(period.start, at);
        EXPECT_GT(period.end, at);
    }
}

TEST(PosixTzRule, RejectsMalformedRules) {
    const char* const cases[] = {
        "",
        "EST",
        "EST5EDT,M3.2.0",
        "EST5EDT,M13.1.0,M11.1.0",
        "EST5EDT,M3.6.0,M11.1.0",
        "EST5EDT,M3.2.7,M11.1.0",
        "EST5EDT,J0,J365",
        "EST5EDT,366,0",
        "EST5EDT,M3.2.0/168,M11.1.0",
        "<AB5",
        "<>5",
        "EST25",
        "EST5:60",
        "EST5EDT,M3.2.0,M11.1.0x",
        "ES5",
        "EST5EDT4,",
        "5EST",
    };
    for (const char* text : cases) {
        auto rule = parsePosixTzRule(text);
        ASSERT_FALSE(rule.ok()) << text;
        EXPECT_EQ(rule.error().message(), "invalid time zone rule \"" + std::string(text) + "\"");
    }
}

// The instants at 2^54 either side of zero still go through the calendar arithmetic; the int64
// extremes lie beyond its limit.
TEST(PosixTzRule, FarInstantsDoNotOverflow) {
    auto rule = parsePosixTzRule("EST5EDT,M3.2.0,M11.1.0");
    ASSERT_TRUE(rule.ok());
    for (const std::int64_t at :
         {std::numeric_limits<std::int64_t>::min(), std::int64_t{-1} << 54, std::int64_t{1} << 54,
          std::numeric_limits<std::int64_t>::max()}) {
        const OffsetPeriod period = rule->periodAt(at);
        EXPECT_LE(period.start, at);
        // Nothing exceeds the largest int64, so a period reaching it counts as open-ended.
        EXPECT_TRUE(period.end > at || period.end == std::numeric_limits<std::int64_t>::max());
    }
}

} // namespace
