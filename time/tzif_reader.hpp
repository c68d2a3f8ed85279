// Reader of TZif files (RFC 8536, versions 1 to 4), the format of the IANA time-zone database.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

// The offsets of a zone over time: offsets[i] holds from transitions[i] (UTC seconds) up to the
// next transition; initialOffset before the first one; after the last, the footer rule (POSIX TZ
// form, empty when the file has none) when present, else the last offset. Offsets are seconds east
// of UTC.
struct TzifData {
    std::vector<std::int64_t> transitions;
    std::vector<std::int32_t> offsets;
    std::int32_t initialOffset = 0;
    std::string footer;
};

// Reads the content of a TZif file; version 2 and later use the 64-bit data and the footer. Leap
// second records are skipped. Fails with "malformed time zone data: " and the reason.
Expected<TzifData> parseTzif(std::string_view bytes);
