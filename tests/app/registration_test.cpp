#include "app/registration.hpp"
#include "tests/support/test_event.hpp"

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

const JobFactory recordingJob = [](const std::string&, const std::string& command,
                                   const RunControls& controls) {
    return [command, controls](Instant) {
        std::lock_guard lock(ranMutex);
        ran.push_back(command + (controls.overlap ? "" : " (no overlap)") +
                      (controls.timeoutNanos == 0
                           ? ""
                           : " (limit " + std::to_string(controls.timeoutNanos) + ")"));
    };
};

EntryValue text(std::string value) {
    return {EntryValue::Kind::Text, std::move(value)};
}

EntryValue truth(bool value) {
    return {EntryValue::Kind::Bool, value ? "true" : "false"};
}

EntryValue other(std::string json) {
    return {EntryValue::Kind::Other, std::move(json)};
}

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

TEST(Registration, RefusesEntriesWhoseRunControlsAreWrong) {
    struct Case {
        std::string cmd;
        std::optional<EntryValue> timeout;
        std::optional<EntryValue> overlap;
        const char* error; // nullptr: accepted
        const char* ran;
    };
    const Case cases[] = {
        {"a", text("10m"), truth(false), nullptr, "a (no overlap) (limit 600000000000)"},
        {"a", text("1s"), truth(true), nullptr, "a (limit 1000000000)"},
        {"a", std::nullopt, truth(false), nullptr, "a (no overlap)"},
        {"a", text("1h30m"), std::nullopt, nullptr, "a (limit 5400000000000)"},
        {"a", text("ten minutes"), std::nullopt,
         "invalid timeout \"ten minutes\": time: invalid duration \"ten minutes\"", nullptr},
        {"a", text("10"), std::nullopt,
         "invalid timeout \"10\": time: missing unit in duration \"10\"", nullptr},
        {"a", text("10x"), std::nullopt,
         "invalid timeout \"10x\": time: unknown unit \"x\" in duration \"10x\"", nullptr},
        {"a", text("999ms"), std::nullopt,
         "invalid timeout \"999ms\": below the least time limit of 1s", nullptr},
        {"a", text("-5s"), std::nullopt,
         "invalid timeout \"-5s\": below the least time limit of 1s", nullptr},
        {"a", other("90"), std::nullopt,
         "invalid timeout \"90\": time: missing unit in duration \"90\"", nullptr},
        {"a", other("0"), std::nullopt,
         "invalid timeout \"0\": a duration text such as \"90s\" is expected", nullptr},
        {"a", truth(true), std::nullopt,
         "invalid timeout \"true\": time: invalid duration \"true\"", nullptr},
        {"a", std::nullopt, text("false"), "invalid overlap value: \"false\"", nullptr},
        {"a", std::nullopt, other("0"), "invalid overlap value: 0", nullptr},
        {"a", std::nullopt, other("[true]"), "invalid overlap value: [true]", nullptr},
        // Such a command would run only up to the NUL, while its whole text is logged.
        {std::string("echo a\0rm -rf x", 16), std::nullopt, std::nullopt,
         "command text holds a NUL character (\\u0000)", nullptr},
    };
    for (const Case& c : cases) {
        Registration state;
        FakeScheduler scheduler;
        registerTaskEntries(state, scheduler, {{c.cmd, "ok", c.timeout, c.overlap}, {"b", "ok"}},
                            recordingJob);
        ASSERT_EQ(state.taskRecords.size(), 2u);
        const auto first = std::find_if(state.taskRecords.begin(), state.taskRecords.end(),
                                        [&](const CrontabTaskList& r) { return r.Cmd == c.cmd; });
        ASSERT_NE(first, state.taskRecords.end());
        ran.clear();
        for (auto& job : scheduler.jobs()) {
            job(Instant{});
        }
        if (c.error == nullptr) {
            EXPECT_FALSE(first->ErrMsg.has_value()) << c.cmd << ": " << first->ErrMsg->message();
            EXPECT_NE(first->Id, 0);
            EXPECT_NE(std::find(ran.begin(), ran.end(), c.ran), ran.end()) << c.ran;
            continue;
        }
        // Refused without a number: the other entry is task 1 and the only one that runs.
        ASSERT_TRUE(first->ErrMsg.has_value()) << c.error;
        EXPECT_EQ(first->ErrMsg->message(), c.error);
        EXPECT_EQ(first->Id, 0);
        EXPECT_EQ(first->Crontab, "ok");
        EXPECT_EQ(ran, std::vector<std::string>{"b"}) << c.error;
    }
}

TEST(RegistrationSlots, PutWaitsForAFreedSlot) {
    RegistrationSlots slots(1);
    ASSERT_TRUE(slots.put());
    TestEvent entered;
    std::atomic<bool> freed{false};
    bool putAfterFree = false;
    std::thread waiter([&] {
        entered.set();
        EXPECT_TRUE(slots.put());
        putAfterFree = freed.load();
    });
    // A put that did not wait would return while this thread wakes up, before the slot is freed.
    ASSERT_TRUE(entered.waitFor(std::chrono::seconds(20)));
    freed = true;
    slots.take();
    waiter.join();
    EXPECT_TRUE(putAfterFree);
    slots.close();
    EXPECT_FALSE(slots.put());
}
