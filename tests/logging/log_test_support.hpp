// The logging tests' clock: settable, in a zone of the test's choice.
#pragma once

#include <atomic>
#include <memory>

#include "logging/log_clock.hpp"
#include "tests/support/fake_zone.hpp"
#include "time/zone.hpp"

class FakeClock : public LogClock {
  public:
    explicit FakeClock(Instant now, std::shared_ptr<const Zone> zone = utcZone())
        : m_seconds(now.seconds), m_nanos(now.nanos), m_zone(std::move(zone)) {}

    Instant now() const override { return Instant{m_seconds.load(), m_nanos}; }
    const Zone& zone() const override { return *m_zone; }

    void set(std::int64_t seconds) { m_seconds = seconds; }
    void advance(std::int64_t seconds) { m_seconds += seconds; }

  private:
    std::atomic<std::int64_t> m_seconds;
    std::int32_t m_nanos;
    std::shared_ptr<const Zone> m_zone;
};

// A clock one second later at every reading: two readings for one record would disagree.
class TickingClock : public LogClock {
  public:
    explicit TickingClock(std::int64_t start) : m_seconds(start) {}
    Instant now() const override { return Instant{m_seconds.fetch_add(1), 0}; }
    const Zone& zone() const override { return *utcZone(); }

  private:
    mutable std::atomic<std::int64_t> m_seconds;
};
