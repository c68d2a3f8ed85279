// A queue of integers with a fixed capacity, used as a counting semaphore: putting a value in takes
// a slot and waits while every slot is taken; taking a value out frees one.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>

class RegistrationSlots {
  public:
    explicit RegistrationSlots(std::size_t capacity) : m_capacity(capacity) {}

    // Takes a slot, waiting while all are taken. Returns false once the queue is closed.
    bool put();

    // Frees a slot.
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
