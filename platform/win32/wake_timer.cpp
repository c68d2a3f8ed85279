#include "platform/wake_timer.hpp"

#include <algorithm>

#include "platform/clock.hpp"
#include "platform/win32/handle.hpp"
#include "platform/win32/windows_api.hpp"

namespace {

// Not in every SDK's headers; Windows 10 1803 and later know it.
constexpr DWORD k_highResolutionTimer = 0x00000002;

// A plain waitable timer follows the system tick (15.6 ms by default), far too coarse for jobs
// that must start on the second; the high-resolution kind is used where the system offers it.
HANDLE createTimer() {
    HANDLE timer =
        CreateWaitableTimerExW(nullptr, nullptr, k_highResolutionTimer, TIMER_ALL_ACCESS);
    if (timer == nullptr) {
        timer = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
    }
    return timer;
}

// Arms the timer for `left` nanoseconds. A relative due time counts elapsed time, so a change of
// the system clock does not move it.
bool arm(HANDLE timer, std::int64_t left) {
    if (timer == nullptr) {
        return false;
    }
    LARGE_INTEGER due;
    // Negative values are relative, in 100 ns units; round up so the timer never fires early.
    due.QuadPart = -((left + 99) / 100);
    return SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE) != 0;
}

} // namespace

struct WakeTimer::Impl {
    Handle timer{createTimer()};
    Handle event{CreateEventW(nullptr, FALSE, FALSE, nullptr)}; // auto-reset
};

WakeTimer::WakeTimer() : m_impl(std::make_unique<Impl>()) {}

WakeTimer::~WakeTimer() = default;

bool WakeTimer::sleepUntil(std::int64_t deadlineNanos) {
    const HANDLE event = m_impl->event.get();
    const HANDLE timer = m_impl->timer.get();
    while (true) {
        const std::int64_t left = deadlineNanos - monotonicNanos();
        if (left <= 0) {
            return WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
        }
        if (arm(timer, left)) {
            // The event comes first so that a wake is seen even when the timer fired as well.
            const HANDLE handles[2] = {event, timer};
            const DWORD result = WaitForMultipleObjects(2, handles, FALSE, INFINITE);
            if (result == WAIT_OBJECT_0) {
                CancelWaitableTimer(timer);
                return true;
            }
            if (result == WAIT_OBJECT_0 + 1) {
                // Check the deadline again on the monotonic clock, which may lag the timer's own
                // clock by a fraction of a tick.
                continue;
            }
        }
        // Without a usable timer the event wait's own timeout serves, coarse but still a sleep.
        const std::int64_t millis = std::min<std::int64_t>(left / 1'000'000 + 1, 0xFFFFFFFE);
        if (WaitForSingleObject(event, static_cast<DWORD>(millis)) == WAIT_OBJECT_0) {
            return true;
        }
    }
}

void WakeTimer::wake() {
    SetEvent(m_impl->event.get());
}
