// Proleptic Gregorian calendar arithmetic on day numbers: day 0 is 1970-01-01, a Thursday.
// Inline, because the activation search reads the calendar in its inner loop; every division is
// by a constant and unsigned, so that it compiles to a multiplication.
#pragma once

#include <cstdint>

struct CivilDate {
    std::int64_t year = 1970;
    int month = 1; // 1..12
    int day = 1;   // 1..31
};

// A count of seconds split into whole days (rounded down) and the second of the day.
struct DaySecond {
    std::int64_t days;
    int secondOfDay; // 0..86399
};

constexpr bool isLeapYear(std::int64_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The number of days of a month (1..12) of a year.
constexpr int daysInMonth(std::int64_t year, int month) {
    constexpr int k_days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : k_days[month - 1];
}

// Floor division of a value by a positive constant; unsigned for the values at or after zero,
// where readings mostly are.
template <std::int64_t k_divisor> constexpr std::int64_t floorDivide(std::int64_t value) {
    if (value >= 0) {
        return static_cast<std::int64_t>(static_cast<std::uint64_t>(value) / k_divisor);
    }
    return -static_cast<std::int64_t>((0 - static_cast<std::uint64_t>(value) + (k_divisor - 1)) /
                                      k_divisor);
}

constexpr DaySecond splitDays(std::int64_t seconds) {
    const std::int64_t days = floorDivide<86400>(seconds);
    // In unsigned arithmetic: days * 86400 may lie below the smallest value, the remainder never.
    return {days, static_cast<int>(static_cast<std::uint64_t>(seconds) -
                                   static_cast<std::uint64_t>(days) * 86400u)};
}

// 0 is Sunday.
constexpr int weekdayFromDays(std::int64_t days) {
    return static_cast<int>(days + 4 - floorDivide<7>(days + 4) * 7);
}

// The day number of a date; month and day may lie outside their ranges and carry over (month 13
// is January of the next year, day 0 the last day of the month before). Howard Hinnant's
// days_from_civil, with years starting in March and eras of 400 years.
constexpr std::int64_t daysFromCivil(std::int64_t year, std::int64_t month, std::int64_t day) {
    if (month < 1 || month > 12) {
        const std::int64_t carry = (month > 0 ? month - 1 : month - 12) / 12;
        year += carry;
        month -= carry * 12;
    }
    const std::int64_t y = month <= 2 ? year - 1 : year;
    const std::int64_t era = floorDivide<400>(y);
    const auto yearOfEra = static_cast<std::uint64_t>(y - era * 400);
    const auto monthFromMarch = static_cast<std::uint64_t>(month > 2 ? month - 3 : month + 9);
    const std::uint64_t dayOfEra =
        yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + (153 * monthFromMarch + 2) / 5;
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468 + (day - 1);
}

// The date of a day number (Howard Hinnant's civil_from_days).
constexpr CivilDate civilFromDays(std::int64_t days) {
    const std::int64_t z = days + 719468;
    const std::int64_t era = floorDivide<146097>(z);
    const auto dayOfEra = static_cast<std::uint64_t>(z - era * 146097);
    const std::uint64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::uint64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::uint64_t monthFromMarch = (5 * dayOfYear + 2) / 153;
    CivilDate date;
    date.day = static_cast<int>(dayOfYear - (153 * monthFromMarch + 2) / 5 + 1);
    date.month = static_cast<int>(monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9);
    date.year = static_cast<std::int64_t>(yearOfEra) + era * 400 + (date.month <= 2 ? 1 : 0);
    return date;
}
