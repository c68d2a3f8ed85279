/*
 * Checks how JobStarter hands bodies to threads: prepare() parks one thread ahead of time, and
 * start() uses it or makes a new one. The tests supply the function that makes threads, so they
 * can count them, make creation fail or see a thread end. The threads are detached, so events
 * rather than joins tell when a body has run.
 */
#include "schedule/job_starter.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <system_error>
#include <thread>

#include "tests/support/test_event.hpp"

namespace {

constexpr auto k_patience = std::chrono::seconds(20);

// Counts the threads it makes and fails while told to.
struct CountingStarter {
    std::atomic<int> made{0};
    std::atomic<bool> failing{false};

    // The returned function keeps a pointer to this object, which must outlive the JobStarter. The
    // tests declare it first, so it is destroyed last.
    ThreadStarter starter() {
        return [this](std::function<void()> body) {
            // Thrown before the count and the thread, so a refused body never runs.
            if (failing) {
                throw std::system_error(
                    std::make_error_code(std::errc::resource_unavailable_try_again));
            }
            ++made;
            std::thread(std::move(body)).detach();
        };
    }
};

TEST(JobStarter, RunsEachBodyOnItsOwnThreadWithOrWithoutAParkedOne) {
    CountingStarter threads;
    JobStarter starter(threads.starter());
    TestEvent first;
    TestEvent second;
    TestEvent third;
    std::thread::id firstThread;
    std::thread::id secondThread;
    starter.prepare();
    starter.prepare(); // one parked thread at most
    EXPECT_EQ(threads.made, 1);
    // The first body outlives the start of the second, so their thread ids cannot be reused.
    starter.start([&, first, second]() mutable {
        // Written before the event is set and read only after the wait, which orders the two
        // threads.
        firstThread = std::this_thread::get_id();
        first.set();
        (void)second.waitFor(k_patience);
    });
    EXPECT_EQ(threads.made, 1); // the parked thread took it
    starter.start([&] {
        secondThread = std::this_thread::get_id();
        second.set();
    });
    EXPECT_EQ(threads.made, 2); // none parked: made at once
    ASSERT_TRUE(first.waitFor(k_patience));
    ASSERT_TRUE(second.waitFor(k_patience));
    EXPECT_NE(firstThread, secondThread);
    starter.prepare();
    starter.start([&] { third.set(); });
    EXPECT_TRUE(third.waitFor(k_patience));
}

TEST(JobStarter, AFailedPreparationIsDroppedAndStartReportsItsOwnFailure) {
    CountingStarter threads;
    threads.failing = true;
    JobStarter starter(threads.starter());
    starter.prepare();
    // Nothing is parked after the failed preparation, so start() has to make a thread itself and
    // passes on that error.
    EXPECT_THROW(starter.start([] {}), std::system_error);
    threads.failing = false;
    TestEvent ran;
    starter.start([&] { ran.set(); });
    EXPECT_TRUE(ran.waitFor(k_patience));
}

TEST(JobStarter, AParkedThreadEndsUnusedWhenTheStarterGoes) {
    TestEvent ended;
    {
        JobStarter starter([&](std::function<void()> body) {
            // Wraps the body to signal after it returns, which for a parked thread means it was
            // released.
            std::thread([&ended, body = std::move(body)] {
                body();
                ended.set();
            }).detach();
        });
        starter.prepare();
        EXPECT_FALSE(ended.isSet());
    }
    // Destroying the starter must release the thread without a job.
    EXPECT_TRUE(ended.waitFor(k_patience));
}

} // namespace
