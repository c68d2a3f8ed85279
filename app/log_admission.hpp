// Bounds the output of finished runs that wait for the Logger. A run takes room for its output
// before it hands over its record, and gives the room back after. A run that gets no room within
// the wait logs an error instead. So a stalled log cannot gather every run's output.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>

#include "base/mutex.hpp"

class LogAdmission {
  public:
    // Room that one record holds; given back when this goes.
    class Ticket {
      public:
        Ticket(LogAdmission* owner, std::size_t bytes) : m_owner(owner), m_bytes(bytes) {}
        Ticket(Ticket&& other) noexcept : m_owner(other.m_owner), m_bytes(other.m_bytes) {
            other.m_owner = nullptr;
        }
        Ticket& operator=(Ticket&&) = delete;
        Ticket(const Ticket&) = delete;
        ~Ticket();

      private:
        LogAdmission* m_owner;
        std::size_t m_bytes;
    };

    // At most budget bytes admitted at once; a record waits at most wait for room.
    LogAdmission(std::size_t budget, std::chrono::milliseconds wait);

    // Room for a record of bytes, once the records admitted leave enough; nullopt when none came
    // within the wait. A record larger than the whole budget goes in alone.
    std::optional<Ticket> admit(std::size_t bytes) EXCLUDES(m_lock);

  private:
    void release(std::size_t bytes) EXCLUDES(m_lock);

    // Room for a record of bytes now.
    bool hasRoomFor(std::size_t bytes) const REQUIRES(m_lock);

    const std::size_t m_budget;
    const std::chrono::milliseconds m_wait;
    Mutex m_lock;
    CondVar m_freed;
    std::size_t m_admitted GUARDED_BY(m_lock) = 0;
};
