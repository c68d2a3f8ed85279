/*
 * Lets one run in at a time: enter sets the flag under the lock, and destroying the Entered it
 * returned clears it through leave.
 */
#include "app/overlap_guard.hpp"

OverlapGuard::Entered::~Entered() {
    // Null after a move, so a moved-from temporary does not end the run early.
    if (m_guard != nullptr) {
        m_guard->leave();
    }
}

std::optional<OverlapGuard::Entered> OverlapGuard::enter(const std::string& startedAt,
                                                         std::string& runningSince) {
    MutexLock lock(m_lock);
    if (m_running) {
        runningSince = m_startedAt;
        return std::nullopt;
    }
    m_running = true;
    m_startedAt = startedAt;
    return Entered(this);
}

void OverlapGuard::leave() {
    MutexLock lock(m_lock);
    m_running = false;
}
