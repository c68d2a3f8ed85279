// A one-way signal that becomes set once and stays set; copies share the same signal.
// The Scheduler's stop returns one that is set when no job is in flight any more.
#pragma once

#include <memory>

class CompletionSignal {
  public:
    // A signal that is not set.
    CompletionSignal();

    // Sets the signal and releases every waiter. Setting again does nothing.
    void set();

    // Blocks until the signal is set.
    void wait() const;

  private:
    struct State;
    std::shared_ptr<State> m_state;
};
