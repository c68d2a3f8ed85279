/*
 * Checks the conversions between dates, day numbers and seconds in two ways: a long walk that
 * counts the days by itself and compares at each step, and fixed values. The walk takes its first
 * number from daysFromCivil, so a shift shared by both directions would pass there; the fixed
 * values tie day 0 to 1970-01-01. The last test covers the split of seconds, down to the ends of
 * the 64-bit range.
 */
#include "time/calendar.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace {

// Every day from 1599-12-25 to 2401-01-05 against a walk through the calendar one day at a time,
// and every day of some years far before and after, where the eras and signs change.
TEST(Calendar, DayNumbersFollowAWalkThroughTheCalendar) {
    for (const std::int64_t startYear :
         {std::int64_t{-800}, std::int64_t{1599}, std::int64_t{99998}}) {
        CivilDate walk{startYear, 12, 25};
        std::int64_t days = daysFromCivil(walk.year, walk.month, walk.day);
        int weekday = weekdayFromDays(days);
        const std::int64_t endYear = startYear == 1599 ? 2401 : startYear + 5;
        // The walk stops on reaching 1 January of endYear, so the last day compared is 31 December
        // of the year before.
        while (walk.year < endYear) {
            const CivilDate date = civilFromDays(days);
            ASSERT_EQ(date.year, walk.year) << days;
            ASSERT_EQ(date.month, walk.month) << days;
            ASSERT_EQ(date.day, walk.day) << days;
            ASSERT_EQ(daysFromCivil(walk.year, walk.month, walk.day), days);
            ASSERT_EQ(weekdayFromDays(days), weekday) << days;
            ++days;
            weekday = (weekday + 1) % 7;
            // Month lengths come from daysInMonth, so a wrong one puts the walk out of step with
            // civilFromDays.
            if (++walk.day > daysInMonth(walk.year, walk.month)) {
                walk.day = 1;
                if (++walk.month > 12) {
                    walk.month = 1;
                    ++walk.year;
                }
            }
        }
    }
}

TEST(Calendar, KnownDaysLeapYearsAndCarries) {
    EXPECT_EQ(daysFromCivil(1970, 1, 1), 0);
    EXPECT_EQ(weekdayFromDays(0), 4); // a Thursday
    EXPECT_EQ(weekdayFromDays(-1), 3);
    // 30 * 365 + 7 leap days is 10957 for 2000-01-01; January and the leap February add 31 + 29.
    EXPECT_EQ(daysFromCivil(2000, 3, 1), 11017);
    EXPECT_EQ(daysFromCivil(1969, 12, 31), -1);
    EXPECT_TRUE(isLeapYear(2000));
    EXPECT_TRUE(isLeapYear(2024));
    EXPECT_TRUE(isLeapYear(0));
    EXPECT_TRUE(isLeapYear(-4));
    EXPECT_FALSE(isLeapYear(1900));
    EXPECT_FALSE(isLeapYear(2023));
    EXPECT_EQ(daysInMonth(2024, 2), 29);
    EXPECT_EQ(daysInMonth(2100, 2), 28);
    EXPECT_EQ(daysInMonth(2023, 12), 31);
    // Months and days outside their ranges carry over.
    EXPECT_EQ(daysFromCivil(2020, 13, 1), daysFromCivil(2021, 1, 1));
    EXPECT_EQ(daysFromCivil(2020, 0, 1), daysFromCivil(2019, 12, 1));
    // Month 0 is December of the year before, so -11 is January of that year and -12 the December
    // before it.
    EXPECT_EQ(daysFromCivil(2020, -11, 1), daysFromCivil(2019, 1, 1));
    EXPECT_EQ(daysFromCivil(2020, -12, 1), daysFromCivil(2018, 12, 1));
    EXPECT_EQ(daysFromCivil(2021, 3, 0), daysFromCivil(2021, 2, 28));
    EXPECT_EQ(daysFromCivil(2021, 1, 32), daysFromCivil(2021, 2, 1));
}

TEST(Calendar, SecondsSplitIntoDaysRoundingDown) {
    struct Case {
        std::int64_t seconds;
        std::int64_t days;
        int secondOfDay;
    };
    constexpr std::int64_t k_min = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t k_max = std::numeric_limits<std::int64_t>::max();
    // Division truncates towards zero, so k_min, which is no multiple of 86400, needs a quotient
    // one lower and a remainder raised by 86400 to round down.
    const Case cases[] = {
        {0, 0, 0},
        {86399, 0, 86399},
        {86400, 1, 0},
        {-1, -1, 86399},
        {-86400, -1, 0},
        {-86401, -2, 86399},
        {k_max, k_max / 86400, static_cast<int>(k_max % 86400)},
        {k_min, k_min / 86400 - 1, static_cast<int>(k_min % 86400 + 86400)},
    };
    for (const Case& c : cases) {
        const DaySecond split = splitDays(c.seconds);
        EXPECT_EQ(split.days, c.days) << c.seconds;
        EXPECT_EQ(split.secondOfDay, c.secondOfDay) << c.seconds;
    }
}

} // namespace
