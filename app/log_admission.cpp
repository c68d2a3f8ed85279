#include "app/log_admission.hpp"

LogAdmission::Ticket::~Ticket() {
    if (m_owner != nullptr) {
        m_owner->release(m_bytes);
    }
}

LogAdmission::LogAdmission(std::size_t budget, std::chrono::milliseconds wait)
    : m_budget(budget), m_wait(wait) {}

std::optional<LogAdmission::Ticket> LogAdmission::admit(std::size_t bytes) {
    std::unique_lock lock(m_lock);
    const bool admitted = m_freed.wait_for(lock, m_wait, [&] {
        return m_admitted == 0 || (m_admitted <= m_budget && bytes <= m_budget - m_admitted);
    });
    if (!admitted) {
        return std::nullopt;
    }
    m_admitted += bytes;
    return Ticket(this, bytes);
}

void LogAdmission::release(std::size_t bytes) {
    {
        std::lock_guard lock(m_lock);
        m_admitted -= bytes;
    }
    m_freed.notify_all();
}

LogAdmission& logAdmission() {
    // Never destroyed: job threads may still log while the process ends.
    static LogAdmission& admission =
        *new LogAdmission(std::size_t{1} << 30, std::chrono::seconds(60));
    return admission;
}
