#include "app/registration.hpp"
#include "base/mutex.hpp"
#include "schedule/expression_parser.hpp"
#include "tests/support/fake_system.hpp"
#include "tests/support/test_event.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

namespace {

using Form = ExpressionParser::Form;

const ExpressionParser k_parser(Form::FiveField);

// Holds the first adds inside the Scheduler's parse until three are there at once, for a while,
// so that a fourth, were it let in, would be seen; records the most ever inside together.
class AddProbe {
  public:
    Scheduler::Parse parse() {
        return [this](std::string_view expression) {
            enter();
            Expected<std::unique_ptr<const Schedule>> parsed = k_parser.parse(expression);
            leave();
            return parsed;
        };
    }

    int most() {
        MutexLock lock(m_mutex);
        return m_most;
    }

  private:
    void enter() {
        MutexLock lock(m_mutex);
        m_most = std::max(m_most, ++m_inside);
        if (m_inside == 3) {
            m_threeSeen = true;
            m_changed.notifyAll();
        }
        const auto threeUntil = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!m_threeSeen) {
            if (!m_changed.waitUntil(m_mutex, threeUntil)) {
                break;
            }
        }
        if (m_inside == 3) {
            // A fourth comes in at once if the slots let it; none may.
            const auto fourthUntil =
                std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
            while (m_inside <= 3) {
                if (!m_changed.waitUntil(m_mutex, fourthUntil)) {
                    break;
                }
            }
        }
    }

    void leave() {
        MutexLock lock(m_mutex);
        --m_inside;
        m_changed.notifyAll();
    }

    Mutex m_mutex;
    CondVar m_changed;
    int m_inside GUARDED_BY(m_mutex) = 0;
    int m_most GUARDED_BY(m_mutex) = 0;
    bool m_threeSeen GUARDED_BY(m_mutex) = false;
};

// A Scheduler that is never started; its parser is the five-field one unless parse is given.
std::unique_ptr<Scheduler> idleScheduler(Scheduler::Parse parse = nullptr) {
    static FakeSystem system;
    if (!parse) {
        parse = [](std::string_view expression) { return k_parser.parse(expression); };
    }
    return std::make_unique<Scheduler>(
        Scheduler::Parts{.system = system, .zone = *utcZone(), .parse = std::move(parse)});
}

std::vector<std::string> made;
std::mutex madeMutex;

// Records each job it makes, with the controls it was made with.
const JobFactory recordingJob = [](const std::string&, const std::string& command,
                                   const RunControls& controls) -> TimedJob {
    std::lock_guard lock(madeMutex);
    made.push_back(command + (controls.overlap ? "" : " (no overlap)") +
                   (controls.timeoutNanos == 0
                        ? ""
                        : " (limit " + std::to_string(controls.timeoutNanos) + ")"));
    return [](Instant) {};
};

// Runs through cmd, as without app.exec_mode.
const RunSettings k_cmdRuns;

// The records registration left, in the order they were added.
std::vector<CrontabTaskList> registerAll(Registration& state, Scheduler& scheduler,
                                         const std::vector<CrontabCmdList>& entries,
                                         const RunSettings& run = k_cmdRuns) {
    made.clear();
    registerTaskEntries(
        state, scheduler, entries.size(), [&](std::size_t index) { return entries[index]; }, run,
        recordingJob);
    MutexLock lock(state.taskRecordsLock);
    return state.taskRecords;
}

// The TaskId the next accepted entry would get: one more than the numbers used.
TaskId nextId(Scheduler& scheduler) {
    return scheduler.add("* * * * *", TimedJob([](Instant) {})).id;
}

std::string parserMessage(std::string_view expression) {
    return k_parser.parse(expression).error().message();
}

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
    AddProbe probe;
    const std::unique_ptr<Scheduler> scheduler = idleScheduler(probe.parse());
    std::vector<CrontabCmdList> entries;
    for (int i = 0; i < 5; ++i) {
        entries.push_back({"cmd" + std::to_string(i), "* * * * *"});
    }
    const std::vector<CrontabTaskList> records = registerAll(state, *scheduler, entries);
    EXPECT_EQ(probe.most(), 3);
    ASSERT_EQ(records.size(), 5u);
    std::set<TaskId> ids;
    for (const CrontabTaskList& record : records) {
        ids.insert(record.Id);
        EXPECT_FALSE(record.ErrMsg.has_value());
    }
    EXPECT_EQ(ids, (std::set<TaskId>{1, 2, 3, 4, 5}));
}

TEST(Registration, RejectedEntryKeepsItsRecordAndUsesNoNumber) {
    Registration state;
    const std::unique_ptr<Scheduler> scheduler = idleScheduler();
    const std::vector<CrontabTaskList> records =
        registerAll(state, *scheduler, {{"p", "* * * * *"}, {"q", "bad"}, {"r", "0 * * * *"}});
    ASSERT_EQ(records.size(), 3u);
    std::set<TaskId> accepted;
    for (const CrontabTaskList& record : records) {
        if (record.Cmd == "q") {
            EXPECT_EQ(record.Id, 0);
            ASSERT_TRUE(record.ErrMsg.has_value());
            EXPECT_EQ(record.ErrMsg->message(), parserMessage("bad"));
            EXPECT_EQ(record.Crontab, "bad");
        } else {
            EXPECT_FALSE(record.ErrMsg.has_value());
            accepted.insert(record.Id);
        }
    }
    EXPECT_EQ(accepted, (std::set<TaskId>{1, 2}));
    EXPECT_EQ(nextId(*scheduler), 3);
}

TEST(Registration, AllRejectedAndEmptyListsFinish) {
    Registration all;
    const std::unique_ptr<Scheduler> scheduler = idleScheduler();
    const std::vector<CrontabTaskList> records =
        registerAll(all, *scheduler, {{"a", "bad"}, {"b", ""}});
    ASSERT_EQ(records.size(), 2u);
    for (const CrontabTaskList& record : records) {
        EXPECT_EQ(record.Id, 0);
        ASSERT_TRUE(record.ErrMsg.has_value());
        EXPECT_EQ(record.ErrMsg->message(), parserMessage(record.Crontab));
    }

    Registration none;
    EXPECT_TRUE(registerAll(none, *scheduler, {}).empty());
    // The Scheduler holds nothing: no number was used.
    EXPECT_EQ(nextId(*scheduler), 1);
}

TEST(Registration, SameEntryTwiceGivesTwoJobs) {
    Registration state;
    const std::unique_ptr<Scheduler> scheduler = idleScheduler();
    const std::vector<CrontabTaskList> records =
        registerAll(state, *scheduler, {{"echo x", "* * * * *"}, {"echo x", "* * * * *"}});
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ((std::set<TaskId>{records[0].Id, records[1].Id}), (std::set<TaskId>{1, 2}));
    EXPECT_EQ(made, (std::vector<std::string>{"echo x", "echo x"}));
}

TEST(Registration, RefusesEntriesWhoseRunControlsAreWrong) {
    struct Case {
        std::string cmd;
        std::optional<EntryValue> timeout;
        std::optional<EntryValue> overlap;
        const char* error; // nullptr: accepted
        const char* made;  // the job made with the entry's controls
        std::size_t notObjectAt = 0;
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
        // A list item that is not an object, refused whatever its expression would give.
        {"", std::nullopt, std::nullopt, "task entry 7 is not an object", nullptr, 7},
    };
    const std::string every = "* * * * *";
    for (const Case& c : cases) {
        Registration state;
        const std::unique_ptr<Scheduler> scheduler = idleScheduler();
        CrontabCmdList entry{c.cmd, every, c.timeout, c.overlap};
        entry.NotObjectAt = c.notObjectAt;
        const std::vector<CrontabTaskList> records =
            registerAll(state, *scheduler, {entry, {"b", every}});
        ASSERT_EQ(records.size(), 2u);
        const auto first = std::find_if(records.begin(), records.end(),
                                        [&](const CrontabTaskList& r) { return r.Cmd == c.cmd; });
        ASSERT_NE(first, records.end());
        if (c.error == nullptr) {
            EXPECT_FALSE(first->ErrMsg.has_value()) << c.cmd << ": " << first->ErrMsg->message();
            EXPECT_NE(first->Id, 0);
            EXPECT_NE(std::find(made.begin(), made.end(), c.made), made.end()) << c.made;
            continue;
        }
        // Refused without a number and without a job: the other entry is task 1.
        ASSERT_TRUE(first->ErrMsg.has_value()) << c.error;
        EXPECT_EQ(first->ErrMsg->message(), c.error);
        EXPECT_EQ(first->Id, 0);
        EXPECT_EQ(first->Crontab, every);
        EXPECT_EQ(made, std::vector<std::string>{"b"}) << c.error;
        EXPECT_EQ(nextId(*scheduler), 2) << c.error;
    }
}

// What the interpreter would not run as written is refused in the record, using no number: an
// empty command, and for cmd a Windows path whose backslash made an escape.
TEST(Registration, RefusesCommandsTheInterpreterWouldNotRunAsWritten) {
    RunSettings bashRuns;
    bashRuns.interpreter = std::optional(Interpreter{"bash", "-c"});
    const ControlEscape tab{TextPlace{4, 12}, 't'};
    struct Case {
        CrontabCmdList entry;
        const RunSettings& run;
        const char* error; // nullptr: accepted
    };
    const Case cases[] = {
        {{"dir C:\\temp", "* * * * *"}, k_cmdRuns, nullptr},
        {{"dir C:\temp", "* * * * *", std::nullopt, std::nullopt, tab},
         k_cmdRuns,
         "\\t at line 4 column 12 looks like a path: write C:\\\\temp"},
        {{"dir C:\temp", "* * * * *", std::nullopt, std::nullopt, tab}, bashRuns, nullptr},
        {{std::string(8192, 'x'), "* * * * *"},
         k_cmdRuns,
         "the command is 8192 characters long, above cmd's limit of 8191"},
        {{"", "* * * * *"}, bashRuns, "the command is empty"},
        // Without an expression (an item that is not an object) the parser's message stands.
        {{"", ""}, k_cmdRuns, "empty spec string"},
    };
    for (const Case& c : cases) {
        Registration state;
        const std::unique_ptr<Scheduler> scheduler = idleScheduler();
        const std::vector<CrontabTaskList> records =
            registerAll(state, *scheduler, {c.entry}, c.run);
        ASSERT_EQ(records.size(), 1u);
        const CrontabTaskList& record = records[0];
        const std::string shown = c.entry.Cmd.substr(0, 20);
        if (c.error == nullptr) {
            EXPECT_EQ(record.Id, 1) << shown;
            EXPECT_FALSE(record.ErrMsg.has_value()) << shown;
            continue;
        }
        EXPECT_EQ(record.Id, 0) << shown;
        ASSERT_TRUE(record.ErrMsg.has_value()) << shown;
        EXPECT_EQ(record.ErrMsg->message(), c.error);
        EXPECT_EQ(nextId(*scheduler), 1) << shown;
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
