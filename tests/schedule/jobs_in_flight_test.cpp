/*
 * Checks that JobsInFlight sets each signal given to setWhenZero() once its count, moved by
 * raise() and lower(), is at zero, or at once if it already is. SignalWatch observes the signals
 * from outside.
 */
#include "schedule/jobs_in_flight.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "tests/support/signal_watch.hpp"

namespace {

constexpr auto k_patience = std::chrono::seconds(20);

TEST(JobsInFlight, SignalIsSetAtOnceWhenNothingIsInFlight) {
    JobsInFlight jobs;
    CompletionSignal signal;
    jobs.setWhenZero(signal);
    EXPECT_TRUE(SignalWatch(signal).setWithin(k_patience));
}

TEST(JobsInFlight, SignalFollowsTheLastJob) {
    JobsInFlight jobs;
    jobs.raise();
    jobs.raise();
    CompletionSignal first;
    CompletionSignal second;
    jobs.setWhenZero(first);
    jobs.setWhenZero(second);
    const SignalWatch firstWatch(first);
    const SignalWatch secondWatch(second);
    jobs.lower();
    // One of two jobs is still running, so neither signal may be set yet.
    EXPECT_FALSE(firstWatch.seen());
    jobs.lower();
    EXPECT_TRUE(firstWatch.setWithin(k_patience));
    EXPECT_TRUE(secondWatch.setWithin(k_patience));
    // A later rise does not unset what was set.
    jobs.raise();
    EXPECT_TRUE(SignalWatch(first).setWithin(k_patience));
    jobs.lower();
}

TEST(JobsInFlight, JobsEndingOnManyThreadsReachZero) {
    JobsInFlight jobs;
    constexpr int k_jobs = 16;
    // All raises come before the signal is handed over; at zero it would be set immediately.
    for (int i = 0; i < k_jobs; ++i) {
        jobs.raise();
    }
    CompletionSignal signal;
    jobs.setWhenZero(signal);
    std::vector<std::thread> threads;
    for (int i = 0; i < k_jobs; ++i) {
        threads.emplace_back([&] { jobs.lower(); });
    }
    EXPECT_TRUE(SignalWatch(signal).setWithin(k_patience));
    // The signal may arrive while the last lower() is still returning, so the threads are joined
    // before jobs goes away.
    for (std::thread& thread : threads) {
        thread.join();
    }
    // Back at zero: a new signal is set at once.
    CompletionSignal after;
    jobs.setWhenZero(after);
    EXPECT_TRUE(SignalWatch(after).setWithin(k_patience));
}

} // namespace
