// The times a node of a cluster adapts to its links. The lead is how long before an activation
// its claim starts. The attempt limit is how long one request to one etcd member may take. Both
// follow what recent requests took: a slow link gets the time it needs, a fast one short claims.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "base/mutex.hpp"

// The shortest lead: a claim on a fast link still starts this much before its activation.
inline constexpr std::int64_t k_leastLeadNanos = 50'000'000;

// The shortest attempt limit: a member that has lost its quorum holds requests until its own,
// longer, time limit, and this leaves time to try the others.
inline constexpr std::int64_t k_leastAttemptNanos = 700'000'000;

// The attempt limit on a member that has not answered yet: enough for a connection and an
// answer over a link of some 600 ms each way.
inline constexpr std::int64_t k_firstContactNanos = 3'000'000'000;

// The longest attempt limit, however slow the answers were.
inline constexpr std::int64_t k_longestAttemptNanos = 8'000'000'000;

// The last durations seen, in nanoseconds: a window of the latest 128. Safe to use from many
// threads at once.
class RecentDurations {
  public:
    void add(std::int64_t nanos);

    // The 99th percentile of the window by nearest rank (the highest but one of a full window, so
    // that one outlier is passed over), nullopt when empty.
    std::optional<std::int64_t> p99() const;

  private:
    static constexpr std::size_t k_window = 128;
    mutable Mutex m_lock;
    std::array<std::int64_t, k_window> m_nanos GUARDED_BY(m_lock){};
    std::size_t
        m_count GUARDED_BY(m_lock) = 0; // added so far, the latest at (m_count - 1) % k_window
};

// The lead of a claim: three times the recent 99th percentile of claim times. It is at least
// k_leastLeadNanos and at most claimAheadNanos, which wins over the least. claimAheadNanos while
// no claim has been timed.
std::int64_t claimLeadNanos(std::optional<std::int64_t> p99ClaimNanos,
                            std::int64_t claimAheadNanos);

// The limit of one attempt on a member: three times the 99th percentile of its recent round trips
// (connection set-up and answer), at least k_leastAttemptNanos. k_firstContactNanos while it has
// none. Doubled for each of the last attempts in a row that ran out of time, at most twice. Never
// over k_longestAttemptNanos.
std::int64_t attemptLimitNanos(std::optional<std::int64_t> p99RoundTripNanos, int timeoutsInRow);
