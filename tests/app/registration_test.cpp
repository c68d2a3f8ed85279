#include "app/registration.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>
#include <thread>

namespace {

// Accepts every expression but "bad", numbering like the Scheduler, and records how many add
// calls overlap.
class FakeScheduler : public TaskAdder {
  public:
    std::pair<TaskId, std::optional<Error>> add(std::string_view expression,
                                                TimedJob job) override {
        const int inside = ++m_inside;
        int seen = m_maxInside.load();
        while (inside > seen && !m_maxInside.compare_exchange_weak(seen, inside)) {
        }
        // Give other registrations the chance to overlap with this one.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        --m_inside;
        if (expression == "bad") {
            return {0, Error("rejected " + std::string(expression))};
        }
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
        return {++m_lastId, std::nullopt};
    }

    int maxInside() const { return m_maxInside.load(); }
    std::vector<TimedJob>& jobs() { return m_jobs; }

  private:
    std::atomic<int> m_inside{0};
    std::atomic<int> m_maxInside{0};
    std::mutex m_mutex;
    TaskId m_lastId = 0;
    std::vector<TimedJob> m_jobs;
};

std::vector<std::string> ran;
std::mutex ranMutex;

const JobFactory recordingJob = [](const std::string&, const std::string& command) {
    return [command](Instant) {
        std::lock_guard lock(ranMutex);
        ran.push_back(command);
    };
};

} // namespace

TEST(Registration, NeverMoreThanThreeAtOnceAndAllRecordsPresent) {
    Registration state;
    FakeScheduler scheduler;
    std::vector<CrontabCmdList> entries;
    for (int i = 0; i < 5; ++i) {
        entries.push_back({"cmd" + std::to_string(i), "* * * * *"});
    }
    registerTaskEntries(state, scheduler, entries, recordingJob);
    EXPECT_LE(scheduler.maxInside(), 3);
    ASSERT_EQ(state.taskRecords.size(), 5u);
    std::set<TaskId> ids;
    for (const CrontabTaskList& record : state.taskRecords) {
        ids.insert(record.Id);
        EXPECT_FALSE(record.ErrMsg.has_value());
    }
    EXPECT_EQ(ids, (std::set<TaskId>{1, 2, 3, 4, 5}));
}

TEST(Registration, RejectedEntryKeepsItsRecordAndUsesNoNumber) {
    Registration state;
    FakeScheduler scheduler;
    registerTaskEntries(state, scheduler, {{"p", "ok"}, {"q", "bad"}, {"r", "ok"}}, recordingJob);
    ASSERT_EQ(state.taskRecords.size(), 3u);
    std::set<TaskId> accepted;
    for (const CrontabTaskList& record : state.taskRecords) {
        if (record.Cmd == "q") {
            EXPECT_EQ(record.Id, 0);
            ASSERT_TRUE(record.ErrMsg.has_value());
            EXPECT_EQ(record.ErrMsg->message(), "rejected bad");
            EXPECT_EQ(record.Crontab, "bad");
        } else {
            EXPECT_FALSE(record.ErrMsg.has_value());
            accepted.insert(record.Id);
        }
    }
    EXPECT_EQ(accepted, (std::set<TaskId>{1, 2}));
}

TEST(Registration, AllRejectedAndEmptyListsFinish) {
    Registration all;
    FakeScheduler scheduler;
    registerTaskEntries(all, scheduler, {{"a", "bad"}, {"b", "bad"}}, recordingJob);
    ASSERT_EQ(all.taskRecords.size(), 2u);
    for (const CrontabTaskList& record : all.taskRecords) {
        EXPECT_EQ(record.Id, 0);
    }
    EXPECT_TRUE(scheduler.jobs().empty());

    Registration none;
    registerTaskEntries(none, scheduler, {}, recordingJob);
    EXPECT_TRUE(none.taskRecords.empty());
}

TEST(Registration, SameEntryTwiceGivesTwoJobsThatBothRun) {
    Registration state;
    FakeScheduler scheduler;
    registerTaskEntries(state, scheduler, {{"echo x", "ok"}, {"echo x", "ok"}}, recordingJob);
    ASSERT_EQ(state.taskRecords.size(), 2u);
    EXPECT_NE(state.taskRecords[0].Id, state.taskRecords[1].Id);
    ran.clear();
    for (auto& job : scheduler.jobs()) {
        job(Instant{});
    }
    EXPECT_EQ(ran, (std::vector<std::string>{"echo x", "echo x"}));
}

TEST(RegistrationSlots, PutWaitsForAFreedSlot) {
    RegistrationSlots slots(1);
    ASSERT_TRUE(slots.put());
    std::atomic<bool> second{false};
    std::thread waiter([&] {
        slots.put();
        second = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(second.load());
    slots.take();
    waiter.join();
    EXPECT_TRUE(second.load());
    slots.close();
    EXPECT_FALSE(slots.put());
}
