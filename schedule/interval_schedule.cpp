#include "schedule/interval_schedule.hpp"

#include <limits>

Instant IntervalSchedule::next(Instant t, const Zone&) const {
    constexpr std::int64_t k_max = std::numeric_limits<std::int64_t>::max();
    // Saturate rather than wrap for instants at the far end of the time line.
    const std::int64_t seconds =
        t.seconds > k_max - m_delaySeconds ? k_max : t.seconds + m_delaySeconds;
    return Instant{seconds, 0};
}
