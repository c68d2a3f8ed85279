// Fakes shared by the logging tests: a settable clock with a zone that can change offset.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "logging/log_clock.hpp"
#include "time/zone.hpp"

// A zone whose offset changes at given UTC instants (a daylight-saving rule in miniature).
class StepZone : public Zone {
  public:
    struct Step {
        std::int64_t from; // UTC seconds from which offset holds
        std::int32_t offset;
    };

    explicit StepZone(std::vector<Step> steps) : m_steps(std::move(steps)) {}

    OffsetPeriod periodAt(std::int64_t utcSeconds) const override {
        OffsetPeriod period;
        for (std::size_t i = 0; i < m_steps.size(); ++i) {
            if (m_steps[i].from <= utcSeconds) {
                period.offset = m_steps[i].offset;
                period.start = m_steps[i].from;
                period.end = i + 1 < m_steps.size() ? m_steps[i + 1].from : period.end;
            }
        }
        return period;
    }
    const std::string& name() const override { return m_name; }

  private:
    std::vector<Step> m_steps;
    std::string m_name = "Test/Steps";
};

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
