// RFC 3339 time texts: reading them into instants and writing instants in a zone.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/instant.hpp"
#include "time/zone.hpp"

// Reads "YYYY-MM-DDTHH:MM:SS", an optional fraction of up to any number of digits (nanoseconds
// kept), then "Z" or "+HH:MM" / "-HH:MM". Without an offset the reading is taken in `local`
// (its first occurrence in an overlap; a reading inside a gap moves forward by the gap). Fails
// with a message naming the text.
Expected<Instant> parseRfc3339(std::string_view text, const Zone& local);

// Writes the whole-second reading of an instant in a zone with its numeric offset, for example
// "2021-05-11T00:00:00+08:00" ("+00:00" for UTC); an offset with seconds is written "+HH:MM:SS".
std::string formatRfc3339(Instant instant, const Zone& zone);

// The first instant whose reading in the zone is `reading` (seconds of a reading taken as UTC);
// for a reading inside a gap, the instant the same distance past the start of the gap.
std::int64_t instantFromReading(const Zone& zone, std::int64_t reading);
