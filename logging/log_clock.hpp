// The clock and zone the logging reads local time from, behind an interface so that tests can
// stand at midnight or on a daylight-saving change without waiting.
#pragma once

#include <memory>

#include "base/instant.hpp"
#include "time/zone.hpp"

class LogClock {
  public:
    virtual ~LogClock() = default;

    // The current instant on the system clock.
    virtual Instant now() const = 0;

    // The zone that local wall-clock readings are taken in.
    virtual const Zone& zone() const = 0;
};

// The system clock in the machine's local zone; shared, lives as long as the process.
std::shared_ptr<const LogClock> systemLogClock();

// The wall-clock reading of instant in the clock's zone, the fraction of a second dropped.
CivilTime localCivil(const LogClock& clock, Instant instant);
