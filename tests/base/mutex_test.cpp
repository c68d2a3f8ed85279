// The waits hand the caller's lock to the condition variable and take it back; the timed mutex
// gives up while another thread holds it. ThreadSanitizer sees a lock given back twice.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/mutex.hpp"
#include "tests/support/test_event.hpp"

namespace {

constexpr std::chrono::seconds k_patience{60};

struct Flag {
    Mutex lock;
    CondVar changed;
    bool raised GUARDED_BY(lock) = false;

    void raise() {
        {
            MutexLock held(lock);
            raised = true;
        }
        changed.notifyAll();
    }
};

TEST(CondVar, WaitsEndOnANotificationWithTheLockHeld) {
    struct Case {
        const char* name;
        bool timed;
    };
    for (const Case& c : {Case{"wait", false}, Case{"waitUntil", true}}) {
        SCOPED_TRACE(c.name);
        Flag flag;
        TestEvent waiting;
        bool seen = false;
        std::thread waiter([&] {
            MutexLock held(flag.lock);
            waiting.set();
            const auto deadline = std::chrono::steady_clock::now() + k_patience;
            while (!flag.raised) {
                if (!c.timed) {
                    flag.changed.wait(flag.lock);
                } else if (!flag.changed.waitUntil(flag.lock, deadline)) {
                    break;
                }
            }
            seen = flag.raised;
        });
        ASSERT_TRUE(waiting.waitFor(k_patience));
        flag.raise();
        waiter.join();
        EXPECT_TRUE(seen);
    }
}

TEST(CondVar, WaitUntilEndsAtADeadlinePassed) {
    Flag flag;
    MutexLock held(flag.lock);
    EXPECT_FALSE(flag.changed.waitUntil(flag.lock, std::chrono::steady_clock::now()));
    // `held` gives the lock back at the end: a wait that gave it back as well unlocks twice.
}

TEST(TimedMutex, TryLockForGivesUpWhileAnotherThreadHoldsIt) {
    TimedMutex mutex;
    TestEvent taken;
    TestEvent giveBack;
    std::thread holder([&] {
        MutexLock held(mutex);
        taken.set();
        (void)giveBack.waitFor(k_patience);
    });
    ASSERT_TRUE(taken.waitFor(k_patience));
    const bool whileHeld = mutex.tryLockFor(std::chrono::milliseconds(1));
    if (whileHeld) {
        mutex.unlock();
    }
    EXPECT_FALSE(whileHeld);
    giveBack.set();
    const bool afterwards = mutex.tryLockFor(k_patience);
    if (afterwards) {
        MutexLock held(mutex, std::adopt_lock);
    }
    EXPECT_TRUE(afterwards);
    holder.join();
}

} // namespace
