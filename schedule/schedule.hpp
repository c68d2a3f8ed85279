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

    // The first activation after the years that next searches, within 400 years of t; asked only
    // when next found none. The calendar repeats every 400 years, so a schedule with none there
    // never runs. k_noActivation by default: only a field schedule's search has an end.
    virtual Instant nextBeyondHorizon(Instant /*t*/, const Zone& /*local*/) const {
        return k_noActivation;
    }
};

// The first activation strictly after t: next, or when next finds none, nextBeyondHorizon, so that
// a schedule whose dates are rare (29 February across 2100) is not given up.
inline Instant nextActivation(const Schedule& schedule, Instant t, const Zone& local) {
    const Instant next = schedule.next(t, local);
    return isNone(next) ? schedule.nextBeyondHorizon(t, local) : next;
}
