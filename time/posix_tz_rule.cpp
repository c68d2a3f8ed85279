/*
 * Turns POSIX time-zone text into a PosixTzRule and answers which offset holds at an instant.
 * Parsing runs a single cursor forward over the text, and the first element that does not fit
 * fails the whole rule. A lookup is computed from the rule each time, with nothing cached: the two
 * change dates are resolved for the years around the instant, converted to UTC, joined into
 * daylight intervals and scanned in time order. Offsets are held as seconds east of UTC, and
 * periods include their start but not their end.
 */
#include "time/posix_tz_rule.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "time/civil_time.hpp"

namespace {

constexpr std::int64_t k_secondsPerDay = 86400;
// Beyond about a billion years the calendar arithmetic would overflow; the rule is not evaluated
// there and the standard offset is taken.
constexpr std::int64_t k_evaluationLimit = std::int64_t{1} << 55;

// Days since the epoch of the local date on which the change happens in year.
std::int64_t localDay(const PosixTzRule::Date& date, std::int64_t year) {
    switch (date.kind) {
    case PosixTzRule::Date::Kind::julianNoLeap: {
        // Day 60 is March 1 in every year under this form, so from there on a leap year needs one
        // more day: in 2024, January 1 plus 59 would be February 29.
        const int skipLeapDay = isLeapYear(year) && date.day >= 60 ? 1 : 0;
        return daysFromCivil(year, 1, 1) + date.day - 1 + skipLeapDay;
    }
    case PosixTzRule::Date::Kind::zeroBased:
        return daysFromCivil(year, 1, 1) + date.day;
    case PosixTzRule::Date::Kind::monthWeekDay:
        break;
    }
    const std::int64_t first = daysFromCivil(year, date.month, 1);
    const int firstWeekday = weekdayFromDays(first);
    // For M3.2.0 in 2021, March 1 is a Monday (1), so the first Sunday is 1 + (0 - 1 + 7) % 7 = 7
    // and the second is 14.
    int dayOfMonth = 1 + (date.weekday - firstWeekday + 7) % 7 + 7 * (date.week - 1);
    // Week 5 means the last one, which may be the fourth: M3.5.0 in 2021 first gives 35, then 28.
    while (dayOfMonth > daysInMonth(year, date.month)) {
        dayOfMonth -= 7;
    }
    return first + dayOfMonth - 1;
}

std::int64_t changeUtc(const PosixTzRule::Date& date, std::int64_t year,
                       std::int32_t offsetBefore) {
    // The change time is read on the clock in force before it. For EST5EDT, 02:00 in March becomes
    // 07:00Z with -18000, and 02:00 in November becomes 06:00Z with -14400.
    return localDay(date, year) * k_secondsPerDay + date.time - offsetBefore;
}

// A cursor over the rule text.
class RuleReader {
  public:
    explicit RuleReader(std::string_view text) : m_text(text) {}

    bool atEnd() const { return m_pos == m_text.size(); }
    char peek() const { return atEnd() ? '\0' : m_text[m_pos]; }
    bool take(char c) {
        // At the end peek gives '\0', which a text could also contain, so the end is tested
        // separately.
        if (peek() != c || atEnd()) {
            return false;
        }
        ++m_pos;
        return true;
    }

    // A zone abbreviation: "<...>" of letters, digits, '+' and '-', or three or more letters.
    bool name() {
        if (take('<')) {
            const std::size_t begin = m_pos;
            while (!atEnd() && isNameChar(peek())) {
                ++m_pos;
            }
            return m_pos > begin && take('>');
        }
        const std::size_t begin = m_pos;
        while (!atEnd() && isLetter(peek())) {
            ++m_pos;
        }
        return m_pos - begin >= 3;
    }

    // [+-]hh[:mm[:ss]] as seconds; hours up to maxHours.
    bool duration(int maxHours, std::int32_t& seconds) {
        bool negative = false;
        if (take('-')) {
            negative = true;
        } else {
            take('+');
        }
        int hours = 0;
        int minutes = 0;
        int secs = 0;
        if (!number(1, 3, hours) || hours > maxHours) {
            return false;
        }
        if (take(':')) {
            if (!number(1, 2, minutes) || minutes > 59) {
                return false;
            }
            if (take(':') && (!number(1, 2, secs) || secs > 59)) {
                return false;
            }
        }
        // The sign covers the whole duration, minutes and seconds included: "-5:30" gives -19800.
        seconds = (hours * 3600 + minutes * 60 + secs) * (negative ? -1 : 1);
        return true;
    }

    bool number(std::size_t minDigits, std::size_t maxDigits, int& value) {
        const std::size_t begin = m_pos;
        value = 0;
        while (!atEnd() && isDigit(peek()) && m_pos - begin < maxDigits) {
            value = value * 10 + (peek() - '0');
            ++m_pos;
        }
        // A further digit after maxDigits fails the number instead of being left for the next
        // element. The digit limit also keeps value small enough not to overflow.
        return m_pos - begin >= minDigits && !(m_pos - begin == maxDigits && isDigit(peek()));
    }

    bool date(PosixTzRule::Date& date) {
        if (take('J')) {
            date.kind = PosixTzRule::Date::Kind::julianNoLeap;
            if (!number(1, 3, date.day) || date.day < 1 || date.day > 365) {
                return false;
            }
        } else if (take('M')) {
            date.kind = PosixTzRule::Date::Kind::monthWeekDay;
            if (!number(1, 2, date.month) || date.month < 1 || date.month > 12 || !take('.') ||
                !number(1, 1, date.week) || date.week < 1 || date.week > 5 || !take('.') ||
                !number(1, 1, date.weekday) || date.weekday > 6) {
                return false;
            }
        } else {
            date.kind = PosixTzRule::Date::Kind::zeroBased;
            if (!number(1, 3, date.day) || date.day > 365) {
                return false;
            }
        }
        // Without a "/time" part the change happens at 02:00. A given time may be negative or
        // exceed a day, which moves the change to a neighbouring date.
        date.time = 7200;
        return !take('/') || duration(167, date.time);
    }

  private:
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }
    static bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
    static bool isNameChar(char c) { return isDigit(c) || isLetter(c) || c == '+' || c == '-'; }

    std::string_view m_text;
    std::size_t m_pos = 0;
};

bool startsOffset(char c) {
    return (c >= '0' && c <= '9') || c == '+' || c == '-';
}

bool readRule(std::string_view text, PosixTzRule& rule) {
    RuleReader reader(text);
    std::int32_t westOffset = 0;
    if (!reader.name() || !reader.duration(24, westOffset)) {
        return false;
    }
    // The text counts hours west of Greenwich; we keep seconds east.
    rule.stdOffset = -westOffset;
    // A name and an offset alone are a complete rule; hasDst stays false.
    if (reader.atEnd()) {
        return true;
    }
    if (!reader.name()) {
        return false;
    }
    rule.hasDst = true;
    // Daylight time is one hour ahead unless the text gives its own offset: EST5EDT yields -18000
    // + 3600 = -14400.
    rule.dstOffset = rule.stdOffset + 3600;
    if (startsOffset(reader.peek())) {
        if (!reader.duration(24, westOffset)) {
            return false;
        }
        rule.dstOffset = -westOffset;
    }
    if (reader.atEnd()) {
        // No dates given: the customary United States rules, as the C libraries assume.
        rule.dstStart = {PosixTzRule::Date::Kind::monthWeekDay, 0, 3, 2, 0, 7200};
        rule.dstEnd = {PosixTzRule::Date::Kind::monthWeekDay, 0, 11, 1, 0, 7200};
        return true;
    }
    // Both dates are required, and text left over after the second one fails the rule.
    return reader.take(',') && reader.date(rule.dstStart) && reader.take(',') &&
           reader.date(rule.dstEnd) && reader.atEnd();
}

} // namespace

Expected<PosixTzRule> parsePosixTzRule(std::string_view text) {
    PosixTzRule rule;
    // A failed read may leave rule partly filled, so it is dropped and only the error is returned.
    if (!readRule(text, rule)) {
        return Error("invalid time zone rule \"" + std::string(text) + "\"");
    }
    return rule;
}

OffsetPeriod PosixTzRule::periodAt(std::int64_t utcSeconds) const {
    constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t highest = std::numeric_limits<std::int64_t>::max();
    if (!hasDst) {
        return OffsetPeriod{stdOffset, lowest, highest};
    }
    if (utcSeconds >= k_evaluationLimit) {
        return OffsetPeriod{stdOffset, k_evaluationLimit, highest};
    }
    if (utcSeconds < -k_evaluationLimit) {
        return OffsetPeriod{stdOffset, lowest, -k_evaluationLimit};
    }
    // Daylight-saving intervals of the years around the instant, merged where they touch (a rule
    // can keep daylight time all year). Southern rules end daylight time in the following year.
    struct Interval {
        std::int64_t begin;
        std::int64_t end;
    };
    std::array<Interval, 5> intervals{};
    std::size_t count = 0;
    // This is the UTC year, while changes fall by local date and may belong to a neighbouring
    // year. Two years on either side cover that, and the array has room for one interval from each
    // of the five.
    const std::int64_t year = civilFromSeconds(utcSeconds).year;
    for (std::int64_t y = year - 2; y <= year + 2; ++y) {
        const std::int64_t begin = changeUtc(dstStart, y, stdOffset);
        std::int64_t end = changeUtc(dstEnd, y, dstOffset);
        // Daylight time that ends as it begins has no length and must not split the standard
        // period.
        if (begin == end) {
            continue;
        }
        // With a start in October and an end in April, this year's end comes first, so the
        // interval runs to next April.
        if (end < begin) {
            end = changeUtc(dstEnd, y + 1, dstOffset);
        }
        // Joining touching intervals keeps year-round daylight time from showing a change at New
        // Year. The loop goes forward in years, so comparing with the last interval is enough.
        if (count > 0 && begin <= intervals[count - 1].end) {
            intervals[count - 1].end = std::max(intervals[count - 1].end, end);
        } else {
            intervals[count++] = Interval{begin, end};
        }
    }
    std::int64_t previousEnd = lowest;
    for (std::size_t i = 0; i < count; ++i) {
        if (utcSeconds < intervals[i].begin) {
            return OffsetPeriod{stdOffset, previousEnd, intervals[i].begin};
        }
        if (utcSeconds < intervals[i].end) {
            return OffsetPeriod{dstOffset, intervals[i].begin, intervals[i].end};
        }
        previousEnd = intervals[i].end;
    }
    // Also reached when no year produced an interval; standard time then spans the whole range.
    return OffsetPeriod{stdOffset, previousEnd, highest};
}
