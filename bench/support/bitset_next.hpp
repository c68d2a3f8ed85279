// A plain bitset activation search in UTC that keeps nothing between calls: it reads the calendar
// of t + 1 s, then finds the month, the day, the hour, the minute and the second each with a
// count-trailing-zeros in a 64-bit mask. The floor the activation search is held against; in UTC
// it gives the same answers up to the same year limit. The weekday patterns are made once, as any
// parser would.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

#include "base/instant.hpp"
#include "schedule/field_schedule.hpp"
#include "time/calendar.hpp"

class BitsetNext {
  public:
    using F = FieldSchedule;
    static constexpr std::uint64_t k_values = ~F::k_starMark;

    explicit BitsetNext(const F::Sets& sets) : m_sets(sets) {
        m_starred = ((sets[F::DayOfMonth] | sets[F::DayOfWeek]) & F::k_starMark) != 0;
        constexpr std::uint64_t k_months = 0x1FFE, k_days = 0xFFFFFFFE, k_weekdays = 0x7F;
        m_everyDay = (sets[F::Month] & k_months) == k_months &&
                     (m_starred ? (sets[F::DayOfMonth] & k_days) == k_days &&
                                      (sets[F::DayOfWeek] & k_weekdays) == k_weekdays
                                : (sets[F::DayOfMonth] & k_days) == k_days ||
                                      (sets[F::DayOfWeek] & k_weekdays) == k_weekdays);
        for (int startWeekday = 0; startWeekday < 7; ++startWeekday) {
            for (int day = 1; day <= 31; ++day) {
                m_weekdayDays[startWeekday] |=
                    ((sets[F::DayOfWeek] >> ((startWeekday + day - 1) % 7)) & 1) << day;
            }
        }
    }

    Instant operator()(Instant t) const;

  private:
    // The days 1..31 of a month starting on startWeekday that pass the day rule.
    std::uint64_t daysOf(std::int64_t year, int month, int startWeekday) const {
        const std::uint64_t days = m_sets[F::DayOfMonth] & k_values;
        const std::uint64_t weekdays = m_weekdayDays[startWeekday];
        return (m_starred ? days & weekdays : days | weekdays) &
               ((std::uint64_t{2} << daysInMonth(year, month)) - 1);
    }

    // The time of day within one day, or -1 when the rest of the day has no match.
    int timeOfDay(int time) const;

    F::Sets m_sets;
    bool m_starred;
    bool m_everyDay; // every day matches: the calendar need not be read
    std::array<std::uint64_t, 7> m_weekdayDays{};
};

inline int BitsetNext::timeOfDay(int time) const {
    const auto atLeast = [](std::uint64_t set, int value) {
        return value >= 64 ? 0 : (set & k_values) & (~std::uint64_t{0} << value);
    };
    while (time < 86400) {
        int hour = time / 3600;
        int minute = time / 60 % 60;
        int second = time % 60;
        const std::uint64_t hours = atLeast(m_sets[F::Hour], hour);
        if (hours == 0) {
            return -1;
        }
        if (std::countr_zero(hours) != hour) {
            hour = std::countr_zero(hours);
            minute = second = 0;
        }
        const std::uint64_t minutes = atLeast(m_sets[F::Minute], minute);
        if (minutes == 0) {
            time = (hour + 1) * 3600;
            continue;
        }
        if (std::countr_zero(minutes) != minute) {
            minute = std::countr_zero(minutes);
            second = 0;
        }
        const std::uint64_t seconds = atLeast(m_sets[F::Second], second);
        if (seconds == 0) {
            time = hour * 3600 + (minute + 1) * 60;
            continue;
        }
        return hour * 3600 + minute * 60 + std::countr_zero(seconds);
    }
    return -1;
}

inline Instant BitsetNext::operator()(Instant t) const {
    const auto atLeast = [](std::uint64_t set, int value) {
        return value >= 64 ? 0 : (set & k_values) & (~std::uint64_t{0} << value);
    };
    const DaySecond split = splitDays(t.seconds + 1);
    if (m_everyDay) {
        const int time = timeOfDay(split.secondOfDay);
        return Instant{split.days * 86400 + (time >= 0 ? time : 86400 + timeOfDay(0)), 0};
    }
    const CivilDate start = civilFromDays(split.days);
    std::int64_t year = start.year;
    int month = start.month;
    std::int64_t days = split.days - (start.day - 1); // the 1st of the month
    int day = start.day;
    int time = split.secondOfDay;
    const std::int64_t yearLimit = year + 6;
    while (year < yearLimit) {
        if (((m_sets[F::Month] >> month) & 1) == 0) {
            const std::uint64_t later = atLeast(m_sets[F::Month], month + 1);
            if (later == 0) {
                ++year;
            }
            month = std::countr_zero(later != 0 ? later : m_sets[F::Month] & k_values);
            days = daysFromCivil(year, month, 1);
            day = 1;
            time = 0;
            continue;
        }
        const std::uint64_t allowed = atLeast(daysOf(year, month, weekdayFromDays(days)), day);
        if (allowed == 0) {
            days += daysInMonth(year, month);
            if (++month == 13) {
                month = 1;
                ++year;
            }
            day = 1;
            time = 0;
            continue;
        }
        if (std::countr_zero(allowed) != day) {
            day = std::countr_zero(allowed);
            time = 0;
        }
        const int found = timeOfDay(time);
        if (found < 0) {
            ++day;
            time = 0;
            continue;
        }
        return Instant{(days + day - 1) * 86400 + found, 0};
    }
    return k_noActivation;
}
