// Time zones: for any instant, the offset from UTC in force and the period in which it holds.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include "core/civil_time.hpp"
#include "core/error.hpp"

// One stretch of constant offset: [start, end) in UTC seconds since the Unix epoch.
struct OffsetPeriod {
    std::int32_t offset = 0; // seconds east of UTC
    std::int64_t start = std::numeric_limits<std::int64_t>::min();
    std::int64_t end = std::numeric_limits<std::int64_t>::max();
};

class Zone {
public:
    virtual ~Zone() = default;

    // The offset in force at utcSeconds and the period around it during which it holds.
    virtual OffsetPeriod periodAt(std::int64_t utcSeconds) const = 0;

    // The name the zone was looked up with ("UTC", "Local", "Europe/Berlin" ...).
    virtual const std::string& name() const = 0;
};

// UTC, shared.
std::shared_ptr<const Zone> utcZone();

// The machine's local zone, read once on first use (POSIX: TZ or /etc/localtime; Windows: the
// system's dynamic time-zone information). Falls back to UTC when it cannot be read.
std::shared_ptr<const Zone> localZone();

// Looks a zone prefix name up: "" and "UTC" give UTC, "Local" the local zone; names containing
// ".." or beginning with "/" or "\" fail with "time: invalid location name"; other names come from
// the IANA database and fail with "unknown time zone NAME" or the database reader's error text.
Expected<std::shared_ptr<const Zone>> loadZone(std::string_view name);

// The wall-clock reading of an instant (whole seconds) in a zone.
CivilTime civilInZone(const Zone& zone, std::int64_t utcSeconds);
