#include "time/system_zone_rule.hpp"

#include <gtest/gtest.h>

namespace {

TEST(SystemZoneRule, WindowsRulesBecomePosixRules) {
    const SystemChangeDate lastSundayOfMarch{0, 3, 0, 5, 2, 0, 0, 0};
    const SystemChangeDate lastSundayOfOctober{0, 10, 0, 5, 3, 0, 0, 0};
    struct Case {
        SystemZoneRules rules;
        const char* rule;
    };
    const Case cases[] = {
        // Central Europe: recurring dates.
        {{-60, -120, false, lastSundayOfMarch, lastSundayOfOctober},
         "<STD>-1:00:00<DST>-2:00:00,M3.5.0/2:00:00,M10.5.0/3:00:00"},
        // Daylight saving switched off, or no change dates: the standard offset only.
        {{-60, -120, true, lastSundayOfMarch, lastSundayOfOctober}, "<STD>-1:00:00"},
        {{-330, -330, false, {}, {}}, "<STD>-5:30:00"},
        // Dates of one year (2021-03-14 is the second Sunday, 2021-11-07 the first) and a change
        // at 23:59:59.999, rounded to the next second.
        {{300, 240, false, {2021, 3, 0, 14, 2, 0, 0, 0}, {2021, 11, 0, 7, 23, 59, 59, 999}},
         "<STD>5:00:00<DST>4:00:00,M3.2.0/2:00:00,M11.1.0/24:00:00"},
        // A date in the last seven days of its month is the last such weekday (2021-10-31 is
        // a Sunday).
        {{0, -60, false, {2021, 3, 0, 28, 1, 0, 0, 0}, {2021, 10, 0, 31, 2, 0, 0, 0}},
         "<STD>0:00:00<DST>-1:00:00,M3.5.0/1:00:00,M10.5.0/2:00:00"},
        // An impossible date drops the daylight part.
        {{300, 240, false, {2021, 2, 0, 29, 2, 0, 0, 0}, lastSundayOfOctober}, "<STD>5:00:00"},
        {{300, 240, false, {0, 13, 0, 1, 2, 0, 0, 0}, lastSundayOfOctober}, "<STD>5:00:00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(posixRuleOf(c.rules), c.rule);
    }
}

} // namespace
