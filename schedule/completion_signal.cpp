#include "schedule/completion_signal.hpp"

#include <condition_variable>
#include <mutex>

struct CompletionSignal::State {
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    bool set = false;
};

CompletionSignal::CompletionSignal() : m_state(std::make_shared<State>()) {}

void CompletionSignal::set() {
    {
        std::lock_guard lock(m_state->mutex);
        m_state->set = true;
    }
    m_state->changed.notify_all();
}

bool CompletionSignal::isSet() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->set;
}

void CompletionSignal::wait() const {
    std::unique_lock lock(m_state->mutex);
    m_state->changed.wait(lock, [this] { return m_state->set; });
}

bool CompletionSignal::waitFor(std::chrono::nanoseconds timeout) const {
    std::unique_lock lock(m_state->mutex);
    return m_state->changed.wait_for(lock, timeout, [this] { return m_state->set; });
}
