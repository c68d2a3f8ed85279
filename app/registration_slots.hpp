// The registration slots: a queue of integers with a fixed capacity, used as a counting semaphore.
// The names are the queue's: put (a value in) takes a slot, take (a value out) frees one.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>

class RegistrationSlots {
  public:
    explicit RegistrationSlots(std::size_t capacity) : m_capacity(capacity) {}

    // Takes a slot: puts a value in, waiting while all slots are taken. Returns false, taking no
    // slot, once the queue is closed.
    bool put();

    // Frees a slot: takes a value out. Call once for each put that returned true.
    void take();

    // No slot is handed out after this.
    void close();

  private:
    std::mutex m_mutex;
    std::condition_variable m_freed;
    std::size_t m_capacity;
    std::size_t m_taken = 0;
    bool m_closed = false;
};

// A counter that can be waited on until it is back at zero.
class PendingCounter {
  public:
    void raise();
    void lower();
    void waitForZero();

  private:
    std::mutex m_mutex;
    std::condition_variable m_zero;
    std::size_t m_count = 0;
};
