// The plainest sleep until a deadline on the clock of monotonicNanos (clock_nanosleep on an
// absolute deadline): the reference for how late the Scheduler's wake-ups are. Linux, as the
// benchmarks.
#pragma once

#include <time.h>

#include <cerrno>
#include <cstdint>

inline void sleepUntilBare(std::int64_t deadlineNanos) {
    const std::int64_t at = deadlineNanos < 0 ? 0 : deadlineNanos;
    const timespec deadline{static_cast<time_t>(at / 1'000'000'000),
                            static_cast<long>(at % 1'000'000'000)};
    while (clock_nanosleep(CLOCK_BOOTTIME, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}
