#include "schedule/scheduler.hpp"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <string>
#include <thread>
#include <utility>

namespace {

constexpr std::int64_t k_nanosPerSecond = 1'000'000'000;

// With nothing due the loop still sleeps, only to wait for an added entry or a stop request.
constexpr std::int64_t k_idleSleepSeconds = 100000LL * 3600;
constexpr std::int64_t k_idleSleepNanos = k_idleSleepSeconds * k_nanosPerSecond;

// How long the loop sleeps from `now` until `next`: never negative, never longer than the idle
// sleep (an activation centuries away would overflow the nanosecond count; the loop just wakes,
// finds nothing due and sleeps again).
std::int64_t sleepNanos(const Instant& now, const Instant& next) {
    const std::int64_t seconds = next.seconds - now.seconds;
    if (seconds >= k_idleSleepSeconds) {
        return k_idleSleepNanos;
    }
    if (seconds < -1) {
        return 0;
    }
    const std::int64_t nanos = seconds * k_nanosPerSecond + (next.nanos - now.nanos);
    return std::clamp<std::int64_t>(nanos, 0, k_idleSleepNanos);
}

// Earliest first; entries without activation at the end.
bool activatesBefore(const ScheduleEntry& a, const ScheduleEntry& b) {
    if (isNone(a.next) || isNone(b.next)) {
        return !isNone(a.next) && isNone(b.next);
    }
    return a.next < b.next;
}

bool isDue(const ScheduleEntry& entry, const Instant& now) {
    return !isNone(entry.next) && entry.next <= now;
}

void startDetachedThread(std::function<void()> body) {
    std::thread(std::move(body)).detach();
}

} // namespace

// The two hand-off points into the run loop. Senders hold the Scheduler lock, so at most one
// item is ever waiting; the sender waits until the loop has taken it (a rendezvous).
struct Scheduler::HandOff {
    std::mutex mutex;
    std::condition_variable taken;
    std::optional<ScheduleEntry> entry;
    bool stopRequested = false;

    void send(SchedulerClock& clock, std::optional<ScheduleEntry> item, bool stop) {
        std::unique_lock lock(mutex);
        entry = std::move(item);
        stopRequested = stop;
        lock.unlock();
        clock.wake();
        lock.lock();
        taken.wait(lock, [this] { return !entry && !stopRequested; });
    }

    enum class Kind { Nothing, Entry, Stop };

    // Takes what is waiting, if anything, and releases its sender.
    Kind take(std::optional<ScheduleEntry>& out) {
        Kind kind = Kind::Nothing;
        {
            std::lock_guard lock(mutex);
            if (stopRequested) {
                stopRequested = false;
                kind = Kind::Stop;
            } else if (entry) {
                out = std::move(entry);
                entry.reset();
                kind = Kind::Entry;
            }
        }
        if (kind != Kind::Nothing) {
            taken.notify_all();
        }
        return kind;
    }
};

// What the run loop carries from one turn to the next. The loop is a role rather than one thread:
// at a wake-up with a job due, the awake thread runs that job and a thread made ahead carries on.
struct Scheduler::Loop {
    Loop(ThreadStarter startThread, FailureHandler failure)
        : starter(std::move(startThread)), onFailure(std::move(failure)) {}

    JobStarter starter;
    FailureHandler onFailure;
    CompletionSignal ended;
    // Now on the wall clock and on the elapsed-time clock, read together: the sleep is measured
    // from this reading, so the time spent starting jobs does not delay the next wake-up.
    Instant now;
    std::int64_t nowElapsed = 0;
};

Scheduler::Scheduler(ExpressionParser::Form form) : Scheduler(ExpressionParser(form)) {}

Scheduler::Scheduler(ExpressionParser parser)
    : Scheduler(Seams{[parser](std::string_view text) { return parser.parse(text); }, nullptr,
                      nullptr, nullptr}) {}

Scheduler::Scheduler(Seams seams)
    : m_parse(std::move(seams.parse)), m_clock(std::move(seams.clock)),
      m_zone(std::move(seams.zone)), m_startThread(std::move(seams.startThread)),
      m_jobs(std::make_shared<JobsInFlight>()), m_handOff(std::make_unique<HandOff>()) {
    if (!m_parse) {
        m_parse = [parser = ExpressionParser(ExpressionParser::Form::FiveField)](
                      std::string_view text) { return parser.parse(text); };
    }
    if (!m_clock) {
        m_clock = makeSystemSchedulerClock();
    }
    if (!m_zone) {
        m_zone = localZone();
    }
    if (!m_startThread) {
        m_startThread = startDetachedThread;
    }
}

Scheduler::~Scheduler() {
    stop();
    if (m_loopEnded) {
        m_loopEnded->wait();
    }
}

void Scheduler::setFailureHandler(FailureHandler handler) {
    std::lock_guard lock(m_lock);
    m_onFailure = std::move(handler);
}

Scheduler::AddResult Scheduler::add(std::string_view expression, Job job) {
    Expected<std::unique_ptr<const Schedule>> parsed = m_parse(expression);
    if (!parsed) {
        return AddResult{0, parsed.error()};
    }
    ScheduleEntry entry{0, std::move(parsed.value()), k_noActivation,
                        std::make_shared<const Job>(std::move(job))};
    std::lock_guard lock(m_lock);
    entry.id = ++m_lastId;
    const TaskId id = entry.id;
    if (m_running) {
        m_handOff->send(*m_clock, std::move(entry), false);
    } else {
        m_entries.push_back(std::move(entry));
    }
    return AddResult{id, std::nullopt};
}

void Scheduler::start() {
    std::optional<Error> failed;
    FailureHandler onFailure;
    {
        std::lock_guard lock(m_lock);
        if (m_running) {
            return;
        }
        // A loop ended by an earlier stop has taken its request and is about to return.
        if (m_loopEnded) {
            m_loopEnded->wait();
        }
        try {
            auto loop = std::make_shared<Loop>(m_startThread, m_onFailure);
            std::thread([this, loop]() mutable { runLoop(std::move(loop), false); }).detach();
            m_loopEnded = loop->ended;
            m_running = true;
        } catch (const std::exception& failure) {
            failed = Error(std::string("cannot start the scheduler: ") + failure.what());
            onFailure = m_onFailure;
        }
    }
    // Told outside the lock: the handler may log, and the Scheduler lock is held alone.
    if (failed && onFailure) {
        onFailure(*failed);
    }
}

CompletionSignal Scheduler::stop() {
    {
        std::lock_guard lock(m_lock);
        if (m_running) {
            m_handOff->send(*m_clock, std::nullopt, true);
            m_running = false;
        }
    }
    // Registered outside the Scheduler lock: that lock is never held while another is taken.
    CompletionSignal signal;
    m_jobs->setWhenZero(signal);
    return signal;
}

void Scheduler::runLoop(std::shared_ptr<Loop> loop, bool inWakeUp) {
    SchedulerClock& clock = *m_clock;
    const Zone& zone = *m_zone;
    if (!inWakeUp) {
        loop->now = clock.now();
        loop->nowElapsed = clock.elapsedNanos();
        for (ScheduleEntry& entry : m_entries) {
            entry.next = entry.schedule->next(loop->now, zone);
        }
    }
    std::optional<ScheduleEntry> arrived;
    while (true) {
        // How many of the due entries have had their job started before this thread took over.
        std::size_t startedAlready = 0;
        if (inWakeUp) {
            inWakeUp = false;
            startedAlready = 1;
        } else {
            loop->starter.prepare();
            std::stable_sort(m_entries.begin(), m_entries.end(), activatesBefore);
            const std::int64_t sleep = m_entries.empty() || isNone(m_entries.front().next)
                                           ? k_idleSleepNanos
                                           : sleepNanos(loop->now, m_entries.front().next);
            const std::int64_t deadline = loop->nowElapsed + sleep;
            bool woken = clock.sleepUntil(deadline);
            // A wake with nothing handed over continues the same sleep.
            while (woken) {
                const HandOff::Kind kind = m_handOff->take(arrived);
                if (kind == HandOff::Kind::Stop) {
                    // The entry list and the jobs in flight stay as they are. Nothing of this
                    // Scheduler may be touched once the end is told.
                    CompletionSignal ended = loop->ended;
                    loop.reset();
                    ended.set();
                    return;
                }
                if (kind == HandOff::Kind::Entry) {
                    break;
                }
                woken = clock.sleepUntil(deadline);
            }
            loop->now = clock.now();
            loop->nowElapsed = clock.elapsedNanos();
            if (woken) {
                arrived->next = arrived->schedule->next(loop->now, zone);
                m_entries.push_back(std::move(*arrived));
                arrived.reset();
                continue;
            }
            // The list is sorted, so the due entries are a prefix of it. A wake-up that comes
            // before the first activation on the wall clock (the clock was set back) starts
            // nothing.
            if (!m_entries.empty() && isDue(m_entries.front(), loop->now) &&
                loop->starter.ready()) {
                // This thread is awake already: it runs the first due job itself, at once, and
                // the thread made ahead takes over the loop, a wake-up later. Only the job's own
                // counters are touched once the loop has passed on.
                const std::shared_ptr<JobsInFlight> jobs = m_jobs;
                std::shared_ptr<const Job> job = m_entries.front().job;
                jobs->raise();
                JobStarter& starter = loop->starter;
                starter.start([this, handed = std::move(loop)]() mutable {
                    runLoop(std::move(handed), true);
                });
                (*job)();
                job.reset();
                jobs->lower();
                return;
            }
        }
        std::size_t index = 0;
        for (ScheduleEntry& entry : m_entries) {
            if (!isDue(entry, loop->now)) {
                break;
            }
            if (index++ >= startedAlready) {
                startJob(*loop, entry);
            }
            entry.next = entry.schedule->next(loop->now, zone);
        }
    }
}

void Scheduler::startJob(Loop& loop, const ScheduleEntry& entry) {
    m_jobs->raise();
    try {
        loop.starter.start([jobs = m_jobs, job = entry.job]() mutable {
            (*job)();
            // Drop the job before the count falls, so nothing of it outlives a set signal.
            job.reset();
            jobs->lower();
        });
    } catch (const std::exception& failure) {
        m_jobs->lower();
        if (loop.onFailure) {
            loop.onFailure(Error("cannot start a run of task " + std::to_string(entry.id) + ": " +
                                 failure.what()));
        }
    }
}
