// The Scheduler keeps the registered schedule entries and numbers them; once started it runs one
// loop that sleeps until the earliest next activation, starts every due job on a thread of its
// own and computes the next activation of each entry it started, from the instant of the wake-up
// (missed activations are not made up). Every reading of now is the system clock read in the
// local zone; sleeps are measured as elapsed time, so a change of the system clock during a sleep
// does not move the wake-up. The Scheduler writes nothing itself.
//
// Threads: the loop is one task from start to stop, but not one OS thread. A thread is always
// made ahead and parked; at a wake-up with a job due, the thread that woke runs the first due job
// at once and the parked thread carries the loop on, so a job starts within one wake-up of its
// activation. Jobs share nothing with the Scheduler but the count of jobs in flight.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/instant.hpp"
#include "base/task_record.hpp"
#include "schedule/completion_signal.hpp"
#include "schedule/expression_parser.hpp"
#include "schedule/job_starter.hpp"
#include "schedule/jobs_in_flight.hpp"
#include "schedule/schedule.hpp"
#include "schedule/scheduler_clock.hpp"
#include "time/zone.hpp"

// One registered entry. Belongs to the Scheduler, and to its run loop alone while it runs.
struct ScheduleEntry {
    TaskId id = 0;
    std::unique_ptr<const Schedule> schedule;
    Instant next = k_noActivation; // computed by the run loop
    std::shared_ptr<const std::function<void()>> job;
};

class Scheduler {
  public:
    using Job = std::function<void()>;
    using Parse = std::function<Expected<std::unique_ptr<const Schedule>>(std::string_view)>;
    using ThreadStarter = ::ThreadStarter;
    using FailureHandler = std::function<void(const Error&)>;

    struct AddResult {
        TaskId id = 0;              // 0 when the expression was rejected
        std::optional<Error> error; // the parser's message, unchanged
    };

    // The parts tests replace; an empty member takes the program's default (the five-field parser,
    // the system clock with a monotonic WakeTimer, localZone(), a detached std::thread). The
    // thread starter makes every thread of the loop and the jobs after the first loop thread.
    struct Seams {
        Parse parse;
        std::shared_ptr<SchedulerClock> clock;
        std::shared_ptr<const Zone> zone;
        ThreadStarter startThread;
    };

    // A Scheduler that is not running, with no entries and a parser in the given form.
    explicit Scheduler(ExpressionParser::Form form);
    explicit Scheduler(ExpressionParser parser);
    explicit Scheduler(Seams seams);

    // Stops the run loop if it runs and waits until it has ended; jobs in flight go on.
    ~Scheduler();

    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    // Sets what is told, with a message, when a job's thread cannot be created (the job is not
    // run, the loop goes on) or the run loop's thread cannot be created. Called on the loop's
    // thread; takes effect at the next start. Without one, such failures are dropped.
    void setFailureHandler(FailureHandler handler);

    // Parses the expression (outside the lock, so concurrent adds parse in parallel) and, when it
    // parses, registers the job under the next TaskId (1, 2, 3 ... in the order of taking the
    // lock). While running, hands the entry to the run loop and waits until it is taken. On a parse
    // failure returns id 0 and the parser's error; no number is used. The job must be callable.
    AddResult add(std::string_view expression, Job job);

    // Starts the run loop on a new thread, computing every entry's next activation from now.
    // Does nothing while running.
    void start();

    // Hands a stop request to the run loop and waits until it is taken (when running); returns a
    // signal that is set once no job is in flight (at once when none). Never waits for jobs.
    CompletionSignal stop();

  private:
    struct HandOff;
    struct Loop;

    void runLoop(std::shared_ptr<Loop> loop, bool inWakeUp);
    void startJob(Loop& loop, const ScheduleEntry& entry);

    Parse m_parse;
    std::shared_ptr<SchedulerClock> m_clock;
    std::shared_ptr<const Zone> m_zone;
    ThreadStarter m_startThread;
    std::shared_ptr<JobsInFlight> m_jobs;
    std::unique_ptr<HandOff> m_handOff;

    std::mutex m_lock; // serialises add, start and stop
    bool m_running = false;
    TaskId m_lastId = 0;
    FailureHandler m_onFailure;
    std::vector<ScheduleEntry> m_entries;        // guarded by m_lock while not running
    std::optional<CompletionSignal> m_loopEnded; // set when the last run loop has returned
};
