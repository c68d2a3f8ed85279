#include "schedule/completion_signal.hpp"

#include "base/mutex.hpp"

struct CompletionSignal::State {
    Mutex mutex;
    CondVar changed;
    bool set GUARDED_BY(mutex) = false;
};

CompletionSignal::CompletionSignal() : m_state(std::make_shared<State>()) {}

void CompletionSignal::set() {
    // A waiter may drop its copy (and the object this was called on) the moment it sees the
    // signal set; a copy of its own keeps the state alive until the notification is done.
    const std::shared_ptr<State> state = m_state;
    MutexLock lock(state->mutex);
    state->set = true;
    state->changed.notifyAll();
}

void CompletionSignal::wait() const {
    State& state = *m_state;
    MutexLock lock(state.mutex);
    while (!state.set) {
        state.changed.wait(state.mutex);
    }
}
