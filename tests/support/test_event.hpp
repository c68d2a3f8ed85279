// A one-shot event for tests: set once from any thread, waited on with an upper bound.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

class TestEvent {
  public:
    void set() const {
        std::lock_guard lock(m_state->mutex);
        m_state->set = true;
        m_state->changed.notify_all();
    }
    bool isSet() const {
        std::lock_guard lock(m_state->mutex);
        return m_state->set;
    }
    // True once set; false when patience ran out first.
    bool waitFor(std::chrono::nanoseconds patience) const {
        std::unique_lock lock(m_state->mutex);
        return m_state->changed.wait_for(lock, patience, [this] { return m_state->set; });
    }

  private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool set = false;
    };
    // Copies share the event, so a thread may keep one after the test's own is gone.
    std::shared_ptr<State> m_state = std::make_shared<State>();
};
