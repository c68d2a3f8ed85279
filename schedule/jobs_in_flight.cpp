/*
 * Keeps a count and a list of signals under one mutex; the signals are set with the mutex
 * released.
 */
#include "schedule/jobs_in_flight.hpp"

#include <utility>

void JobsInFlight::raise() {
    MutexLock lock(m_mutex);
    ++m_count;
}

void JobsInFlight::lower() {
    std::vector<CompletionSignal> ready;
    {
        MutexLock lock(m_mutex);
        --m_count;
        if (m_count == 0) {
            ready.swap(m_waiting);
        }
    }
    for (CompletionSignal& signal : ready) {
        signal.set();
    }
}

void JobsInFlight::setWhenZero(CompletionSignal signal) {
    {
        MutexLock lock(m_mutex);
        // Checked and queued under one lock, so lower() cannot reach zero in between and leave the
        // signal waiting.
        if (m_count != 0) {
            m_waiting.push_back(std::move(signal));
            return;
        }
    }
    signal.set();
}
