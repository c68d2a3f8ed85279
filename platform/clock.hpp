// The system clock (wall time, can jump) and the monotonic clock (elapsed time).
#pragma once

#include <cstdint>

#include "base/instant.hpp"

// Now on the system clock, as an absolute instant.
Instant systemNow();

// Nanoseconds on a clock that only moves forward; unaffected by changes of the system clock, and
// counting the time the machine spends suspended (CLOCK_BOOTTIME on Linux, the interrupt time on
// Windows where the system offers it precisely).
std::int64_t monotonicNanos();
