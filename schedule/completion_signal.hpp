// A one-way signal that becomes set once and stays set; copies share the same signal.
// The Scheduler's stop returns one that is set when no job is in flight any more.
#pragma once

#include <chrono>
#include <memory>

class CompletionSignal {
  public:
    // A signal that is not set.
    CompletionSignal();

    // Sets the signal and releases every waiter. Setting again does nothing.
    void set();

    // Whether the signal has been set.
    bool isSet() const;

    // Blocks until the signal is set.
    void wait() const;

    // Blocks until the signal is set or the timeout (elapsed time) has passed; true when set.
    bool waitFor(std::chrono::nanoseconds timeout) const;

  private:
    struct State;
    std::shared_ptr<State> m_state;
};
