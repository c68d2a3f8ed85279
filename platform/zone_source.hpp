// Where time-zone data comes from: the IANA database the platform provides (POSIX: the files under
// /usr/share/zoneinfo; Windows: a copy built into the program) and the local zone's setting.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

// The TZif content of the database zone name (for example "Europe/Berlin"); nullopt when the
// database has no such zone; fails with the system's message when it exists but cannot be read.
// The caller has already refused names that could leave the database.
std::optional<Expected<std::string>> readZoneDatabase(std::string_view name);

// How the local zone is set on this machine.
struct LocalZoneSetting {
    enum class Kind {
        tzVariable, // text is the value of TZ (POSIX)
        tzif,       // text is TZif content (POSIX /etc/localtime)
        rule,       // text is a POSIX TZ rule (Windows: the system's current rules)
        utc,        // nothing could be read
    };
    Kind kind = Kind::utc;
    std::string text;
};

// Reads the local zone setting now; never fails (an unreadable setting gives Kind::utc).
LocalZoneSetting readLocalZoneSetting();
