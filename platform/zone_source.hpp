// Where time-zone data comes from: the IANA database the platform provides (POSIX: the files under
// /usr/share/zoneinfo; Windows: a copy built into the program) and the local zone's setting.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

// Zone files are small (the largest in the IANA database is under 4 KiB); anything bigger, or
// not a regular file (TZ=/dev/zero), is not read.
constexpr std::size_t k_maxZoneFileBytes = 1024 * 1024;

// The TZif content of the database zone name (for example "Europe/Berlin"); nullopt when the
// database has no such zone; fails with the system's message when it exists but cannot be read.
// The caller has already refused names that could leave the database.
std::optional<Expected<std::string>> readZoneDatabase(std::string_view name);

// A change date of the Windows zone rules, the fields of its SYSTEMTIME: year 0 for a recurring
// date (weekday dayOfWeek of week `day` of the month, 5 meaning the last), else a date of that
// year. The time is local, in the offset in force before the change.
struct SystemChangeDate {
    int year = 0;
    int month = 0; // 0: no change
    int dayOfWeek = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int milliseconds = 0;
};

// The current rules of the Windows zone. Biases are minutes to add to local time to get UTC.
struct SystemZoneRules {
    long standardBias = 0; // bias plus standard bias
    long daylightBias = 0; // bias plus daylight bias
    bool daylightDisabled = false;
    SystemChangeDate daylightDate;
    SystemChangeDate standardDate;
};

// The rules of the Windows zone in one year, where the system keeps rules per year (dynamic
// daylight saving).
struct SystemZoneYear {
    int year = 0;
    SystemZoneRules rules;
};

// How the local zone is set on this machine.
struct LocalZoneSetting {
    enum class Kind {
        tzVariable,  // text is the value of TZ (POSIX)
        tzif,        // text is TZif content (POSIX /etc/localtime)
        systemRules, // rules holds the system's current rules (Windows)
        utc,         // nothing could be read
    };
    Kind kind = Kind::utc;
    std::string text;
    SystemZoneRules rules;
    // Kind::systemRules: the rules of each year from the first to the last the system keeps,
    // ascending; years before the first follow the first, years after the last the last. Empty
    // where the system keeps none, and then rules holds for every year.
    std::vector<SystemZoneYear> years;
};

// Reads the local zone setting now; never fails (an unreadable setting gives Kind::utc).
LocalZoneSetting readLocalZoneSetting();
