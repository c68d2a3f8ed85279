#include "schedule/field_schedule.hpp"

#include <algorithm>
#include <bit>
#include <limits>

#include "time/calendar.hpp"

namespace {

constexpr std::uint64_t k_valueBits = ~FieldSchedule::k_starMark;

// The values of a set that are at least `from`.
constexpr std::uint64_t atLeast(std::uint64_t set, int from) {
    return from >= 64 ? 0 : (set & k_valueBits) & (~std::uint64_t{0} << from);
}

constexpr bool contains(std::uint64_t set, int value) {
    return (set >> value) & 1;
}

// For each weekday: the days 1..37 of a month starting on a Sunday that fall on it.
constexpr std::array<std::uint64_t, 7> k_daysWithWeekday = [] {
    std::array<std::uint64_t, 7> masks{};
    for (int day = 1; day <= 37; ++day) {
        masks[(day - 1) % 7] |= std::uint64_t{1} << day;
    }
    return masks;
}();

// The values of each field that a reading can have.
constexpr std::uint64_t k_ranges[FieldSchedule::k_fieldCount] = {
    (std::uint64_t{1} << 60) - 1,
    (std::uint64_t{1} << 60) - 1,
    (std::uint64_t{1} << 24) - 1,
    ((std::uint64_t{1} << 32) - 1) & ~std::uint64_t{1},
    ((std::uint64_t{1} << 13) - 1) & ~std::uint64_t{1},
    (std::uint64_t{1} << 7) - 1,
};

// Readings the search handles: far beyond any real date.
constexpr std::int64_t k_readingRange = std::int64_t{1} << 47;

// next searches the year of its first candidate and this many after it.
constexpr std::int64_t k_horizonYears = 5;

// The search beyond that horizon ends this many years after the first candidate's year: the
// Gregorian calendar, weekdays included, repeats every 400 years.
constexpr std::int64_t k_furthestYears = 399;

} // namespace

struct FieldSchedule::Reading {
    std::int64_t year;
    int month;
    int day;
    int weekday;           // 0 is Sunday
    int monthStartWeekday; // the weekday of the 1st
    int monthLength;
    std::int64_t dayStart; // the reading of 00:00:00 that day
    int secondOfDay;

    std::int64_t seconds() const { return dayStart + secondOfDay; }
};

namespace {

using Reading = FieldSchedule::Reading;

int weekdayAfter(int weekday, int days) {
    return (weekday + days % 7 + 7) % 7;
}

Reading readingOf(std::int64_t seconds) {
    const DaySecond split = splitDays(seconds);
    const CivilDate date = civilFromDays(split.days);
    Reading r;
    r.year = date.year;
    r.month = date.month;
    r.day = date.day;
    r.weekday = weekdayFromDays(split.days);
    r.monthStartWeekday = weekdayAfter(r.weekday, 1 - r.day);
    r.monthLength = daysInMonth(r.year, r.month);
    r.secondOfDay = split.secondOfDay;
    r.dayStart = seconds - r.secondOfDay;
    return r;
}

// The reading of 00:00:00 on a date; month may be 13 (January of the next year).
std::int64_t readingOfDate(std::int64_t year, int month, int day) {
    return daysFromCivil(year, month, day) * 86400;
}

// Moves c to 00:00:00 on the 1st of a month; month may be 13 (January of the next year).
void toMonthStart(Reading& c, std::int64_t year, int month) {
    if (month > 12) {
        ++year;
        month = 1;
    }
    const std::int64_t days = daysFromCivil(year, month, 1);
    c.year = year;
    c.month = month;
    c.day = 1;
    c.weekday = weekdayFromDays(days);
    c.monthStartWeekday = c.weekday;
    c.monthLength = daysInMonth(year, month);
    c.dayStart = days * 86400;
    c.secondOfDay = 0;
}

// Moves c to 00:00:00 on a later day of its month.
void toDay(Reading& c, int day) {
    c.dayStart += std::int64_t{day - c.day} * 86400;
    c.weekday = weekdayAfter(c.weekday, day - c.day);
    c.day = day;
    c.secondOfDay = 0;
}

// Moves c to 00:00:00 the next day, within its month.
void toNextDayOfMonth(Reading& c) {
    c.dayStart += 86400;
    c.weekday = c.weekday == 6 ? 0 : c.weekday + 1;
    ++c.day;
    c.secondOfDay = 0;
}

// The date fields of a reading in one word for the memo, and back: the year above 20 bits of
// month, day, weekday, weekday of the 1st and month length.
std::uint64_t packDate(const Reading& c) {
    return static_cast<std::uint64_t>(c.year) << 20 | static_cast<std::uint64_t>(c.month) |
           static_cast<std::uint64_t>(c.day) << 4 | static_cast<std::uint64_t>(c.weekday) << 9 |
           static_cast<std::uint64_t>(c.monthStartWeekday) << 12 |
           static_cast<std::uint64_t>(c.monthLength) << 15;
}

Reading unpackDate(std::uint64_t date, std::int64_t dayStart) {
    Reading c;
    c.year = static_cast<std::int64_t>(date) >> 20;
    c.month = static_cast<int>(date & 15);
    c.day = static_cast<int>(date >> 4 & 31);
    c.weekday = static_cast<int>(date >> 9 & 7);
    c.monthStartWeekday = static_cast<int>(date >> 12 & 7);
    c.monthLength = static_cast<int>(date >> 15 & 31);
    c.dayStart = dayStart;
    c.secondOfDay = 0;
    return c;
}

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    constexpr std::int64_t k_max = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t k_min = std::numeric_limits<std::int64_t>::min();
    if (b > 0 && a > k_max - b) {
        return k_max;
    }
    if (b < 0 && a < k_min - b) {
        return k_min;
    }
    return a + b;
}

} // namespace

inline std::uint64_t FieldSchedule::searchSet(Field field) const {
    return m_sets[field] & k_ranges[field];
}

inline std::uint64_t FieldSchedule::daysOfMonth(int firstWeekday, int length) const {
    constexpr std::uint64_t k_monthDays = ((std::uint64_t{1} << 32) - 1) & ~std::uint64_t{1};
    const std::uint64_t weekdayDays = (m_weekdayDays >> firstWeekday) & k_monthDays;
    const std::uint64_t monthDays = searchSet(DayOfMonth);
    return (m_bothDays ? monthDays & weekdayDays : monthDays | weekdayDays) &
           ((std::uint64_t{2} << length) - 1);
}

FieldSchedule::FieldSchedule(const Sets& sets, std::shared_ptr<const Zone> zone,
                             bool repeatsWithinDay)
    : m_sets(sets), m_zone(std::move(zone)), m_repeatsWithinDay(repeatsWithinDay) {
    for (const Field field : {Second, Minute, Hour, Month}) {
        if (searchSet(field) == 0) {
            m_neverMatches = true;
        }
    }
    // "*" in either day field lets the other decide alone; two restricted fields widen each other.
    m_bothDays = ((m_sets[DayOfMonth] | m_sets[DayOfWeek]) & k_starMark) != 0;
    for (int weekday = 0; weekday < 7; ++weekday) {
        if (contains(searchSet(DayOfWeek), weekday)) {
            m_weekdayDays |= k_daysWithWeekday[weekday];
        }
    }
    std::uint64_t anyStart = 0;
    for (int firstWeekday = 0; firstWeekday < 7; ++firstWeekday) {
        anyStart |= daysOfMonth(firstWeekday, 31);
    }
    // A day rule that no allowed month can meet (30 February) never matches either.
    constexpr std::uint64_t k_longMonths = 0b1'0101'1010'1010;  // 1, 3, 5, 7, 8, 10, 12
    constexpr std::uint64_t k_shortMonths = 0b0'1010'0101'0000; // 4, 6, 9, 11
    const int longest = (searchSet(Month) & k_longMonths) != 0    ? 31
                        : (searchSet(Month) & k_shortMonths) != 0 ? 30
                                                                  : 29;
    if ((anyStart & ((std::uint64_t{2} << longest) - 1)) == 0) {
        m_neverMatches = true;
    }
    // A month has a day that may match when one weekday of its 1st gives it one; February's
    // length decides between the two masks.
    for (const bool leap : {false, true}) {
        for (int month = 1; month <= 12; ++month) {
            const int length = daysInMonth(leap ? 2000 : 2001, month);
            if (contains(searchSet(Month), month) &&
                (anyStart & ((std::uint64_t{2} << length) - 1)) != 0) {
                m_monthsWithDays[leap] |= std::uint64_t{1} << month;
            }
        }
    }
}

inline int FieldSchedule::firstTimeOfDay(int secondOfDay) const {
    const std::uint64_t hours = searchSet(Hour);
    const std::uint64_t minutes = searchSet(Minute);
    const std::uint64_t seconds = searchSet(Second);
    // Unsigned and from one division by 60 on, which keeps the chain of a chained call short.
    const auto minuteOfDay = static_cast<unsigned>(secondOfDay) / 60;
    const auto second = static_cast<int>(static_cast<unsigned>(secondOfDay) - minuteOfDay * 60);
    const auto hour = static_cast<int>(minuteOfDay / 60);
    const auto minute = static_cast<int>(minuteOfDay) - hour * 60;
    if (contains(hours, hour)) {
        if (contains(minutes, minute)) {
            if (const std::uint64_t later = atLeast(seconds, second); later != 0) {
                return secondOfDay - second + std::countr_zero(later);
            }
        }
        if (const std::uint64_t later = atLeast(minutes, minute + 1); later != 0) {
            return hour * 3600 + std::countr_zero(later) * 60 + std::countr_zero(seconds);
        }
    }
    if (const std::uint64_t later = atLeast(hours, hour + 1); later != 0) {
        return std::countr_zero(later) * 3600 + std::countr_zero(minutes) * 60 +
               std::countr_zero(seconds);
    }
    return -1;
}

// Out of line: a rare step, kept from crowding the registers of the search loop.
[[gnu::noinline]] void FieldSchedule::toMonthThatMayMatch(Reading& c, std::int64_t year, int month,
                                                          std::int64_t yearLimit) const {
    for (; year < yearLimit; ++year, month = 1) {
        if (const std::uint64_t later = atLeast(m_monthsWithDays[isLeapYear(year)], month);
            later != 0) {
            toMonthStart(c, year, std::countr_zero(later));
            return;
        }
    }
    toMonthStart(c, yearLimit, 1);
}

bool FieldSchedule::search(Reading& c, std::int64_t until, std::int64_t yearLimit) const {
    const std::uint64_t months = searchSet(Month);
    // Each pass either answers or moves c to a later day, or to the start of the next month
    // that may match, which the masks find without the calendar.
    while (c.seconds() < until) {
        if (!contains(months, c.month)) {
            toMonthThatMayMatch(c, c.year, c.month + 1, yearLimit);
            if (c.year >= yearLimit) {
                return false;
            }
            continue;
        }
        const std::uint64_t days = daysOfMonth(c.monthStartWeekday, c.monthLength);
        if (!contains(days, c.day)) {
            if (const std::uint64_t later = atLeast(days, c.day + 1); later != 0) {
                toDay(c, std::countr_zero(later));
                continue;
            }
            toMonthThatMayMatch(c, c.year, c.month + 1, yearLimit);
            if (c.year >= yearLimit) {
                return false;
            }
            continue;
        }
        if (const int time = firstTimeOfDay(c.secondOfDay); time >= 0) {
            // Nothing before the time found matches, even when it lies past until.
            c.secondOfDay = time;
            return c.seconds() < until;
        }
        if (c.day < c.monthLength) {
            toNextDayOfMonth(c);
            continue;
        }
        toMonthThatMayMatch(c, c.year, c.month + 1, yearLimit);
        if (c.year >= yearLimit) {
            return false;
        }
    }
    return false;
}

Instant FieldSchedule::next(Instant t, const Zone& local) const {
    if (m_neverMatches || t.seconds >= k_readingRange || t.seconds <= -k_readingRange) {
        return k_noActivation;
    }
    const Zone& zone = m_zone ? *m_zone : local;
    std::int64_t candidate = t.seconds + 1;
    // Still within the day and offset period of the last answer: that day matches, and its
    // readings follow the time line from dayFrom to dayUntil.
    if (m_memo && m_memo->zoneSerial == zone.serial()) {
        const std::int64_t base = m_memo->dayStart - m_memo->offset;
        const std::int64_t dayFrom = std::max(m_memo->periodStart, base);
        const std::int64_t dayUntil = std::min(m_memo->periodEnd, base + 86400);
        if (dayFrom <= candidate && candidate < dayUntil) {
            const int time = firstTimeOfDay(static_cast<int>(candidate - base));
            if (time >= 0 && base + time < dayUntil) {
                return Instant{base + time, 0};
            }
        }
    }
    return nextBeyondMemo(candidate, zone, m_memo ? &*m_memo : nullptr, k_horizonYears);
}

Instant FieldSchedule::nextBeyondHorizon(Instant t, const Zone& local) const {
    if (m_neverMatches || t.seconds >= k_readingRange || t.seconds <= -k_readingRange) {
        return k_noActivation;
    }
    const Zone& zone = m_zone ? *m_zone : local;
    const std::int64_t candidate = t.seconds + 1;
    const std::int64_t firstYear = readingOf(candidate + zone.periodAt(candidate).offset).year;
    // Every instant whose reading lies at or after the end of next's years comes at or after
    // this one; the few hours before it that next searched already cost little.
    const std::int64_t horizonEnd = readingOfDate(firstYear + k_horizonYears + 1, 1, 1);
    const std::int64_t from = std::max(candidate, horizonEnd - k_offsetBound);
    const std::int64_t firstYearFrom = readingOf(from + zone.periodAt(from).offset).year;
    return nextBeyondMemo(from, zone, nullptr, firstYear + k_furthestYears - firstYearFrom);
}

Instant FieldSchedule::nextBeyondMemo(std::int64_t candidate, const Zone& zone, const Memo* memo,
                                      std::int64_t yearsAfter) const {
    const bool haveMemo = memo != nullptr;
    const bool memoPeriod = haveMemo && memo->zoneSerial == zone.serial() &&
                            memo->periodStart <= candidate && candidate < memo->periodEnd;
    OffsetPeriod period;
    if (memoPeriod) {
        period.offset = memo->offset;
        period.start = memo->periodStart;
        period.end = memo->periodEnd;
    } else {
        period = zone.periodAt(candidate);
    }
    const std::int64_t first = candidate + period.offset;
    const bool memoDay = haveMemo && first >= memo->dayStart && first - memo->dayStart < 86400;
    Reading c = memoDay ? unpackDate(memo->date, memo->dayStart) : readingOf(first);
    c.secondOfDay = static_cast<int>(first - c.dayStart);
    const std::int64_t firstYear = c.year;
    const auto answer = [&](const OffsetPeriod& found) {
        const bool known = memoPeriod && found.start == memo->periodStart &&
                           found.end == memo->periodEnd && c.dayStart == memo->dayStart;
        if (!known) {
            m_memo =
                Memo{zone.serial(), found.offset, found.start, found.end, c.dayStart, packDate(c)};
        }
        return Instant{c.seconds() - found.offset, 0};
    };
    // Walk the zone's stretches of constant offset, from the day of t + 1 s: inside one, readings
    // follow the time line one to one, so the first matching reading there is the answer; gaps
    // and overlaps fall out of the change from one stretch to the next. No reading from `proven`
    // up to c matches, so a later stretch whose readings start in between resumes at c. The
    // limit as a reading is needed only past the first stretch; search stops at its year.
    const std::int64_t yearLimit = firstYear + yearsAfter + 1;
    std::int64_t readingLimit = std::numeric_limits<std::int64_t>::max();
    std::int64_t proven = first;
    bool firstPeriod = true;
    while (saturatingAdd(candidate, -k_offsetBound) < readingLimit) {
        const std::int64_t from = candidate + period.offset;
        const std::int64_t until = std::min(readingLimit, saturatingAdd(period.end, period.offset));
        if (!firstPeriod && (from < proven || from > c.seconds())) {
            c = readingOf(from);
            proven = from;
        }
        if (from < until && search(c, until, yearLimit)) {
            return answer(period);
        }
        if (period.end == std::numeric_limits<std::int64_t>::max()) {
            break;
        }
        if (firstPeriod) {
            readingLimit = readingOfDate(yearLimit, 1, 1);
        }
        firstPeriod = false;
        candidate = std::max(period.end, candidate + 1);
        // Stretches whose readings all lie between proven and c cannot hold a match.
        if (saturatingAdd(period.end, -k_offsetBound) >= proven) {
            candidate = std::max(candidate, saturatingAdd(c.seconds(), -k_offsetBound));
        }
        period = zone.periodAt(candidate);
    }
    return k_noActivation;
}
