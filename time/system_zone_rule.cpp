/*
 * Turns Windows zone settings into POSIX rule text: the standard offset is written first, and both
 * change dates go into a separate string. That string and the daylight offset join the result only
 * when both dates could be written, so a failed date leaves a plain standard-time rule.
 */
#include "time/system_zone_rule.hpp"

#include "time/calendar.hpp"
#include "time/civil_time.hpp"

namespace {

// [+-]h:mm:ss for a rule string.
std::string formatSeconds(long seconds) {
    std::string text;
    // Taking the sign off first keeps it for values under an hour: -1800 has 0 whole hours and
    // comes out as "-0:30:00".
    if (seconds < 0) {
        text.push_back('-');
        seconds = -seconds;
    }
    text += std::to_string(seconds / 3600) + ":";
    appendZeroPadded(text, seconds / 60 % 60, 2);
    text += ":";
    appendZeroPadded(text, seconds % 60, 2);
    return text;
}

// Appends one change date to out, or returns false with out untouched.
bool formatDate(const SystemChangeDate& date, std::string& out) {
    if (date.month < 1 || date.month > 12) {
        return false;
    }
    int week = date.day;
    int weekday = date.dayOfWeek;
    if (date.year != 0) {
        const int length = daysInMonth(date.year, date.month);
        if (date.day < 1 || date.day > length) {
            return false;
        }
        weekday = weekdayFromDays(daysFromCivil(date.year, date.month, date.day));
        // In a 31-day month day 25 gives 32 > 31 and so week 5, while day 24 gives 23 / 7 + 1 = 4.
        week = date.day + 7 > length ? 5 : (date.day - 1) / 7 + 1;
    }
    if (week < 1 || week > 5 || weekday < 0 || weekday > 6) {
        return false;
    }
    out += "M" + std::to_string(date.month) + "." + std::to_string(week) + "." +
           std::to_string(weekday);
    // Some zones change at 23:59:59.999; the rule counts whole seconds.
    const long seconds =
        date.hour * 3600L + date.minute * 60L + date.second + (date.milliseconds >= 500 ? 1 : 0);
    // 23:59:59.999 gives 86399 + 1 seconds, written as 24:00:00.
    out += "/" + formatSeconds(seconds);
    return true;
}

} // namespace

std::string posixRuleOf(const SystemZoneRules& rules) {
    // A bias is minutes to add to local time to get UTC, which is the rule form's sign too.
    std::string rule = "<STD>" + formatSeconds(rules.standardBias * 60L);
    std::string dates = ",";
    const bool hasDst = !rules.daylightDisabled && rules.daylightDate.month != 0 &&
                        rules.standardDate.month != 0 && formatDate(rules.daylightDate, dates) &&
                        (dates += ",", formatDate(rules.standardDate, dates));
    if (hasDst) {
        rule += "<DST>" + formatSeconds(rules.daylightBias * 60L) + dates;
    }
    return rule;
}
