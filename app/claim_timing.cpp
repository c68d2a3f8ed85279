#include "app/claim_timing.hpp"

#include <algorithm>

namespace {

// A lead or an attempt limit is this many times the slow end of recent times, so that one
// slower answer does not miss it.
constexpr std::int64_t k_margin = 3;

// Attempts that ran out of time double the limit up to this many times.
constexpr int k_mostDoublings = 2;

} // namespace

void RecentDurations::add(std::int64_t nanos) {
    MutexLock guard(m_lock);
    m_nanos[m_count % k_window] = nanos;
    ++m_count;
}

std::optional<std::int64_t> RecentDurations::p99() const {
    std::array<std::int64_t, k_window> sorted{};
    std::size_t size = 0;
    {
        MutexLock guard(m_lock);
        size = std::min(m_count, k_window);
        std::copy_n(m_nanos.begin(), size, sorted.begin());
    }
    if (size == 0) {
        return std::nullopt;
    }
    std::sort(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(size));
    // The rank below which 99 % of the window lies, rounded up.
    const std::size_t rank = (size * 99 + 99) / 100;
    return sorted[rank - 1];
}

std::int64_t claimLeadNanos(std::optional<std::int64_t> p99ClaimNanos,
                            std::int64_t claimAheadNanos) {
    if (!p99ClaimNanos) {
        return claimAheadNanos;
    }
    const std::int64_t lead = std::max(*p99ClaimNanos * k_margin, k_leastLeadNanos);
    return std::min(lead, claimAheadNanos);
}

std::int64_t attemptLimitNanos(std::optional<std::int64_t> p99RoundTripNanos, int timeoutsInRow) {
    std::int64_t limit = p99RoundTripNanos
                             ? std::max(*p99RoundTripNanos * k_margin, k_leastAttemptNanos)
                             : k_firstContactNanos;
    for (int i = 0; i < std::min(timeoutsInRow, k_mostDoublings); ++i) {
        limit *= 2;
    }
    return std::min(limit, k_longestAttemptNanos);
}
