// Which missed activation, if any, an entry with "missed": "run_once" catches up: the decision
// alone, on instants, so that it can be checked as a table.
#pragma once

#include <cstdint>
#include <optional>

#include "base/instant.hpp"
#include "schedule/schedule.hpp"
#include "time/zone.hpp"

// The latest activation of schedule after lastHandled and before now, but not before the window
// (windowNanos back from now); nullopt when there is none, or when lastHandled is none: an entry
// without history catches up nothing. Activations are read as the schedule reads them in zone,
// so a time that a daylight-saving gap skips is no activation, and a repeated hour gives the
// activations the schedule gives.
std::optional<Instant> missedActivation(const Schedule& schedule, const Zone& zone,
                                        Instant lastHandled, Instant now, std::int64_t windowNanos);
