// The activation search of field schedules as it was before it kept the last answer's day and
// offset period: the reference the current search must agree with in every case, and the
// baseline the benchmark measures it against.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>

#include "schedule/field_schedule.hpp"
#include "time/calendar.hpp"

namespace reference {

using Sets = FieldSchedule::Sets;
using Field = FieldSchedule::Field;
using FieldSchedule::Second, FieldSchedule::Minute, FieldSchedule::Hour, FieldSchedule::DayOfMonth,
    FieldSchedule::Month, FieldSchedule::DayOfWeek, FieldSchedule::k_fieldCount;
constexpr std::uint64_t k_starMark = FieldSchedule::k_starMark;

namespace detail {
struct Reading {
    std::int64_t year;
    int month;
    int day;
    int weekday;           // 0 is Sunday
    std::int64_t dayStart; // the reading of 00:00:00 that day
    int secondOfDay;
};
} // namespace detail

class FieldScheduleBefore : public Schedule {
  public:
    FieldScheduleBefore(const Sets& sets, std::shared_ptr<const Zone> zone);
    ClockStepRule clockStepRule() const override { return ClockStepRule::Fixed; }
    Instant next(Instant t, const Zone& local) const override;

  private:
    using Reading = detail::Reading;
    std::optional<std::int64_t> search(const Reading& first, std::int64_t until) const;
    std::optional<int> firstTimeOfDay(int hour, int minute, int second) const;

    Sets m_sets;
    Sets m_searchSets{};
    std::shared_ptr<const Zone> m_zone;
    std::array<std::uint64_t, 7> m_dayMasks{};
    bool m_neverMatches = false;
};

namespace detail {

constexpr std::uint64_t k_valueBits = ~k_starMark;

// No zone offset reaches a full day, so a UTC second this far past a reading limit has every
// later reading past it too.
constexpr std::int64_t k_offsetBound = 26 * 3600;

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

// Readings the search handles: far beyond any real date.
constexpr std::int64_t k_readingRange = std::int64_t{1} << 47;

} // namespace detail

namespace detail {

inline Reading readingOf(std::int64_t seconds) {
    const DaySecond split = splitDays(seconds);
    const CivilDate date = civilFromDays(split.days);
    Reading r;
    r.year = date.year;
    r.month = date.month;
    r.day = date.day;
    r.weekday = weekdayFromDays(split.days);
    r.secondOfDay = split.secondOfDay;
    r.dayStart = seconds - r.secondOfDay;
    return r;
}

// The reading of 00:00:00 on a date; month may be 13 (January of the next year).
inline std::int64_t readingOfDate(std::int64_t year, int month, int day) {
    return daysFromCivil(year, month, day) * 86400;
}

inline std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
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

} // namespace detail

using namespace detail;

inline FieldScheduleBefore::FieldScheduleBefore(const Sets& sets, std::shared_ptr<const Zone> zone)
    : m_sets(sets), m_zone(std::move(zone)) {
    // The search only ever sees values that a reading can have.
    constexpr std::uint64_t k_ranges[k_fieldCount] = {
        (std::uint64_t{1} << 60) - 1,
        (std::uint64_t{1} << 60) - 1,
        (std::uint64_t{1} << 24) - 1,
        ((std::uint64_t{1} << 32) - 1) & ~std::uint64_t{1},
        ((std::uint64_t{1} << 13) - 1) & ~std::uint64_t{1},
        (std::uint64_t{1} << 7) - 1,
    };
    for (std::size_t field = 0; field < m_sets.size(); ++field) {
        m_searchSets[field] = m_sets[field] & k_ranges[field];
    }
    for (const Field field : {Second, Minute, Hour, Month}) {
        if (m_searchSets[field] == 0) {
            m_neverMatches = true;
        }
    }
    // "*" in either day field lets the other decide alone; two restricted fields widen each other.
    const bool starred = ((m_sets[DayOfMonth] | m_sets[DayOfWeek]) & k_starMark) != 0;
    const std::uint64_t monthDays = m_searchSets[DayOfMonth];
    // Days 1..37 whose weekday is allowed in a month that starts on a Sunday; a month that starts
    // w days later has the pattern shifted by w.
    std::uint64_t sundayStart = 0;
    for (int weekday = 0; weekday < 7; ++weekday) {
        if (contains(m_searchSets[DayOfWeek], weekday)) {
            sundayStart |= k_daysWithWeekday[weekday];
        }
    }
    constexpr std::uint64_t k_monthDays = ((std::uint64_t{1} << 32) - 1) & ~std::uint64_t{1};
    std::uint64_t anyStart = 0;
    for (int firstWeekday = 0; firstWeekday < 7; ++firstWeekday) {
        const std::uint64_t weekdayDays = (sundayStart >> firstWeekday) & k_monthDays;
        m_dayMasks[firstWeekday] = starred ? (monthDays & weekdayDays) : (monthDays | weekdayDays);
        anyStart |= m_dayMasks[firstWeekday];
    }
    // A day rule that no allowed month can meet (30 February) never matches either.
    constexpr std::uint64_t k_longMonths = 0b1'0101'1010'1010;  // 1, 3, 5, 7, 8, 10, 12
    constexpr std::uint64_t k_shortMonths = 0b0'1010'0101'0000; // 4, 6, 9, 11
    const int longest = (m_searchSets[Month] & k_longMonths) != 0    ? 31
                        : (m_searchSets[Month] & k_shortMonths) != 0 ? 30
                                                                     : 29;
    if ((anyStart & ((std::uint64_t{2} << longest) - 1)) == 0) {
        m_neverMatches = true;
    }
}

inline std::optional<int> FieldScheduleBefore::firstTimeOfDay(int hour, int minute,
                                                              int second) const {
    const std::uint64_t hours = m_searchSets[Hour];
    const std::uint64_t minutes = m_searchSets[Minute];
    const std::uint64_t seconds = m_searchSets[Second];
    if (contains(hours, hour)) {
        if (contains(minutes, minute)) {
            if (const std::uint64_t later = atLeast(seconds, second); later != 0) {
                return hour * 3600 + minute * 60 + std::countr_zero(later);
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
    return std::nullopt;
}

inline std::optional<std::int64_t> FieldScheduleBefore::search(const Reading& first,
                                                               std::int64_t until) const {
    const int firstMonth = std::countr_zero(m_searchSets[Month]);
    std::int64_t reading = first.dayStart + first.secondOfDay;
    bool firstPass = true;
    // Each pass reads the calendar once and either answers or moves to the start of a later
    // month or day, so a window costs a few passes per month at most.
    while (reading < until) {
        const Reading c = firstPass ? first : readingOf(reading);
        firstPass = false;
        if (!contains(m_searchSets[Month], c.month)) {
            const std::uint64_t later = atLeast(m_searchSets[Month], c.month + 1);
            reading = later != 0 ? readingOfDate(c.year, std::countr_zero(later), 1)
                                 : readingOfDate(c.year + 1, firstMonth, 1);
            continue;
        }
        const int firstWeekday = ((c.weekday - (c.day - 1)) % 7 + 7) % 7;
        const std::uint64_t days =
            m_dayMasks[firstWeekday] & ((std::uint64_t{2} << daysInMonth(c.year, c.month)) - 1);
        if (!contains(days, c.day)) {
            const std::uint64_t later = atLeast(days, c.day + 1);
            reading = later != 0 ? c.dayStart + (std::countr_zero(later) - c.day) * 86400
                                 : readingOfDate(c.year, c.month + 1, 1);
            continue;
        }
        const int hour = c.secondOfDay / 3600;
        const int minute = c.secondOfDay / 60 % 60;
        if (const auto time = firstTimeOfDay(hour, minute, c.secondOfDay % 60)) {
            const std::int64_t found = c.dayStart + *time;
            return found < until ? std::optional<std::int64_t>(found) : std::nullopt;
        }
        reading = c.dayStart + 86400;
    }
    return std::nullopt;
}

inline Instant FieldScheduleBefore::next(Instant t, const Zone& local) const {
    if (m_neverMatches || t.seconds >= k_readingRange || t.seconds <= -k_readingRange) {
        return k_noActivation;
    }
    const Zone& zone = m_zone ? *m_zone : local;
    std::int64_t candidate = t.seconds + 1;
    OffsetPeriod period = zone.periodAt(candidate);
    const Reading first = readingOf(candidate + period.offset);
    const std::int64_t readingLimit = readingOfDate(first.year + 6, 1, 1);
    bool firstPeriod = true;
    // Walk the zone's stretches of constant offset: inside one, readings follow the time line one
    // to one, so the first matching reading there is the answer; gaps and overlaps fall out of
    // the change from one stretch to the next.
    while (saturatingAdd(candidate, -k_offsetBound) < readingLimit) {
        const std::int64_t from = candidate + period.offset;
        const std::int64_t until = std::min(readingLimit, saturatingAdd(period.end, period.offset));
        if (from < until) {
            if (const auto reading = search(firstPeriod ? first : readingOf(from), until)) {
                return Instant{*reading - period.offset, 0};
            }
        }
        if (period.end == std::numeric_limits<std::int64_t>::max()) {
            break;
        }
        firstPeriod = false;
        candidate = std::max(period.end, candidate + 1);
        period = zone.periodAt(candidate);
    }
    return k_noActivation;
}

} // namespace reference
