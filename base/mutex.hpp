// Locks that clang's thread-safety analysis can follow, as the standard library's carry no
// annotations: a mutex, the scoped lock, a condition variable, and a timed mutex.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "base/thread_annotations.hpp"

class CAPABILITY("mutex") Mutex {
  public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock() ACQUIRE() { m_mutex.lock(); }
    void unlock() RELEASE() { m_mutex.unlock(); }

  private:
    friend class CondVar;
    std::mutex m_mutex;
};

// Holds a Mutex or a TimedMutex from its construction to its end.
template <class Lockable> class SCOPED_CAPABILITY MutexLock {
  public:
    explicit MutexLock(Lockable& lock) ACQUIRE(lock) : m_lock(lock) { m_lock.lock(); }

    // Takes over a lock the caller holds already (one that tryLockFor took).
    MutexLock(Lockable& lock, std::adopt_lock_t) REQUIRES(lock) : m_lock(lock) {}

    ~MutexLock() RELEASE() { m_lock.unlock(); }

    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

  private:
    Lockable& m_lock;
};

// Waits release the Mutex the caller holds while they sleep and hold it again on return. A wait
// may end without a notification, so callers wait in a loop until their condition holds.
class CondVar {
  public:
    CondVar() = default;
    CondVar(const CondVar&) = delete;
    CondVar& operator=(const CondVar&) = delete;

    void wait(Mutex& mutex) REQUIRES(mutex) {
        std::unique_lock<std::mutex> held(mutex.m_mutex, std::adopt_lock);
        m_changed.wait(held);
        held.release(); // the caller's lock stays the caller's
    }

    // As wait, ending at deadline at the latest; false when it ended there.
    bool waitUntil(Mutex& mutex, std::chrono::steady_clock::time_point deadline) REQUIRES(mutex) {
        std::unique_lock<std::mutex> held(mutex.m_mutex, std::adopt_lock);
        const bool notified = m_changed.wait_until(held, deadline) == std::cv_status::no_timeout;
        held.release();
        return notified;
    }

    void notifyOne() { m_changed.notify_one(); }
    void notifyAll() { m_changed.notify_all(); }

  private:
    std::condition_variable m_changed;
};

// A lock that a thread may give up waiting for. Made of a Mutex and a CondVar: ThreadSanitizer
// does not follow the timed lock of std::timed_mutex (pthread_mutex_clocklock).
class CAPABILITY("mutex") TimedMutex {
  public:
    TimedMutex() = default;
    TimedMutex(const TimedMutex&) = delete;
    TimedMutex& operator=(const TimedMutex&) = delete;

    void lock() ACQUIRE() {
        MutexLock guard(m_state);
        while (m_held) {
            m_free.wait(m_state);
        }
        m_held = true;
    }

    void unlock() RELEASE() {
        {
            MutexLock guard(m_state);
            m_held = false;
        }
        m_free.notifyOne();
    }

    // Takes the lock if it comes free within limit; true when taken.
    bool tryLockFor(std::chrono::nanoseconds limit) TRY_ACQUIRE(true) {
        MutexLock guard(m_state);
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (m_held) {
            if (!m_free.waitUntil(m_state, deadline) && m_held) {
                return false;
            }
        }
        m_held = true;
        return true;
    }

  private:
    Mutex m_state;
    CondVar m_free;
    bool m_held GUARDED_BY(m_state) = false;
};
