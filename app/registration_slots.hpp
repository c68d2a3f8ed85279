// The registration slots: a queue of integers with a fixed capacity, used as a counting semaphore.
// The names are the queue's: put (a value in) takes a slot, take (a value out) frees one.
#pragma once

#include <cstddef>

#include "base/mutex.hpp"

class RegistrationSlots {
  public:
    explicit RegistrationSlots(std::size_t capacity) : m_capacity(capacity) {}

    // Takes a slot: puts a value in, waiting while all slots are taken. Returns false, taking no
    // slot, once the queue is closed.
    bool put() EXCLUDES(m_mutex);

    // Frees a slot: takes a value out. Call once for each put that returned true.
    void take() EXCLUDES(m_mutex);

    // No slot is handed out after this.
    void close() EXCLUDES(m_mutex);

  private:
    Mutex m_mutex;
    CondVar m_freed;
    const std::size_t m_capacity;
    std::size_t m_taken GUARDED_BY(m_mutex) = 0;
    bool m_closed GUARDED_BY(m_mutex) = false;
};

// A counter that can be waited on until it is back at zero.
class PendingCounter {
  public:
    void raise() EXCLUDES(m_mutex);
    void lower() EXCLUDES(m_mutex);
    void waitForZero() EXCLUDES(m_mutex);

  private:
    Mutex m_mutex;
    CondVar m_zero;
    std::size_t m_count GUARDED_BY(m_mutex) = 0;
};
