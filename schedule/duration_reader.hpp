// Reading duration texts such as "90s", "1h30m" or "1.5h" (the "@every" descriptor), and writing
// them in their usual form.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.hpp"

// The duration in nanoseconds: an optional sign, then "0" or groups of a decimal number (with an
// optional fraction) and a unit (ns, us, µs, μs, ms, s, m, h). Fails with
// `time: invalid duration "TEXT"`, `time: missing unit in duration "TEXT"` or
// `time: unknown unit "UNIT" in duration "TEXT"`; a total beyond 64-bit nanoseconds is invalid.
Expected<std::int64_t> readDuration(std::string_view text);

// The usual text of a duration in nanoseconds: "0s", "1.5s", "10m0s", "1h30m0s", and below one
// second "500ms", "1.5µs", "20ns"; a leading "-" when negative.
std::string durationText(std::int64_t nanos);
