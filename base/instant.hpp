// A point on the absolute time line: seconds since 1970-01-01T00:00:00Z plus nanoseconds.
// Held as two parts so that the longest interval schedules cannot overflow.
#pragma once

#include <compare>
#include <cstdint>

struct Instant {
    std::int64_t seconds = 0; // since the Unix epoch, UTC
    std::int32_t nanos = 0;   // 0 .. 999'999'999

    auto operator<=>(const Instant&) const = default;
};

// Seconds from the Unix epoch back to 0001-01-01T00:00:00Z, the zero instant.
inline constexpr std::int64_t k_zeroInstantSeconds = -62135596800;

// The zero instant stands for "no activation".
inline constexpr Instant k_noActivation{k_zeroInstantSeconds, 0};

inline constexpr bool isNone(const Instant& instant) {
    return instant == k_noActivation;
}
