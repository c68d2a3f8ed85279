#include "app/registration_slots.hpp"

bool RegistrationSlots::put() {
    std::unique_lock lock(m_mutex);
    m_freed.wait(lock, [&] { return m_closed || m_taken < m_capacity; });
    if (m_closed) {
        return false;
    }
    ++m_taken;
    return true;
}

void RegistrationSlots::take() {
    {
        std::lock_guard lock(m_mutex);
        --m_taken;
    }
    m_freed.notify_one();
}

void RegistrationSlots::close() {
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
    }
    m_freed.notify_all();
}

void PendingCounter::raise() {
    std::lock_guard lock(m_mutex);
    ++m_count;
}

void PendingCounter::lower() {
    std::lock_guard lock(m_mutex);
    if (--m_count == 0) {
        m_zero.notify_all();
    }
}

void PendingCounter::waitForZero() {
    std::unique_lock lock(m_mutex);
    m_zero.wait(lock, [&] { return m_count == 0; });
}
