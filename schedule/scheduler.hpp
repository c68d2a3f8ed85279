// The Scheduler keeps the registered schedule entries and numbers them; once started, one loop
// thread sleeps until the earliest next activation (at most a minute at a time), starts every due
// job on a new thread of its own and computes the next activation of each entry it started, from
// the instant of the wake-up (missed activations are not made up). Every reading of now is the
// System's wall clock read in the Scheduler's zone; sleeps are measured on its monotonic clock.
//
// At every wake-up the loop compares how far the wall clock moved with how far elapsed time
// moved; a difference over one second is a step of the system clock. A step of more than three
// hours is a correction: every entry's next activation is computed afresh from the new time.
// After a step back of up to three hours the entries that repeat within the day go on from the
// new time and the others keep their next activation, so a fixed-time run never runs twice;
// after a step forward each entry that was jumped over runs once at once. Interval entries count
// elapsed time, so no step moves them. Each step is told as a notice; an entry that skipped
// activations because the program fell behind is told as a failure, at most once a minute, and
// what it skipped since is told when the loop stops. Notices reach their handlers through a
// bounded queue with a thread of its own, so that a handler that blocks never holds the loop up.
// An entry added with a lead has its job started that long before each activation and told the
// activation, so that the job can prepare and wait for the instant itself; without one, a job
// starts at its activation. Jobs share nothing with the Scheduler but the count of jobs in flight
// and their leads.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/error.hpp"
#include "base/instant.hpp"
#include "base/mutex.hpp"
#include "base/task_record.hpp"
#include "platform/system.hpp"
#include "schedule/completion_signal.hpp"
#include "schedule/jobs_in_flight.hpp"
#include "schedule/notice_queue.hpp"
#include "schedule/schedule.hpp"
#include "time/zone.hpp"

// A job, told the activation it runs for: the scheduled instant, not the moment of waking.
using TimedJob = std::function<void(Instant activation)>;

// How long before its activation a job is to start, in nanoseconds (0 to a minute); asked on the
// loop's thread each time the entry's next activation is computed, so it must be quick.
using Lead = std::function<std::int64_t()>;

// One registered entry. Belongs to the Scheduler, and to its run loop alone while it runs.
struct ScheduleEntry {
    TaskId id = 0;
    std::string expression; // as written, for the reports that name the entry
    std::unique_ptr<const Schedule> schedule;
    Instant next = k_noActivation;  // computed by the run loop
    Instant start = k_noActivation; // when the job of next starts: next less the lead
    Lead lead;
    std::shared_ptr<const TimedJob> job;
    std::int64_t skipped = 0;                  // activations skipped and not yet told
    std::optional<std::int64_t> lastSkipsTold; // elapsed nanoseconds of the last telling
};

// Runs a body on a new detached thread; throws (std::system_error) when no thread can be made.
using ThreadStarter = std::function<void(std::function<void()>)>;

// The program's ThreadStarter: a detached std::thread.
void startDetachedThread(std::function<void()> body);

class Scheduler {
  public:
    using Parse = std::function<Expected<std::unique_ptr<const Schedule>>(std::string_view)>;
    using FailureHandler = std::function<void(const Error&)>;
    using NoticeHandler = std::function<void(const std::string&)>;

    struct AddResult {
        TaskId id = 0;              // 0 when the expression was rejected
        std::optional<Error> error; // the parser's message, unchanged
    };

    // What a Scheduler works with, named at the call site: {.system = s, .zone = z, .parse = p}.
    struct Parts {
        System& system;   // the wall and monotonic clocks, and the loop's sleeper
        const Zone& zone; // the zone activations are computed in
        Parse parse;      // the expression parser; must be callable
        ThreadStarter startThread = startDetachedThread; // gives each job run its thread
        // How long stop waits for the handlers to take the notices still queued.
        std::chrono::milliseconds noticeLimit = std::chrono::seconds(3);
    };

    // A Scheduler that is not running, with no entries. The system and the zone must outlive it.
    explicit Scheduler(Parts parts);

    // Stops the run loop if it runs; jobs in flight go on.
    ~Scheduler();

    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    // What is told, with a message, when a job's thread or the loop's thread cannot be created
    // (the job is not run, the loop goes on), and when an entry skipped activations because the
    // program fell behind ("task 3 (* * * * * *): N activations skipped: the program fell
    // behind", at most once a minute per entry, and at stop what was skipped since). Called on
    // the thread of the loop's notices; takes effect at the next start. Without one, such
    // failures are dropped.
    void setFailureHandler(FailureHandler handler) EXCLUDES(m_lock);

    // What is told at a step of the system clock ("system clock stepped back by 1h0m0s", or
    // forward). Called on the thread of the loop's notices; takes effect at the next start.
    void setNoticeHandler(NoticeHandler handler) EXCLUDES(m_lock);

    // Parses the expression (outside the lock, so concurrent adds parse in parallel) and, when it
    // parses, registers the job under the next TaskId (1, 2, 3 ... in the order of taking the
    // lock); while running, the loop takes the entry at once and counts from then. On a parse
    // failure returns id 0 and the parser's error; no number is used. The job must be callable;
    // with a lead it starts that long before each activation.
    AddResult add(std::string_view expression, TimedJob job, Lead lead = nullptr) EXCLUDES(m_lock);

    // Starts the run loop on a new thread, computing every entry's next activation from now.
    // Does nothing while running.
    void start() EXCLUDES(m_control, m_lock);

    // Ends the run loop (when running) and waits until it has returned and its notices, the last
    // skip reports among them, have been handed over (at most the notice limit); returns a signal
    // that is set once no job is in flight (at once when none). Never waits for jobs.
    CompletionSignal stop() EXCLUDES(m_control, m_lock);

  private:
    struct Loop;

    void runLoop(Loop& loop) EXCLUDES(m_lock);
    void followClockStep(Loop& loop, std::int64_t stepNanos);
    void countSkips(Loop& loop, ScheduleEntry& entry);
    void reportLastSkips(Loop& loop);
    void startJob(Loop& loop, const ScheduleEntry& entry);
    static void setNext(ScheduleEntry& entry, Instant next);

    System& m_system;
    const Zone& m_zone;
    Parse m_parse;
    ThreadStarter m_startThread;
    std::chrono::milliseconds m_noticeLimit;
    std::unique_ptr<Sleeper> m_sleeper; // the run loop's, woken by hand-offs
    std::shared_ptr<JobsInFlight> m_jobs;

    // Serialises start and stop, held while stop waits for the loop.
    Mutex m_control ACQUIRED_BEFORE(m_lock);
    std::thread m_loopThread GUARDED_BY(m_control);
    std::unique_ptr<NoticeQueue> m_notices GUARDED_BY(m_control); // the running loop's

    Mutex m_lock; // held briefly, never around another lock
    bool m_running GUARDED_BY(m_lock) = false;
    bool m_stopRequested GUARDED_BY(m_lock) = false;
    TaskId m_lastId GUARDED_BY(m_lock) = 0;
    FailureHandler m_onFailure GUARDED_BY(m_lock);
    NoticeHandler m_onNotice GUARDED_BY(m_lock);
    // Entries not yet taken by a run loop: all of them while not running, new ones while running.
    std::vector<ScheduleEntry> m_waiting GUARDED_BY(m_lock);
};
