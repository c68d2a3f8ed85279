// A schedule that fires a fixed number of whole seconds after the whole second of its start.
#pragma once

#include <cstdint>

#include "schedule/schedule.hpp"

class IntervalSchedule : public Schedule {
  public:
    // delaySeconds is at least 1.
    explicit IntervalSchedule(std::int64_t delaySeconds) : m_delaySeconds(delaySeconds) {}

    std::int64_t delaySeconds() const { return m_delaySeconds; }

    ClockStepRule clockStepRule() const override { return ClockStepRule::Elapsed; }

    // t without its fraction of a second, plus the delay; never none.
    Instant next(Instant t, const Zone& local) const override;

  private:
    std::int64_t m_delaySeconds;
};
