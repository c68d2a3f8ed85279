/*
 * Joins the wall clock, the monotonic clock and a WakeTimer into one SchedulerClock; sleep
 * deadlines are passed to the timer as they come, so they must be readings of elapsedNanos, not
 * wall-clock times.
 */
#include "schedule/scheduler_clock.hpp"

#include "platform/clock.hpp"
#include "platform/wake_timer.hpp"

namespace {

class SystemSchedulerClock final : public SchedulerClock {
  public:
    Instant now() override { return systemNow(); }
    std::int64_t elapsedNanos() override { return monotonicNanos(); }
    bool sleepUntil(std::int64_t deadlineNanos) override {
        return m_timer.sleepUntil(deadlineNanos);
    }
    void wake() override { m_timer.wake(); }

  private:
    WakeTimer m_timer;
};

} // namespace

std::unique_ptr<SchedulerClock> makeSystemSchedulerClock() {
    return std::make_unique<SystemSchedulerClock>();
}
