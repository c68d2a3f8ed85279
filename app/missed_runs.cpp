#include "app/missed_runs.hpp"

#include <algorithm>

namespace {

constexpr std::int64_t k_nanosPerSecond = 1'000'000'000;

// A search over a long window of a schedule that fires every second stays bounded.
constexpr int k_searchLimit = 10'000'000;

Instant minus(Instant instant, std::int64_t nanos) {
    const std::int64_t total = instant.nanos - nanos % k_nanosPerSecond;
    Instant result{instant.seconds - nanos / k_nanosPerSecond, 0};
    if (total < 0) {
        result.seconds -= 1;
        result.nanos = static_cast<std::int32_t>(total + k_nanosPerSecond);
    } else {
        result.nanos = static_cast<std::int32_t>(total);
    }
    return result;
}

} // namespace

std::optional<Instant> missedActivation(const Schedule& schedule, const Zone& zone,
                                        Instant lastHandled, Instant now,
                                        std::int64_t windowNanos) {
    if (isNone(lastHandled) || lastHandled >= now) {
        return std::nullopt;
    }
    const Instant windowStart = minus(now, windowNanos);
    // An interval's cadence goes on from the last run; a calendar's activations do not depend on
    // where the search begins, so it begins just before the window, whose start still counts.
    const bool cadence = schedule.clockStepRule() == ClockStepRule::Elapsed;
    const Instant from = cadence ? lastHandled : std::max(lastHandled, minus(windowStart, 1));
    std::optional<Instant> latest;
    Instant at = from;
    for (int i = 0; i < k_searchLimit; ++i) {
        const Instant next = schedule.next(at, zone);
        if (isNone(next) || next >= now || next <= at) {
            break;
        }
        if (next >= windowStart && next > lastHandled) {
            latest = next;
        }
        at = next;
    }
    return latest;
}
