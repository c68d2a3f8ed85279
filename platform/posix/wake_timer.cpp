#include "platform/wake_timer.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include "platform/clock.hpp"
#include "platform/posix/descriptor.hpp"

namespace {

constexpr std::int64_t k_nanosPerSecond = 1'000'000'000;

timespec toTimespec(std::int64_t nanos) {
    timespec value;
    value.tv_sec = static_cast<time_t>(nanos / k_nanosPerSecond);
    value.tv_nsec = static_cast<long>(nanos % k_nanosPerSecond);
    return value;
}

// Reads what a timer or event descriptor holds, so that it stops being readable.
bool drain(int fd) {
    std::uint64_t count = 0;
    return read(fd, &count, sizeof count) == static_cast<ssize_t>(sizeof count);
}

// Arms `fd` to become readable (failing its read with ECANCELED) when the system clock is set.
// The expiry itself lies centuries ahead and never comes.
void armClockSetNotice(int fd) {
    itimerspec far{};
    far.it_value.tv_sec = static_cast<time_t>(systemNow().seconds + 100LL * 366 * 86400);
    timerfd_settime(fd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &far, nullptr);
}

} // namespace

// A timer on the clock of monotonicNanos (CLOCK_BOOTTIME, which counts a suspension, so a
// deadline passed while suspended ends the sleep at resume), an event for wake(), and a notice of
// a setting of the system clock. Each may be missing (-1) on an old kernel: without the timer the
// poll's own millisecond timeout serves; without the notice a step is seen at the next wake-up.
struct WakeTimer::Impl {
    Descriptor timerFd{timerfd_create(CLOCK_BOOTTIME, TFD_CLOEXEC | TFD_NONBLOCK)};
    Descriptor eventFd{eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
    Descriptor clockSetFd{timerfd_create(CLOCK_REALTIME, TFD_CLOEXEC | TFD_NONBLOCK)};
    const int timer = timerFd.get();
    const int event = eventFd.get();
    const int clockSet = clockSetFd.get();

    Impl() {
        if (clockSet >= 0) {
            armClockSetNotice(clockSet);
        }
    }
};

WakeTimer::WakeTimer() : m_impl(std::make_unique<Impl>()) {}

WakeTimer::~WakeTimer() = default;

bool WakeTimer::sleepUntil(std::int64_t deadlineNanos) {
    Impl& impl = *m_impl;
    if (impl.timer >= 0 && deadlineNanos > 0) {
        itimerspec when{};
        when.it_value = toTimespec(deadlineNanos);
        // An absolute deadline: time spent between the computation and the wait is not added.
        timerfd_settime(impl.timer, TFD_TIMER_ABSTIME, &when, nullptr);
    }
    while (true) {
        const std::int64_t left = deadlineNanos - monotonicNanos();
        int timeoutMillis = -1;
        if (left <= 0) {
            timeoutMillis = 0;
        } else if (impl.timer < 0) {
            timeoutMillis = static_cast<int>(std::min<std::int64_t>(left / 1'000'000 + 1, 1 << 30));
        }
        pollfd watched[3] = {
            {impl.event, POLLIN, 0}, {impl.clockSet, POLLIN, 0}, {impl.timer, POLLIN, 0}};
        const int ready = poll(watched, impl.timer >= 0 && left > 0 ? 3 : 2, timeoutMillis);
        if (ready < 0 && errno != EINTR) {
            // Never seen for three private descriptors; a short plain sleep keeps it from spinning.
            if (left <= 0) {
                return false;
            }
            const timespec pause = toTimespec(std::min<std::int64_t>(left, 100'000'000));
            nanosleep(&pause, nullptr);
            continue;
        }
        bool woken = false;
        if ((watched[0].revents & POLLIN) != 0) {
            woken = drain(impl.event);
        }
        if ((watched[1].revents & POLLIN) != 0) {
            // The system clock was set: wake so that the caller reads the clocks afresh.
            drain(impl.clockSet);
            armClockSetNotice(impl.clockSet);
            woken = true;
        }
        if ((watched[2].revents & POLLIN) != 0) {
            drain(impl.timer);
        }
        if (woken) {
            return true;
        }
        if (left <= 0) {
            return false;
        }
    }
}

void WakeTimer::wake() {
    const std::uint64_t one = 1;
    // A full counter (never in practice) already stands for a pending wake.
    (void)!write(m_impl->event, &one, sizeof one);
}
