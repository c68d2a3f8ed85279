// A parsed schedule expression: answers the first activation after an instant.
#pragma once

#include "base/instant.hpp"
#include "time/zone.hpp"

class Schedule {
  public:
    virtual ~Schedule() = default;

    // The first activation strictly after t, where t is read in the zone `local` (the zone used for
    // schedules without a zone prefix). Returns k_noActivation when there is none.
    virtual Instant next(Instant t, const Zone& local) const = 0;
};
