#include "platform/clock.hpp"

#include <time.h>

Instant systemNow() {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return Instant{static_cast<std::int64_t>(now.tv_sec), static_cast<std::int32_t>(now.tv_nsec)};
}

std::int64_t monotonicNanos() {
    timespec now;
    // CLOCK_MONOTONIC stops while the machine is suspended; this one goes on.
    clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}
