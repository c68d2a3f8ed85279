// A sleep until a deadline on the monotonic clock (platform/clock.hpp) that another thread can cut
// short. The run loop of the Scheduler sleeps in one; hand-offs into the loop wake it.
#pragma once

#include <cstdint>
#include <memory>

class WakeTimer {
  public:
    // Creates the timer; on Windows a high-resolution waitable timer where the system has one.
    WakeTimer();
    ~WakeTimer();
    WakeTimer(const WakeTimer&) = delete;
    WakeTimer& operator=(const WakeTimer&) = delete;

    // Sleeps until monotonicNanos() >= deadlineNanos or until wake() is called, whichever comes
    // first; returns true when woken, false when the deadline passed. A wake() that came while
    // nobody slept ends the next sleep at once. On Linux a setting of the system clock also wakes
    // the sleeper (true). One sleeper at a time.
    bool sleepUntil(std::int64_t deadlineNanos);

    // Ends the current or the next sleep early. Callable from any thread.
    void wake();

  private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
