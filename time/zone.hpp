// Time zones: for any instant, the offset from UTC in force and the period in which it holds.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "time/civil_time.hpp"

// One stretch of constant offset: [start, end) in UTC seconds since the Unix epoch.
struct OffsetPeriod {
    std::int32_t offset = 0; // seconds east of UTC
    std::int64_t start = std::numeric_limits<std::int64_t>::min();
    std::int64_t end = std::numeric_limits<std::int64_t>::max();
};

// No zone's offset reaches a day: the periods that can hold a wall-clock reading lie within this
// distance of it.
inline constexpr std::int64_t k_offsetBound = 26 * 3600;

class Zone {
  public:
    Zone();
    Zone(const Zone&);
    Zone& operator=(const Zone&);
    virtual ~Zone() = default;

    // A number that no other zone object of the process has had, and that an assignment renews:
    // lets a caller keep a period it was given and know whose it is.
    std::uint64_t serial() const { return m_serial; }

    // The offset in force at utcSeconds and the period around it during which it holds.
    virtual OffsetPeriod periodAt(std::int64_t utcSeconds) const = 0;

    // The name the zone was looked up with ("UTC", "Local", "Europe/Berlin" ...).
    virtual const std::string& name() const = 0;

  private:
    std::uint64_t m_serial;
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

// A zone named name from the content of a TZif file; fails with the reader's message.
Expected<std::shared_ptr<const Zone>> zoneFromTzif(std::string name, std::string_view bytes);

// A zone named name that follows a POSIX TZ rule such as "EST5EDT,M3.2.0,M11.1.0"; fails with
// "invalid time zone rule" and the text.
Expected<std::shared_ptr<const Zone>> zoneFromPosixRule(std::string name, std::string_view rule);

// The zone that a TZ variable with this value selects, as POSIX systems read it: a database zone
// name, a file path (either optionally after ':'), a rule, or the empty text for UTC. Named
// "Local"; UTC when the value cannot be used.
std::shared_ptr<const Zone> zoneFromTzVariable(std::string_view value);

// Reads the local zone setting now, bypassing the copy that localZone keeps.
std::shared_ptr<const Zone> readLocalZone();

// The wall-clock reading of an instant (whole seconds) in a zone.
CivilTime civilInZone(const Zone& zone, std::int64_t utcSeconds);
