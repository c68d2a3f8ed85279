#include "app/overlap_guard.hpp"

OverlapGuard::Entered::~Entered() {
    if (m_guard != nullptr) {
        std::lock_guard lock(m_guard->m_lock);
        m_guard->m_running = false;
    }
}

std::optional<OverlapGuard::Entered> OverlapGuard::enter(const std::string& startedAt,
                                                         std::string& runningSince) {
    std::lock_guard lock(m_lock);
    if (m_running) {
        runningSince = m_startedAt;
        return std::nullopt;
    }
    m_running = true;
    m_startedAt = startedAt;
    return Entered(this);
}
