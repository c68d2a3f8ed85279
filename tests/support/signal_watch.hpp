// Watches a CompletionSignal, which offers only a blocking wait, from a thread of its own.
#pragma once

#include <chrono>
#include <thread>

#include "schedule/completion_signal.hpp"
#include "tests/support/test_event.hpp"

class SignalWatch {
  public:
    // Starts watching at once, so that a set that comes later is seen as soon as it happens. The
    // watching thread holds copies of its own and may outlive the watch (a signal never set).
    explicit SignalWatch(CompletionSignal signal) {
        std::thread([signal, seen = m_seen] {
            signal.wait();
            seen.set();
        }).detach();
    }

    // Whether the watcher has seen the signal set so far.
    bool seen() const { return m_seen.isSet(); }

    // True once the signal is set; false when patience ran out first.
    bool setWithin(std::chrono::nanoseconds patience) const { return m_seen.waitFor(patience); }

  private:
    TestEvent m_seen;
};
