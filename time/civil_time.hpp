// Calendar readings of UTC seconds since the Unix epoch, and their text form.
#pragma once

#include <cstdint>
#include <string>

#include "time/calendar.hpp"

struct CivilTime {
    std::int64_t year = 1970;
    int month = 1;   // 1..12
    int day = 1;     // 1..31
    int hour = 0;    // 0..23
    int minute = 0;  // 0..59
    int second = 0;  // 0..59
    int weekday = 4; // 0 is Sunday
};

// The calendar reading of seconds since the Unix epoch, taken as UTC.
CivilTime civilFromSeconds(std::int64_t seconds);

// Seconds since the Unix epoch of a reading taken as UTC; fields out of range carry over.
std::int64_t secondsFromCivil(std::int64_t year, std::int64_t month, std::int64_t day,
                              std::int64_t hour, std::int64_t minute, std::int64_t second);

// Appends value in decimal, zero-padded to at least width digits (a minus sign before them).
void appendZeroPadded(std::string& out, std::int64_t value, int width);

// Appends "YYYY-MM-DD HH:MM:SS" with dateSeparator between the date's fields.
void appendCivilTime(std::string& out, const CivilTime& time, char dateSeparator);
