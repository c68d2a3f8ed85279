#include "schedule/scheduler.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "base/mutex.hpp"
#include "schedule/expression_parser.hpp"
#include "tests/support/fake_system.hpp"
#include "tests/support/signal_watch.hpp"
#include "time/civil_time.hpp"

namespace {

using namespace std::chrono_literals;

// Generous bound for waiting on other threads; reached only when a test fails.
constexpr auto k_patience = 20s;
constexpr std::int64_t k_second = 1'000'000'000;
// With nothing due sooner the loop sleeps a minute at a time.
constexpr std::int64_t k_idleSleep = 60 * k_second;

// 2026-03-02 at hh:mm:ss plus milliseconds, UTC.
Instant at(int hour, int minute, int second, int millis = 0) {
    return Instant{secondsFromCivil(2026, 3, 2, hour, minute, second), millis * 1'000'000};
}

// A fixed delay from the whole second before t, the way "@every" schedules count.
class EverySchedule final : public Schedule {
  public:
    explicit EverySchedule(std::int64_t seconds) : m_seconds(seconds) {}
    ClockStepRule clockStepRule() const override { return ClockStepRule::Elapsed; }
    Instant next(Instant t, const Zone&) const override {
        return Instant{t.seconds + m_seconds, 0};
    }

  private:
    std::int64_t m_seconds;
};

class NeverSchedule final : public Schedule {
  public:
    ClockStepRule clockStepRule() const override { return ClockStepRule::Fixed; }
    Instant next(Instant, const Zone&) const override { return k_noActivation; }
};

// The last second of the year 9999: further away than any sleep can count in nanoseconds.
class FarSchedule final : public Schedule {
  public:
    ClockStepRule clockStepRule() const override { return ClockStepRule::Fixed; }
    Instant next(Instant, const Zone&) const override { return Instant{253402300799, 0}; }
};

// None within the search of next; ten seconds later beyond it.
class RareSchedule final : public Schedule {
  public:
    ClockStepRule clockStepRule() const override { return ClockStepRule::Fixed; }
    Instant next(Instant, const Zone&) const override { return k_noActivation; }
    Instant nextBeyondHorizon(Instant t, const Zone&) const override {
        return Instant{t.seconds + 10, 0};
    }
};

// "every N" (seconds), "never", "far" and "rare"; anything else is rejected with a message
// naming it.
Expected<std::unique_ptr<const Schedule>> fakeParse(std::string_view text) {
    if (text == "never") {
        return std::unique_ptr<const Schedule>(std::make_unique<NeverSchedule>());
    }
    if (text == "rare") {
        return std::unique_ptr<const Schedule>(std::make_unique<RareSchedule>());
    }
    if (text == "far") {
        return std::unique_ptr<const Schedule>(std::make_unique<FarSchedule>());
    }
    if (text.substr(0, 6) == "every ") {
        return std::unique_ptr<const Schedule>(
            std::make_unique<EverySchedule>(std::stoll(std::string(text.substr(6)))));
    }
    return Error("unknown expression " + std::string(text));
}

Scheduler::Parse parseWith(ExpressionParser parser) {
    return [parser](std::string_view text) { return parser.parse(text); };
}

Scheduler::Parse sixFieldParse() {
    return parseWith(ExpressionParser(ExpressionParser::Form::SixField));
}

// The runs the jobs record: a label and the wall-clock reading when the job body began.
struct JobRun {
    std::string label;
    Instant when;
    bool operator==(const JobRun&) const = default;
};

void PrintTo(const JobRun& run, std::ostream* out) {
    *out << run.label << "@" << run.when.seconds << "." << run.when.nanos;
}

class RunLog {
  public:
    void record(std::string label, Instant when) {
        MutexLock lock(m_mutex);
        m_runs.push_back(JobRun{std::move(label), when});
        m_changed.notifyAll();
    }
    bool awaitCount(std::size_t count) {
        MutexLock lock(m_mutex);
        const auto deadline = std::chrono::steady_clock::now() + k_patience;
        while (m_runs.size() < count) {
            if (!m_changed.waitUntil(m_mutex, deadline) && m_runs.size() < count) {
                return false;
            }
        }
        return true;
    }
    std::vector<JobRun> runs() const {
        MutexLock lock(m_mutex);
        return m_runs;
    }

  private:
    mutable Mutex m_mutex;
    CondVar m_changed;
    std::vector<JobRun> m_runs GUARDED_BY(m_mutex);
};

// A gate that holds job bodies until the test opens it.
class Gate {
  public:
    void open() {
        MutexLock lock(m_mutex);
        m_open = true;
        m_changed.notifyAll();
    }
    void pass() {
        MutexLock lock(m_mutex);
        while (!m_open) {
            m_changed.wait(m_mutex);
        }
    }

  private:
    Mutex m_mutex;
    CondVar m_changed;
    bool m_open GUARDED_BY(m_mutex) = false;
};

// The run loop on the fake system: the test moves both clocks by hand, and the loop's sleep
// lasts until the test lets it expire or a hand-off wakes it.
struct Fixture {
    FakeSystem system;
    RunLog log;
    Scheduler scheduler;

    explicit Fixture(Instant start, ThreadStarter startThread = startDetachedThread,
                     Scheduler::Parse parse = fakeParse)
        : system(start), scheduler({.system = system,
                                    .zone = *utcZone(),
                                    .parse = std::move(parse),
                                    .startThread = std::move(startThread)}) {}

    // A job that records its label and the wall clock when it runs.
    TimedJob recorder(std::string label) {
        return [this, label](Instant) { log.record(label, system.wallNow()); };
    }

    // Waits until the loop begins its next sleep; the duration it asked for (ns).
    std::int64_t awaitSleep() {
        const std::optional<std::int64_t> asked = system.awaitSleep();
        EXPECT_TRUE(asked.has_value()) << "the run loop did not go to sleep";
        return asked.value_or(-1);
    }

    TaskId add(std::string_view expression, std::string label) {
        Scheduler::AddResult result = scheduler.add(expression, recorder(std::move(label)));
        EXPECT_FALSE(result.error.has_value());
        return result.id;
    }

    // Stops the loop and waits for the jobs in flight, so the log is complete.
    std::vector<JobRun> finish() {
        EXPECT_TRUE(SignalWatch(scheduler.stop()).setWithin(k_patience));
        return log.runs();
    }
};

TEST(Scheduler, NumbersAcceptedEntriesInOrderAndRejectsWithTheParsersMessage) {
    struct Case {
        std::vector<std::string> expressions;
        std::vector<TaskId> ids;
    };
    const Case cases[] = {
        {{"every 60", "every 5", "never"}, {1, 2, 3}},
        {{"every 60", "bogus", "every 5"}, {1, 0, 2}},
        {{"bogus", "bogus", "never"}, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        Fixture f(at(10, 0, 0));
        for (std::size_t i = 0; i < c.expressions.size(); ++i) {
            const Scheduler::AddResult result = f.scheduler.add(c.expressions[i], [](Instant) {});
            EXPECT_EQ(result.id, c.ids[i]) << c.expressions[i];
            if (c.ids[i] == 0) {
                ASSERT_TRUE(result.error.has_value());
                EXPECT_EQ(result.error->message(), "unknown expression " + c.expressions[i]);
            } else {
                EXPECT_FALSE(result.error.has_value());
            }
        }
    }
}

TEST(Scheduler, KeepsTheExpressionParsersMessagesUnchanged) {
    const ExpressionParser parser(ExpressionParser::Form::SixField);
    FakeSystem system;
    Scheduler scheduler({.system = system, .zone = *utcZone(), .parse = parseWith(parser)});
    const std::string rejected[] = {"", "* * * * *", "@every 1x", "61 * * * * *"};
    for (const std::string& text : rejected) {
        const Scheduler::AddResult result = scheduler.add(text, [](Instant) {});
        EXPECT_EQ(result.id, 0) << text;
        ASSERT_TRUE(result.error.has_value()) << text;
        EXPECT_EQ(result.error->message(), parser.parse(text).error().message());
    }
    EXPECT_EQ(scheduler.add("* * * * * *", [](Instant) {}).id, 1);
    Scheduler fiveField({.system = system,
                         .zone = *utcZone(),
                         .parse = parseWith(ExpressionParser(ExpressionParser::Form::FiveField))});
    EXPECT_EQ(fiveField.add("*/5 * * * *", [](Instant) {}).id, 1);
    EXPECT_EQ(fiveField.add("* * * * * *", [](Instant) {}).id, 0);
}

TEST(Scheduler, ConcurrentAddsGetDistinctNumbersFromOne) {
    Fixture f(at(10, 0, 0));
    std::vector<TaskId> ids(3);
    std::vector<std::thread> adders;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        adders.emplace_back([&, i] { ids[i] = f.scheduler.add("every 60", [](Instant) {}).id; });
    }
    for (std::thread& adder : adders) {
        adder.join();
    }
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<TaskId>{1, 2, 3}));
}

TEST(Scheduler, StopBeforeStartReturnsASetSignal) {
    Fixture f(at(10, 0, 0));
    EXPECT_TRUE(SignalWatch(f.scheduler.stop()).setWithin(k_patience));
}

// The same timeline through the test's own interval schedule and through the real parser.
void checkEveryMinute(Scheduler::Parse parse, std::string_view expression) {
    Fixture f(at(10, 0, 0, 700), startDetachedThread, std::move(parse));
    f.add(expression, "a");
    f.scheduler.start();
    EXPECT_EQ(f.awaitSleep(), 59'300'000'000);
    f.system.expire(at(10, 1, 0));
    ASSERT_TRUE(f.log.awaitCount(1));
    EXPECT_EQ(f.awaitSleep(), 60 * k_second);
    f.system.expire(at(10, 2, 0));
    ASSERT_TRUE(f.log.awaitCount(2));
    EXPECT_EQ(f.awaitSleep(), 60 * k_second);
    // The machine was busy: the wake-up comes late and the 10:03:00 run is made only once.
    f.system.expire(at(10, 3, 5, 200));
    ASSERT_TRUE(f.log.awaitCount(3));
    EXPECT_EQ(f.awaitSleep(), 59'800'000'000);
    f.system.expire(at(10, 4, 5));
    ASSERT_TRUE(f.log.awaitCount(4));
    f.awaitSleep();
    const std::vector<JobRun> expected = {
        {"a", at(10, 1, 0)}, {"a", at(10, 2, 0)}, {"a", at(10, 3, 5, 200)}, {"a", at(10, 4, 5)}};
    EXPECT_EQ(f.finish(), expected);
}

TEST(Scheduler, EveryMinuteRunsOnTheWholeMinuteAndSkipsMissedActivations) {
    checkEveryMinute(fakeParse, "every 60");
    checkEveryMinute(parseWith(ExpressionParser(ExpressionParser::Form::FiveField)), "@every 1m");
}

TEST(Scheduler, EntryAddedWhileRunningCountsFromTheTimeOfAdding) {
    Fixture f(at(10, 0, 0));
    f.scheduler.start();
    EXPECT_EQ(f.awaitSleep(), k_idleSleep);
    f.system.passTo(at(10, 0, 30, 400));
    EXPECT_EQ(f.add("every 60", "late"), 1);
    EXPECT_EQ(f.awaitSleep(), 59'600'000'000);
    f.system.expire(at(10, 1, 30));
    ASSERT_TRUE(f.log.awaitCount(1));
    f.awaitSleep();
    EXPECT_EQ(f.finish(), (std::vector<JobRun>{{"late", at(10, 1, 30)}}));
}

TEST(Scheduler, EntriesDueTogetherStartInOneWakeUp) {
    Fixture f(at(10, 0, 0));
    f.add("every 10", "a");
    f.add("every 30", "slow");
    f.add("every 10", "b");
    f.scheduler.start();
    EXPECT_EQ(f.awaitSleep(), 10 * k_second);
    f.system.expire(at(10, 0, 10));
    ASSERT_TRUE(f.log.awaitCount(2));
    EXPECT_EQ(f.awaitSleep(), 10 * k_second);
    std::vector<JobRun> runs = f.finish();
    std::sort(runs.begin(), runs.end(),
              [](const JobRun& x, const JobRun& y) { return x.label < y.label; });
    EXPECT_EQ(runs, (std::vector<JobRun>{{"a", at(10, 0, 10)}, {"b", at(10, 0, 10)}}));
}

// Both ways a due job starts (on the thread that woke, and on a thread of its own) tell it the
// scheduled instant, not the later moment of the wake-up.
TEST(Scheduler, TimedJobsAreToldTheScheduledInstant) {
    Fixture f(at(10, 0, 0));
    for (const std::string label : {"a", "b"}) {
        const Scheduler::AddResult result = f.scheduler.add(
            "every 10", [&f, label](Instant activation) { f.log.record(label, activation); });
        EXPECT_FALSE(result.error.has_value());
    }
    f.scheduler.start();
    EXPECT_EQ(f.awaitSleep(), 10 * k_second);
    f.system.expire(at(10, 0, 10, 250));
    ASSERT_TRUE(f.log.awaitCount(2));
    f.awaitSleep();
    std::vector<JobRun> runs = f.finish();
    std::sort(runs.begin(), runs.end(),
              [](const JobRun& x, const JobRun& y) { return x.label < y.label; });
    EXPECT_EQ(runs, (std::vector<JobRun>{{"a", at(10, 0, 10)}, {"b", at(10, 0, 10)}}));
}

// An entry with a lead has its job started that long before each activation, told the activation;
// an entry without one keeps starting at its activation, and the lead is asked anew each time.
TEST(Scheduler, AJobWithALeadStartsAheadAndIsToldTheActivation) {
    Fixture f(at(10, 0, 0));
    std::atomic<std::int64_t> lead{300'000'000};
    const auto timed = [&f](std::string label) {
        return TimedJob([&f, label](Instant activation) {
            f.log.record(label + " started", f.system.wallNow());
            f.log.record(label + " for", activation);
        });
    };
    EXPECT_FALSE(
        f.scheduler.add("every 10", timed("a"), [&lead] { return lead.load(); }).error.has_value());
    EXPECT_FALSE(f.scheduler.add("every 10", timed("b")).error.has_value());
    f.scheduler.start();
    EXPECT_EQ(f.awaitSleep(), 9'700'000'000);
    f.system.expire(at(10, 0, 9, 700));
    ASSERT_TRUE(f.log.awaitCount(2));
    // Asleep, the loop has computed a's next activation: the lead changes only after that.
    EXPECT_EQ(f.awaitSleep(), 300'000'000);
    lead = 2'000'000'000;
    f.system.expire(at(10, 0, 10));
    ASSERT_TRUE(f.log.awaitCount(4));
    // The lead read when a's next activation was computed still holds for it.
    EXPECT_EQ(f.awaitSleep(), 9'700'000'000);
    f.system.expire(at(10, 0, 19, 700));
    ASSERT_TRUE(f.log.awaitCount(6));
    EXPECT_EQ(f.awaitSleep(), 300'000'000);
    f.system.expire(at(10, 0, 20));
    ASSERT_TRUE(f.log.awaitCount(8));
    EXPECT_EQ(f.awaitSleep(), 8'000'000'000);
    const std::vector<JobRun> runs = f.finish();
    const std::vector<JobRun> expected = {
        {"a started", at(10, 0, 9, 700)},  {"a for", at(10, 0, 10)},
        {"b started", at(10, 0, 10)},      {"b for", at(10, 0, 10)},
        {"a started", at(10, 0, 19, 700)}, {"a for", at(10, 0, 20)},
        {"b started", at(10, 0, 20)},      {"b for", at(10, 0, 20)},
    };
    EXPECT_EQ(runs, expected);
}

TEST(Scheduler, EntriesWithoutActivationNeverRunAndTheLoopSleepsIdle) {
    Fixture f(at(10, 0, 0));
    f.add("never", "n1");
    f.add("never", "n2");
    f.scheduler.start();
    EXPECT_EQ(f.awaitSleep(), k_idleSleep);
    // Even a wake-up after the whole idle sleep starts nothing.
    f.system.expire(at(10, 1, 0));
    EXPECT_EQ(f.awaitSleep(), k_idleSleep);
    f.add("every 5", "e");
    EXPECT_EQ(f.awaitSleep(), 5 * k_second);
    f.system.expire(at(10, 1, 5));
    ASSERT_TRUE(f.log.awaitCount(1));
    f.awaitSleep();
    EXPECT_EQ(f.finish(), (std::vector<JobRun>{{"e", at(10, 1, 5)}}));
}

TEST(Scheduler, AFarActivationSleepsNoLongerThanTheIdleSleep) {
    Fixture f(at(10, 0, 0));
    f.add("far", "far");
    f.scheduler.start();
    EXPECT_EQ(f.awaitSleep(), k_idleSleep);
    f.system.expire(at(10, 1, 0));
    EXPECT_EQ(f.awaitSleep(), k_idleSleep);
    EXPECT_TRUE(f.finish().empty());
}

TEST(Scheduler, OnTheSystemClockHandOffsAreTakenAtOnce) {
    RealSystem system;
    Scheduler scheduler({.system = system, .zone = *utcZone(), .parse = sixFieldParse()});
    scheduler.start();
    // Each returns only once the loop, asleep on the platform timer, has taken the entry.
    EXPECT_EQ(scheduler.add("@every 1h", [](Instant) {}).id, 1);
    EXPECT_EQ(scheduler.add("0 0 0 1 1 *", [](Instant) {}).id, 2);
    EXPECT_TRUE(SignalWatch(scheduler.stop()).setWithin(k_patience));
}

// The Scheduler's messages, as the program's handlers would receive them.
struct Told {
    std::mutex mutex;
    std::vector<std::string> notices;
    std::vector<std::string> failures;

    void listen(Scheduler& scheduler) {
        scheduler.setNoticeHandler([this](const std::string& text) {
            std::lock_guard lock(mutex);
            notices.push_back(text);
        });
        scheduler.setFailureHandler([this](const Error& error) {
            std::lock_guard lock(mutex);
            failures.push_back(error.message());
        });
    }
};

std::vector<JobRun> byTimeAndLabel(std::vector<JobRun> runs) {
    std::sort(runs.begin(), runs.end(), [](const JobRun& x, const JobRun& y) {
        return x.when != y.when ? x.when < y.when : x.label < y.label;
    });
    return runs;
}

Instant daysLater(Instant t, int days) {
    return Instant{t.seconds + days * 86400LL, t.nanos};
}

TEST(Scheduler, FollowsStepsOfTheSystemClockByTheKindOfEachEntry) {
    struct Case {
        std::string name;
        Instant firstWake; // the wall clock when the first one-second sleep ends
        std::string notice;
        Instant secondWake; // the next activation, one second later
        std::vector<JobRun> runs;
    };
    const Instant dayAfter = daysLater(at(10, 0, 2), 1);
    const Instant dayBefore = daysLater(at(10, 0, 2), -1);
    const Case cases[] = {
        // Repeating and interval entries go on from the new time; the 10:30 run stays where it
        // was, so it cannot run twice.
        {"back 1 h",
         at(9, 0, 1),
         "system clock stepped back by 1h0m0s",
         at(9, 0, 2),
         {{"every", at(9, 0, 2)}, {"second", at(9, 0, 2)}}},
        // What was jumped over runs once at once; the interval counts on in elapsed time.
        {"forward 2 h",
         at(12, 0, 1),
         "system clock stepped forward by 2h0m0s",
         at(12, 0, 2),
         {{"fixed", at(12, 0, 1)},
          {"second", at(12, 0, 1)},
          {"every", at(12, 0, 2)},
          {"second", at(12, 0, 2)}}},
        // A correction: everything counts afresh from the new time, nothing is made up.
        {"forward 1 day",
         daysLater(at(10, 0, 1), 1),
         "system clock stepped forward by 24h0m0s",
         dayAfter,
         {{"every", dayAfter}, {"second", dayAfter}}},
        {"back 1 day",
         daysLater(at(10, 0, 1), -1),
         "system clock stepped back by 24h0m0s",
         dayBefore,
         {{"every", dayBefore}, {"second", dayBefore}}},
        // Less than a second apart from elapsed time is no step.
        {"0.9 s",
         at(10, 0, 1, 900),
         "",
         at(10, 0, 2),
         {{"second", at(10, 0, 1, 900)}, {"every", at(10, 0, 2)}, {"second", at(10, 0, 2)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(at(10, 0, 0), startDetachedThread, sixFieldParse());
        Told told;
        told.listen(f.scheduler);
        f.add("* * * * * *", "second");
        f.add("@every 2s", "every");
        f.add("0 30 10 * * *", "fixed");
        f.scheduler.start();
        EXPECT_EQ(f.awaitSleep(), k_second);
        f.system.stepAndExpire(c.firstWake);
        f.awaitSleep();
        // The jobs read the clock when they begin: let them, before it moves on.
        const auto firstRuns = std::count_if(c.runs.begin(), c.runs.end(), [&](const JobRun& run) {
            return run.when == c.firstWake;
        });
        ASSERT_TRUE(f.log.awaitCount(static_cast<std::size_t>(firstRuns)));
        f.system.expire(c.secondWake);
        f.awaitSleep();
        EXPECT_EQ(byTimeAndLabel(f.finish()), c.runs);
        EXPECT_EQ(told.notices,
                  c.notice.empty() ? std::vector<std::string>{} : std::vector{c.notice});
        EXPECT_TRUE(told.failures.empty()) << told.failures.front();
    }
}

TEST(Scheduler, AFixedTimeRunDoesNotRunAgainAfterTheClockIsSetBack) {
    Fixture f(at(10, 30, 0, 500), startDetachedThread, sixFieldParse());
    Told told;
    told.listen(f.scheduler);
    f.add("0 30 10 * * *", "fixed");
    f.scheduler.start();
    // Tomorrow's run is far away: the loop looks at the clock once a minute.
    EXPECT_EQ(f.awaitSleep(), k_idleSleep);
    f.system.stepAndExpire(at(9, 31, 0, 500));
    EXPECT_EQ(f.awaitSleep(), k_idleSleep);
    f.system.expire(at(10, 30, 0));
    f.awaitSleep();
    EXPECT_TRUE(f.finish().empty());
    EXPECT_EQ(told.notices, std::vector<std::string>{"system clock stepped back by 1h0m0s"});
}

TEST(Scheduler, TellsSkippedActivationsOncePerMinutePerEntry) {
    Fixture f(at(10, 0, 0), startDetachedThread, sixFieldParse());
    Told told;
    told.listen(f.scheduler);
    f.add("* * * * * *", "second");
    f.add("0 0 * * * *", "hourly");
    f.scheduler.start();
    f.awaitSleep();
    // Busy: the wake-up comes four seconds late; 10:00:02 to 10:00:05 are passed by.
    f.system.expire(at(10, 0, 5, 300));
    f.awaitSleep();
    // Late again within the minute: counted, told later.
    f.system.expire(at(10, 0, 8));
    f.awaitSleep();
    f.system.expire(at(10, 1, 10));
    f.awaitSleep();
    // Late within the minute after telling: 10:01:11 and 10:01:12, told at the stop.
    f.system.expire(at(10, 1, 13));
    f.awaitSleep();
    // The stop comes while 10:01:14 is due and not started: it and the two after it are skipped.
    f.system.passTo(at(10, 1, 16, 500));
    f.finish();
    // 4 + 2 (10:00:07, 10:00:08) + 61 (10:00:10 to 10:01:10); the hourly entry was not due.
    EXPECT_EQ(told.failures,
              (std::vector<std::string>{
                  "task 1 (* * * * * *): 4 activations skipped: the program fell behind",
                  "task 1 (* * * * * *): 63 activations skipped: the program fell behind",
                  "task 1 (* * * * * *): 5 activations skipped: the program fell behind"}));
    EXPECT_TRUE(told.notices.empty());
}

TEST(Scheduler, SecondStartKeepsOneRunLoop) {
    Fixture f(at(10, 0, 0));
    f.add("every 10", "a");
    f.scheduler.start();
    f.scheduler.start();
    EXPECT_EQ(f.awaitSleep(), 10 * k_second);
    f.system.expire(at(10, 0, 10));
    ASSERT_TRUE(f.log.awaitCount(1));
    f.awaitSleep();
    EXPECT_EQ(f.finish().size(), 1u);
    EXPECT_EQ(f.system.maxSleepers(), 1);
}

TEST(Scheduler, StopDoesNotWaitForARunningJobAndItsSignalFollowsTheJob) {
    Fixture f(at(10, 0, 0));
    Gate gate;
    std::atomic<bool> started{false};
    f.scheduler.add("every 10", [&](Instant) {
        started = true;
        gate.pass();
        f.log.record("done", f.system.wallNow());
    });
    f.scheduler.start();
    f.awaitSleep();
    f.system.expire(at(10, 0, 10));
    f.awaitSleep();
    const SignalWatch signal(f.scheduler.stop());
    EXPECT_FALSE(signal.seen());
    gate.open();
    EXPECT_TRUE(signal.setWithin(k_patience));
    EXPECT_TRUE(started);
    EXPECT_EQ(f.log.runs().size(), 1u);
}

TEST(Scheduler, RunsOfOneEntryOverlap) {
    Fixture f(at(10, 0, 0));
    Gate gate;
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0;
    f.scheduler.add("every 10", [&](Instant) {
        {
            std::lock_guard lock(mutex);
            ++running;
        }
        changed.notify_all();
        gate.pass();
    });
    f.scheduler.start();
    f.awaitSleep();
    f.system.expire(at(10, 0, 10));
    f.awaitSleep();
    f.system.expire(at(10, 0, 20));
    f.awaitSleep();
    {
        std::unique_lock lock(mutex);
        EXPECT_TRUE(changed.wait_for(lock, k_patience, [&] { return running == 2; }));
    }
    gate.open();
    EXPECT_TRUE(SignalWatch(f.scheduler.stop()).setWithin(k_patience));
}

TEST(Scheduler, AFailedThreadCreationIsReportedAndTheLoopGoesOn) {
    std::atomic<bool> failing{true};
    Fixture f(at(10, 0, 0), [&](std::function<void()> body) {
        if (failing) {
            throw std::system_error(
                std::make_error_code(std::errc::resource_unavailable_try_again));
        }
        std::thread(std::move(body)).detach();
    });
    std::vector<std::string> failures;
    f.scheduler.setFailureHandler([&](const Error& error) { failures.push_back(error.message()); });
    f.add("every 10", "a");
    f.scheduler.start();
    f.awaitSleep();
    f.system.expire(at(10, 0, 10));
    EXPECT_EQ(f.awaitSleep(), 10 * k_second);
    failing = false;
    f.system.expire(at(10, 0, 20));
    ASSERT_TRUE(f.log.awaitCount(1));
    f.awaitSleep();
    EXPECT_EQ(f.finish(), (std::vector<JobRun>{{"a", at(10, 0, 20)}}));
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].rfind("cannot start a run of task 1: ", 0), 0u) << failures[0];
}

TEST(Scheduler, RestartAfterStopKeepsTheEntries) {
    Fixture f(at(10, 0, 0));
    f.add("every 10", "a");
    f.scheduler.start();
    f.awaitSleep();
    f.scheduler.stop();
    f.add("every 20", "b");
    f.system.passTo(at(10, 0, 5));
    f.scheduler.start();
    EXPECT_EQ(f.awaitSleep(), 10 * k_second);
    f.system.expire(at(10, 0, 15));
    ASSERT_TRUE(f.log.awaitCount(1));
    EXPECT_EQ(f.awaitSleep(), 10 * k_second);
    EXPECT_EQ(f.finish(), (std::vector<JobRun>{{"a", at(10, 0, 15)}}));
}

} // namespace

TEST(Scheduler, AScheduleBeyondTheSearchOfNextIsNotGivenUp) {
    Fixture f(at(10, 0, 0));
    f.add("rare", "rare");
    f.add("never", "never");
    f.scheduler.start();
    EXPECT_EQ(f.awaitSleep(), 10 * k_second);
    f.system.expire(at(10, 0, 10));
    ASSERT_TRUE(f.log.awaitCount(1));
    f.awaitSleep();
    EXPECT_EQ(f.finish(), (std::vector<JobRun>{{"rare", at(10, 0, 10)}}));
}

TEST(Scheduler, AHandlerThatBlocksHoldsNeitherTheLoopNorTheStopUp) {
    FakeSystem system(at(10, 0, 0));
    RunLog log;
    Scheduler scheduler(
        {.system = system, .zone = *utcZone(), .parse = sixFieldParse(), .noticeLimit = 50ms});
    // Shared with the thread of the notices, which outlives the stop while the handler blocks.
    struct Held {
        Gate gate;
        std::atomic<int> calls{0};
    };
    auto held = std::make_shared<Held>();
    scheduler.setFailureHandler([held](const Error&) {
        ++held->calls;
        held->gate.pass();
    });
    scheduler.add("* * * * * *", [&](Instant) { log.record("second", system.wallNow()); });
    scheduler.start();
    ASSERT_TRUE(system.awaitSleep());
    // Late: the skip report goes to the handler, which blocks; the loop goes on.
    system.expire(at(10, 0, 5, 300));
    ASSERT_TRUE(log.awaitCount(1));
    ASSERT_TRUE(system.awaitSleep());
    system.expire(at(10, 0, 9));
    ASSERT_TRUE(log.awaitCount(2));
    ASSERT_TRUE(system.awaitSleep());
    const auto before = std::chrono::steady_clock::now();
    EXPECT_TRUE(SignalWatch(scheduler.stop()).setWithin(k_patience));
    EXPECT_LT(std::chrono::steady_clock::now() - before, k_patience);
    EXPECT_EQ(held->calls, 1);
    // Let go, the handler takes what was queued: the skips after the first report.
    held->gate.open();
    const auto deadline = std::chrono::steady_clock::now() + k_patience;
    while (held->calls < 2 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(held->calls, 2);
}

TEST(Scheduler, SkipsThatFindTheNoticesFullAreToldLaterAndNoneIsLost) {
    FakeSystem system(at(10, 0, 0));
    Scheduler scheduler({.system = system, .zone = *utcZone(), .parse = sixFieldParse()});
    // More entries than the queue holds, and a handler held until the stop comes.
    constexpr int k_entries = 1500;
    struct Told {
        Gate gate;
        Mutex lock;
        std::map<std::string, std::int64_t> skipped GUARDED_BY(lock);
    };
    auto told = std::make_shared<Told>();
    scheduler.setFailureHandler([told](const Error& error) {
        told->gate.pass();
        const std::string& text = error.message();
        const std::size_t colon = text.find("): ");
        MutexLock guard(told->lock);
        told->skipped[text.substr(0, colon)] += std::stoll(text.substr(colon + 3));
    });
    std::atomic<int> runs{0};
    for (int i = 0; i < k_entries; ++i) {
        scheduler.add("* * * * * *", [&](Instant) { ++runs; });
    }
    scheduler.start();
    ASSERT_TRUE(system.awaitSleep());
    // 10:00:02 to 10:00:05 passed by, then 10:00:07 to 10:00:09: seven for each entry.
    system.expire(at(10, 0, 5, 300));
    ASSERT_TRUE(system.awaitSleep());
    system.expire(at(10, 0, 9));
    ASSERT_TRUE(system.awaitSleep());
    told->gate.open();
    EXPECT_TRUE(SignalWatch(scheduler.stop()).setWithin(k_patience));
    EXPECT_EQ(runs, 2 * k_entries);
    MutexLock guard(told->lock);
    EXPECT_EQ(told->skipped.size(), static_cast<std::size_t>(k_entries));
    for (const auto& [task, skipped] : told->skipped) {
        EXPECT_EQ(skipped, 7) << task;
    }
}
