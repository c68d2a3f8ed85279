// What the Scheduler's run loop knows of time: the wall clock, elapsed time, and a sleep that a
// hand-off can cut short. The program uses the system clock; tests drive a fake one.
#pragma once

#include <cstdint>
#include <memory>

#include "base/instant.hpp"

class SchedulerClock {
  public:
    virtual ~SchedulerClock() = default;

    // Now on the wall clock (the system clock in the program), as an absolute instant.
    virtual Instant now() = 0;

    // Now on an elapsed-time clock in nanoseconds; it does not follow changes of the wall clock.
    virtual std::int64_t elapsedNanos() = 0;

    // Sleeps until elapsedNanos() >= deadline or until wake(); true when woken. A wake() while
    // nobody sleeps ends the next sleep at once. Called by the run loop only.
    virtual bool sleepUntil(std::int64_t deadlineNanos) = 0;

    // Ends the current or next sleep early. Called by threads handing something to the run loop.
    virtual void wake() = 0;
};

// The system clock, the monotonic clock and a platform WakeTimer.
std::unique_ptr<SchedulerClock> makeSystemSchedulerClock();
