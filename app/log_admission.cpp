/*
 * Counts admitted bytes under one lock: admit waits for room and hands out a ticket, whose
 * destructor returns the bytes and wakes the waiters.
 */
#include "app/log_admission.hpp"

LogAdmission::Ticket::~Ticket() {
    if (m_owner != nullptr) {
        m_owner->release(m_bytes);
    }
}

LogAdmission::LogAdmission(std::size_t budget, std::chrono::milliseconds wait)
    : m_budget(budget), m_wait(wait) {}

std::optional<LogAdmission::Ticket> LogAdmission::admit(std::size_t bytes) {
    MutexLock lock(m_lock);
    const auto deadline = std::chrono::steady_clock::now() + m_wait;
    while (!hasRoomFor(bytes)) {
        if (!m_freed.waitUntil(m_lock, deadline) && !hasRoomFor(bytes)) {
            return std::nullopt;
        }
    }
    m_admitted += bytes;
    return Ticket(this, bytes);
}

bool LogAdmission::hasRoomFor(std::size_t bytes) const {
    // The first comparison keeps the unsigned subtraction from wrapping while a record larger than
    // the budget is admitted.
    return m_admitted == 0 || (m_admitted <= m_budget && bytes <= m_budget - m_admitted);
}

void LogAdmission::release(std::size_t bytes) {
    {
        MutexLock lock(m_lock);
        m_admitted -= bytes;
    }
    m_freed.notifyAll();
}
