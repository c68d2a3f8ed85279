/*
 * Makes threads wait on two separate counts, each under its own mutex: slots taken, bounded by the
 * capacity, and registrations pending, awaited until zero.
 */
#include "app/registration_slots.hpp"

bool RegistrationSlots::put() {
    MutexLock lock(m_mutex);
    // Checked again after each wake, as another thread may have taken the freed slot first; close
    // ends the wait too.
    while (!m_closed && m_taken >= m_capacity) {
        m_freed.wait(m_mutex);
    }
    if (m_closed) {
        return false;
    }
    ++m_taken;
    return true;
}

void RegistrationSlots::take() {
    {
        MutexLock lock(m_mutex);
        --m_taken;
    }
    m_freed.notifyOne();
}

void RegistrationSlots::close() {
    {
        MutexLock lock(m_mutex);
        m_closed = true;
    }
    m_freed.notifyAll();
}

void PendingCounter::raise() {
    MutexLock lock(m_mutex);
    ++m_count;
}

void PendingCounter::lower() {
    MutexLock lock(m_mutex);
    if (--m_count == 0) {
        m_zero.notifyAll();
    }
}

void PendingCounter::waitForZero() {
    MutexLock lock(m_mutex);
    while (m_count != 0) {
        m_zero.wait(m_mutex);
    }
}
