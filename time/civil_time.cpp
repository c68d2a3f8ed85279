/*
 * Converts between Unix seconds and calendar fields by splitting off whole days and leaving the
 * date itself to the day-number arithmetic, then writes such readings as text. The functions keep
 * no state, and the text ones append to the caller's string.
 */
#include "time/civil_time.hpp"

CivilTime civilFromSeconds(std::int64_t seconds) {
    const DaySecond split = splitDays(seconds);
    const CivilDate date = civilFromDays(split.days);
    CivilTime civil;
    civil.year = date.year;
    civil.month = date.month;
    civil.day = date.day;
    civil.hour = split.secondOfDay / 3600;
    civil.minute = split.secondOfDay / 60 % 60;
    civil.second = split.secondOfDay % 60;
    civil.weekday = weekdayFromDays(split.days);
    return civil;
}

std::int64_t secondsFromCivil(std::int64_t year, std::int64_t month, std::int64_t day,
                              std::int64_t hour, std::int64_t minute, std::int64_t second) {
    // Hours, minutes and seconds are simply added, so out-of-range values carry: hour 25 becomes
    // 01:00 on the next day.
    return daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
}

void appendZeroPadded(std::string& out, std::int64_t value, int width) {
    // Unsigned, so that the most negative value has a magnitude too.
    std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : value;
    // The sign goes out before the padding and does not count towards width: -5 at width 4 gives
    // "-0005".
    if (value < 0) {
        out.push_back('-');
    }
    char digits[24];
    int count = 0;
    // Digits come out lowest first and are appended in reverse below; testing at the end gives
    // zero its one digit.
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude > 0);
    for (int i = count; i < width; ++i) {
        out.push_back('0');
    }
    while (count > 0) {
        out.push_back(digits[--count]);
    }
}

void appendCivilTime(std::string& out, const CivilTime& time, char dateSeparator) {
    appendZeroPadded(out, time.year, 4);
    out.push_back(dateSeparator);
    appendZeroPadded(out, time.month, 2);
    out.push_back(dateSeparator);
    appendZeroPadded(out, time.day, 2);
    out.push_back(' ');
    appendZeroPadded(out, time.hour, 2);
    out.push_back(':');
    appendZeroPadded(out, time.minute, 2);
    out.push_back(':');
    appendZeroPadded(out, time.second, 2);
}
