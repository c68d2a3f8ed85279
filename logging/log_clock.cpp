/*
 * Ties LogClock to the platform's clock and local zone, both asked anew on each call.
 */
#include "logging/log_clock.hpp"

#include "platform/clock.hpp"

namespace {

class SystemLogClock : public LogClock {
  public:
    Instant now() const override { return systemNow(); }
    const Zone& zone() const override { return *localZone(); }
};

} // namespace

std::shared_ptr<const LogClock> systemLogClock() {
    // Built on the first call, thread-safely; later calls share it.
    static const auto clock = std::make_shared<SystemLogClock>();
    return clock;
}

CivilTime localCivil(const LogClock& clock, Instant instant) {
    return civilInZone(clock.zone(), instant.seconds);
}
