#include "schedule/jobs_in_flight.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {

TEST(JobsInFlight, SignalIsSetAtOnceWhenNothingIsInFlight) {
    JobsInFlight jobs;
    CompletionSignal signal;
    jobs.setWhenZero(signal);
    EXPECT_TRUE(signal.isSet());
}

TEST(JobsInFlight, SignalFollowsTheLastJob) {
    JobsInFlight jobs;
    jobs.raise();
    jobs.raise();
    CompletionSignal first;
    CompletionSignal second;
    jobs.setWhenZero(first);
    jobs.setWhenZero(second);
    jobs.lower();
    EXPECT_FALSE(first.isSet());
    EXPECT_EQ(jobs.count(), 1);
    jobs.lower();
    EXPECT_TRUE(first.isSet());
    EXPECT_TRUE(second.isSet());
    // A later rise does not unset what was set.
    jobs.raise();
    EXPECT_TRUE(first.isSet());
    jobs.lower();
}

TEST(JobsInFlight, JobsEndingOnManyThreadsReachZero) {
    JobsInFlight jobs;
    constexpr int k_jobs = 16;
    for (int i = 0; i < k_jobs; ++i) {
        jobs.raise();
    }
    CompletionSignal signal;
    jobs.setWhenZero(signal);
    std::vector<std::thread> threads;
    for (int i = 0; i < k_jobs; ++i) {
        threads.emplace_back([&] { jobs.lower(); });
    }
    EXPECT_TRUE(signal.waitFor(std::chrono::seconds(20)));
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(jobs.count(), 0);
}

} // namespace
