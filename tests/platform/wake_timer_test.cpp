/*
 * Checks that a timer sleeps until an absolute monotonic deadline in nanoseconds and returns true
 * only when a wake ended the sleep, even one that came before it.
 */
#include "platform/wake_timer.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "platform/clock.hpp"

namespace {

constexpr std::int64_t k_millisecond = 1'000'000;
// About 11 years: a lost wake hangs the test instead of looking like a normal end.
constexpr std::int64_t k_far = 100000LL * 3600 * 1'000'000'000;

TEST(WakeTimer, APassedDeadlineReturnsAtOnceUnwoken) {
    WakeTimer timer;
    EXPECT_FALSE(timer.sleepUntil(monotonicNanos() - k_millisecond));
    EXPECT_FALSE(timer.sleepUntil(0));
}

TEST(WakeTimer, NeverReturnsBeforeTheDeadline) {
    WakeTimer timer;
    const std::int64_t deadline = monotonicNanos() + 20 * k_millisecond;
    EXPECT_FALSE(timer.sleepUntil(deadline));
    EXPECT_GE(monotonicNanos(), deadline);
}

TEST(WakeTimer, AnEarlierWakeEndsTheNextSleepOnceOnly) {
    WakeTimer timer;
    timer.wake();
    timer.wake();
    EXPECT_TRUE(timer.sleepUntil(monotonicNanos() + k_far));
    // The two wakes count as one, so this sleep must run to its deadline.
    const std::int64_t deadline = monotonicNanos() + 5 * k_millisecond;
    EXPECT_FALSE(timer.sleepUntil(deadline));
    EXPECT_GE(monotonicNanos(), deadline);
}

TEST(WakeTimer, AWakeFromAnotherThreadCutsALongSleepShort) {
    WakeTimer timer;
    std::thread waker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        timer.wake();
    });
    EXPECT_TRUE(timer.sleepUntil(monotonicNanos() + k_far));
    waker.join();
}

} // namespace
