// A parsed schedule expression: answers the first activation after an instant.
#pragma once

#include "base/instant.hpp"
#include "time/zone.hpp"

// How a schedule's next activation follows a step of the system clock (see the Scheduler).
enum class ClockStepRule {
    Fixed,     // fixed times of day: a step back keeps the next activation, so none runs twice
    Repeating, // repeats within the day: after a step back it goes on from the new time
    Elapsed,   // counts elapsed time: a step of either kind moves it along with the clock
};

class Schedule {
  public:
    virtual ~Schedule() = default;

    virtual ClockStepRule clockStepRule() const = 0;

    // The first activation strictly after t, where t is read in the zone `local` (the zone used for
    // schedules without a zone prefix). Returns k_noActivation when there is none. One thread at a
    // time per schedule: a schedule may keep what it found for the next call.
    virtual Instant next(Instant t, const Zone& local) const = 0;
};
