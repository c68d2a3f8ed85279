#include "schedule/field_schedule.hpp"

#include <bit>
#include <limits>

#include "core/civil_time.hpp"

namespace {

constexpr std::uint64_t k_valueBits = ~FieldSchedule::k_starMark;

// No zone offset reaches a full day, so a UTC second this far past a reading limit has every
// later reading past it too.
constexpr std::int64_t k_offsetBound = 26 * 3600;

// The values of a set that are at least `from`.
constexpr std::uint64_t atLeast(std::uint64_t set, int from) {
    return from >= 64 ? 0 : (set & k_valueBits) & (~std::uint64_t{0} << from);
}

constexpr bool contains(std::uint64_t set, int value) { return (set >> value) & 1; }

int daysInMonth(std::int64_t year, int month) {
    constexpr int k_days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : k_days[month - 1];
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

FieldSchedule::FieldSchedule(const Sets& sets, std::shared_ptr<const Zone> zone)
    : m_sets(sets), m_zone(std::move(zone)) {
    for (const Field field : {Second, Minute, Hour, Month}) {
        if ((m_sets[field] & k_valueBits) == 0) {
            m_neverMatches = true;
        }
    }
    // "*" in either day field lets the other decide alone; two restricted fields widen each other.
    const bool starred = ((m_sets[DayOfMonth] | m_sets[DayOfWeek]) & k_starMark) != 0;
    const std::uint64_t monthDays = m_sets[DayOfMonth] & (((std::uint64_t{1} << 32) - 1) & ~1ULL);
    for (int firstWeekday = 0; firstWeekday < 7; ++firstWeekday) {
        std::uint64_t weekdayDays = 0;
        for (int day = 1; day <= 31; ++day) {
            if (contains(m_sets[DayOfWeek], (firstWeekday + day - 1) % 7)) {
                weekdayDays |= std::uint64_t{1} << day;
            }
        }
        m_dayMasks[firstWeekday] = starred ? (monthDays & weekdayDays) : (monthDays | weekdayDays);
    }
}

std::optional<std::int64_t> FieldSchedule::firstMatchingReading(std::int64_t from,
                                                                std::int64_t until) const {
    if (m_neverMatches) {
        return std::nullopt;
    }
    const int firstMonth = std::countr_zero(m_sets[Month] & k_valueBits);
    std::int64_t reading = from;
    // Each pass either answers or jumps to the start of the next candidate month, day, hour,
    // minute or second, so the loop ends within a few passes per month of the window.
    while (reading < until) {
        const CivilTime c = civilFromSeconds(reading);
        if (!contains(m_sets[Month], c.month)) {
            const std::uint64_t later = atLeast(m_sets[Month], c.month + 1);
            reading = later != 0 ? secondsFromCivil(c.year, std::countr_zero(later), 1, 0, 0, 0)
                                 : secondsFromCivil(c.year + 1, firstMonth, 1, 0, 0, 0);
            continue;
        }
        const int firstWeekday = ((c.weekday - (c.day - 1)) % 7 + 7) % 7;
        const std::uint64_t days =
            m_dayMasks[firstWeekday] & ((std::uint64_t{2} << daysInMonth(c.year, c.month)) - 1);
        if (!contains(days, c.day)) {
            const std::uint64_t later = atLeast(days, c.day + 1);
            reading = later != 0
                          ? secondsFromCivil(c.year, c.month, std::countr_zero(later), 0, 0, 0)
                          : secondsFromCivil(c.year, c.month + 1, 1, 0, 0, 0);
            continue;
        }
        if (!contains(m_sets[Hour], c.hour)) {
            const std::uint64_t later = atLeast(m_sets[Hour], c.hour + 1);
            reading = later != 0
                          ? secondsFromCivil(c.year, c.month, c.day, std::countr_zero(later), 0, 0)
                          : secondsFromCivil(c.year, c.month, c.day + 1, 0, 0, 0);
            continue;
        }
        if (!contains(m_sets[Minute], c.minute)) {
            const std::uint64_t later = atLeast(m_sets[Minute], c.minute + 1);
            const std::int64_t hourStart = reading - c.minute * 60 - c.second;
            reading = later != 0 ? hourStart + std::countr_zero(later) * 60 : hourStart + 3600;
            continue;
        }
        if (!contains(m_sets[Second], c.second)) {
            const std::uint64_t later = atLeast(m_sets[Second], c.second + 1);
            const std::int64_t minuteStart = reading - c.second;
            reading = later != 0 ? minuteStart + std::countr_zero(later) : minuteStart + 60;
            continue;
        }
        return reading;
    }
    return std::nullopt;
}

Instant FieldSchedule::next(Instant t, const Zone& local) const {
    if (m_neverMatches || t.seconds == std::numeric_limits<std::int64_t>::max()) {
        return k_noActivation;
    }
    const Zone& zone = m_zone ? *m_zone : local;
    std::int64_t candidate = t.seconds + 1;
    const std::int64_t lastYear = civilInZone(zone, candidate).year + 5;
    const std::int64_t readingLimit = secondsFromCivil(lastYear + 1, 1, 1, 0, 0, 0);
    // Walk the zone's stretches of constant offset: inside one, readings follow the time line one
    // to one, so the first matching reading there is the answer; gaps and overlaps fall out of
    // the change from one stretch to the next.
    while (saturatingAdd(candidate, -k_offsetBound) < readingLimit) {
        const OffsetPeriod period = zone.periodAt(candidate);
        const std::int64_t from = candidate + period.offset;
        const std::int64_t until = std::min(readingLimit, saturatingAdd(period.end, period.offset));
        if (from < until) {
            if (const auto reading = firstMatchingReading(from, until)) {
                return Instant{*reading - period.offset, 0};
            }
        }
        if (period.end == std::numeric_limits<std::int64_t>::max()) {
            break;
        }
        candidate = std::max(period.end, candidate + 1);
    }
    return k_noActivation;
}
