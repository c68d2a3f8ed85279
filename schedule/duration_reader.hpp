// Reading duration texts such as "90s", "1h30m" or "1.5h" (the "@every" descriptor).
#pragma once

#include <cstdint>
#include <string_view>

#include "base/error.hpp"

// The duration in nanoseconds: an optional sign, then "0" or groups of a decimal number (with an
// optional fraction) and a unit (ns, us, µs, μs, ms, s, m, h). Fails with
// `time: invalid duration "TEXT"`, `time: missing unit in duration "TEXT"` or
// `time: unknown unit "UNIT" in duration "TEXT"`; a total beyond 64-bit nanoseconds is invalid.
Expected<std::int64_t> readDuration(std::string_view text);
