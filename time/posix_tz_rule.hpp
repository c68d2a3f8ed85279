// Time-zone rules in the POSIX TZ form ("EST5EDT,M3.2.0,M11.1.0",
// "<+1030>-10:30<+11>-11,M10.1.0,M4.1.0"), as found in the TZ variable and at the end of TZif
// files, with the extensions of TZif version 3 (transition times from -167 to 167 hours).
#pragma once

#include <cstdint>
#include <string_view>

#include "base/error.hpp"
#include "time/zone.hpp"

struct PosixTzRule {
    // A day of the year on which daylight saving starts or ends, and the local time of the change.
    struct Date {
        enum class Kind : std::uint8_t {
            julianNoLeap, // "Jn": day 1..365, February 29 never counted
            zeroBased,    // "n": day 0..365, February 29 counted in leap years
            monthWeekDay, // "Mm.w.d": weekday d of week w (5 = last) of month m
        };
        Kind kind = Kind::monthWeekDay;
        int day = 0;
        int month = 1;
        int week = 1;
        int weekday = 0;
        std::int32_t time = 7200; // seconds after local midnight, in the offset in force before
    };

    std::int32_t stdOffset = 0; // seconds east of UTC
    std::int32_t dstOffset = 0; // seconds east of UTC, when hasDst
    bool hasDst = false;
    Date dstStart;
    Date dstEnd;

    // The offset in force at utcSeconds and the period around it during which it holds. Periods
    // may be cut at instants where the offset does not change (far from utcSeconds).
    OffsetPeriod periodAt(std::int64_t utcSeconds) const;
};

// Reads a rule string; fails with "invalid time zone rule" and the text when it is malformed.
Expected<PosixTzRule> parsePosixTzRule(std::string_view text);
