// The POSIX TZ rule of the Windows zone rules that the platform reads, so that the local zone of
// a Windows machine is evaluated by the same rule code as a TZ variable.
#pragma once

#include <string>

#include "platform/zone_source.hpp"

// "<STD>offset" and, where daylight saving applies and both change dates can be read,
// "<DST>offset,Mm.w.d/time,Mm.w.d/time". A date of one year only is read as the same weekday
// and week of every year (a date in the last seven days of its month as the last one).
std::string posixRuleOf(const SystemZoneRules& rules);
