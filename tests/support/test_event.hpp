// A one-shot event for tests: set once from any thread, waited on with an upper bound.
#pragma once

#include <chrono>
#include <memory>

#include "base/mutex.hpp"

class TestEvent {
  public:
    void set() const {
        State& state = *m_state;
        MutexLock lock(state.mutex);
        state.set = true;
        state.changed.notifyAll();
    }
    bool isSet() const {
        State& state = *m_state;
        MutexLock lock(state.mutex);
        return state.set;
    }
    // True once set; false when patience ran out first.
    bool waitFor(std::chrono::nanoseconds patience) const {
        State& state = *m_state;
        MutexLock lock(state.mutex);
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (!state.set) {
            if (!state.changed.waitUntil(state.mutex, deadline) && !state.set) {
                return false;
            }
        }
        return true;
    }

  private:
    struct State {
        Mutex mutex;
        CondVar changed;
        bool set GUARDED_BY(mutex) = false;
    };
    // Copies share the event, so a thread may keep one after the test's own is gone.
    std::shared_ptr<State> m_state = std::make_shared<State>();
};
