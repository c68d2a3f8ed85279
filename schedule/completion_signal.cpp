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
    // A waiter may drop its copy (and the object this was called on) the moment it sees the
    // signal set; a copy of its own keeps the state alive until the notification is done.
    const std::shared_ptr<State> state = m_state;
    std::lock_guard lock(state->mutex);
    state->set = true;
    state->changed.notify_all();
}

void CompletionSignal::wait() const {
    std::unique_lock lock(m_state->mutex);
    m_state->changed.wait(lock, [this] { return m_state->set; });
}
