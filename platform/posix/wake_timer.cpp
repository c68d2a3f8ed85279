#include "platform/wake_timer.hpp"

#include <cerrno>
#include <ctime>

#include <pthread.h>
#include <sys/prctl.h>

#include "platform/clock.hpp"

namespace {

timespec toTimespec(std::int64_t nanos) {
    timespec value;
    value.tv_sec = static_cast<time_t>(nanos / 1'000'000'000);
    value.tv_nsec = static_cast<long>(nanos % 1'000'000'000);
    return value;
}

// The default timer slack of 50 us lets the kernel wake a sleeper that much later to batch
// wake-ups; the sleeper here is the one thread whose punctuality matters.
void tightenTimerSlack() {
    thread_local bool done = false;
    if (!done) {
        prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
        done = true;
    }
}

} // namespace

struct WakeTimer::Impl {
    pthread_mutex_t mutex;
    pthread_cond_t cond;
    bool woken = false;

    Impl() {
        pthread_mutex_init(&mutex, nullptr);
        pthread_condattr_t attributes;
        pthread_condattr_init(&attributes);
        // Waits measure elapsed time: a change of the system clock must not move the wake-up.
        pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
        pthread_cond_init(&cond, &attributes);
        pthread_condattr_destroy(&attributes);
    }
    ~Impl() {
        pthread_cond_destroy(&cond);
        pthread_mutex_destroy(&mutex);
    }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
};

WakeTimer::WakeTimer() : m_impl(std::make_unique<Impl>()) {}

WakeTimer::~WakeTimer() = default;

bool WakeTimer::sleepUntil(std::int64_t deadlineNanos) {
    tightenTimerSlack();
    const timespec deadline = toTimespec(deadlineNanos < 0 ? 0 : deadlineNanos);
    pthread_mutex_lock(&m_impl->mutex);
    // An absolute deadline: time spent between the computation and the wait is not added.
    while (!m_impl->woken && monotonicNanos() < deadlineNanos) {
        pthread_cond_timedwait(&m_impl->cond, &m_impl->mutex, &deadline);
    }
    const bool woken = m_impl->woken;
    m_impl->woken = false;
    pthread_mutex_unlock(&m_impl->mutex);
    return woken;
}

void WakeTimer::wake() {
    pthread_mutex_lock(&m_impl->mutex);
    m_impl->woken = true;
    pthread_cond_signal(&m_impl->cond);
    pthread_mutex_unlock(&m_impl->mutex);
}
