#include "schedule/scheduler.hpp"

#include <algorithm>
#include <exception>
#include <iterator>
#include <utility>

#include "schedule/duration_reader.hpp"

namespace {

constexpr std::int64_t k_nanosPerSecond = 1'000'000'000;

// The longest the loop sleeps at a time. A far activation wakes it once a minute, which keeps
// the nanosecond count small and lets a wake-up notice a step of the system clock.
constexpr std::int64_t k_longestSleepNanos = 60 * k_nanosPerSecond;

// How long the loop sleeps from `now` until `next`: never negative, never longer than the
// longest sleep.
std::int64_t sleepNanos(const Instant& now, const Instant& next) {
    const std::int64_t seconds = next.seconds - now.seconds;
    if (seconds > k_longestSleepNanos / k_nanosPerSecond) {
        return k_longestSleepNanos;
    }
    if (seconds < -1) {
        return 0;
    }
    const std::int64_t nanos = seconds * k_nanosPerSecond + (next.nanos - now.nanos);
    return std::clamp<std::int64_t>(nanos, 0, k_longestSleepNanos);
}

// The longest lead an entry's job may start with before its activation.
constexpr std::int64_t k_longestLeadNanos = 60 * k_nanosPerSecond;

// The instant nanos (0 up to a minute) before t.
Instant earlierBy(Instant t, std::int64_t nanos) {
    std::int64_t seconds = t.seconds - nanos / k_nanosPerSecond;
    std::int64_t rest = t.nanos - nanos % k_nanosPerSecond;
    if (rest < 0) {
        rest += k_nanosPerSecond;
        --seconds;
    }
    return Instant{seconds, static_cast<std::int32_t>(rest)};
}

// A wall clock that moved this much more or less than elapsed time was set.
constexpr std::int64_t k_stepNanos = k_nanosPerSecond;

// A step of more than this is a correction of the clock rather than a change of the time of day.
constexpr std::int64_t k_correctionSeconds = 3 * 3600;

// Skipped activations of one entry are told at most this often.
constexpr std::int64_t k_skipsToldEveryNanos = 60 * k_nanosPerSecond;

// Counting skipped activations stops here, so a long suspension costs a bounded search.
constexpr std::int64_t k_skipCountLimit = 100000;

// Notices held for their handlers at most; skip reports that find it full wait in their entries.
constexpr std::size_t k_noticeCapacity = 1024;

std::string skipReport(const ScheduleEntry& entry) {
    return "task " + std::to_string(entry.id) + " (" + entry.expression +
           "): " + std::to_string(entry.skipped) + " activations skipped: the program fell behind";
}

// Whether an activation due at `due` was passed by when the loop reads `now`: activations fall on
// whole seconds, at least a second apart, so a start less than a second late passed none.
bool passedBy(const Instant& due, const Instant& now) {
    return now.seconds - due.seconds >= 1 &&
           !(now.seconds - due.seconds == 1 && now.nanos < due.nanos);
}

// How much further the wall clock moved than elapsed time between two readings, in nanoseconds;
// saturated at some decades, far beyond any threshold.
std::int64_t wallStepNanos(const Instant& wallBefore, std::int64_t elapsedBefore,
                           const Instant& wall, std::int64_t elapsed) {
    constexpr std::int64_t k_limitSeconds = 1'000'000'000;
    const std::int64_t seconds = std::clamp<std::int64_t>(wall.seconds - wallBefore.seconds,
                                                          -k_limitSeconds, k_limitSeconds);
    return seconds * k_nanosPerSecond + (wall.nanos - wallBefore.nanos) - (elapsed - elapsedBefore);
}

// The activations of a schedule after `due` up to and including `now`.
std::int64_t activationsBetween(const Schedule& schedule, const Instant& due, const Instant& now,
                                const Zone& zone) {
    std::int64_t count = 0;
    for (Instant t = nextActivation(schedule, due, zone);
         !isNone(t) && t <= now && count < k_skipCountLimit;
         t = nextActivation(schedule, t, zone)) {
        ++count;
    }
    return count;
}

// The earliest start first; entries without activation at the end.
bool activatesBefore(const ScheduleEntry& a, const ScheduleEntry& b) {
    if (isNone(a.next) || isNone(b.next)) {
        return !isNone(a.next) && isNone(b.next);
    }
    return a.start < b.start;
}

bool isDue(const ScheduleEntry& entry, const Instant& now) {
    return !isNone(entry.next) && entry.start <= now;
}

} // namespace

void startDetachedThread(std::function<void()> body) {
    std::thread(std::move(body)).detach();
}

// What one run of the loop owns: its entries and what it was started with.
struct Scheduler::Loop {
    std::vector<ScheduleEntry> entries;
    NoticeQueue* notices = nullptr; // the Scheduler's, alive until stop has joined the loop
    // Now on the wall clock and on the elapsed-time clock, read together at the latest wake-up:
    // the sleep is measured from this reading, so the time spent starting jobs does not delay
    // the next wake-up.
    Instant now;
    std::int64_t nowElapsed = 0;
};

Scheduler::Scheduler(Parts parts)
    : m_system(parts.system), m_zone(parts.zone), m_parse(std::move(parts.parse)),
      m_startThread(std::move(parts.startThread)), m_noticeLimit(parts.noticeLimit),
      m_sleeper(m_system.makeSleeper()), m_jobs(std::make_shared<JobsInFlight>()) {}

Scheduler::~Scheduler() {
    stop();
}

void Scheduler::setFailureHandler(FailureHandler handler) {
    MutexLock lock(m_lock);
    m_onFailure = std::move(handler);
}

void Scheduler::setNoticeHandler(NoticeHandler handler) {
    MutexLock lock(m_lock);
    m_onNotice = std::move(handler);
}

Scheduler::AddResult Scheduler::add(std::string_view expression, TimedJob job, Lead lead) {
    Expected<std::unique_ptr<const Schedule>> parsed = m_parse(expression);
    if (!parsed) {
        return AddResult{0, parsed.error()};
    }
    ScheduleEntry entry;
    entry.expression = std::string(expression);
    entry.schedule = std::move(parsed.value());
    entry.lead = std::move(lead);
    entry.job = std::make_shared<const TimedJob>(std::move(job));
    TaskId id = 0;
    bool running = false;
    {
        MutexLock lock(m_lock);
        entry.id = ++m_lastId;
        id = entry.id;
        running = m_running;
        m_waiting.push_back(std::move(entry));
    }
    if (running) {
        m_sleeper->wake();
    }
    return AddResult{id, std::nullopt};
}

void Scheduler::start() {
    MutexLock control(m_control);
    auto loop = std::make_unique<Loop>();
    FailureHandler onFailure;
    NoticeHandler onNotice;
    {
        MutexLock lock(m_lock);
        if (m_running) {
            return;
        }
        onFailure = m_onFailure;
        onNotice = m_onNotice;
        m_running = true;
    }
    try {
        m_notices = std::make_unique<NoticeQueue>(std::move(onFailure), std::move(onNotice),
                                                  k_noticeCapacity);
        loop->notices = m_notices.get();
        m_loopThread = std::thread([this, loop = std::move(loop)] { runLoop(*loop); });
    } catch (const std::exception& failure) {
        m_notices.reset();
        FailureHandler tell;
        {
            MutexLock lock(m_lock);
            m_running = false;
            tell = m_onFailure;
        }
        if (tell) {
            tell(Error(std::string("cannot start the scheduler: ") + failure.what()));
        }
    }
}

CompletionSignal Scheduler::stop() {
    {
        MutexLock control(m_control);
        bool running = false;
        {
            MutexLock lock(m_lock);
            running = m_running;
            if (running) {
                m_stopRequested = true;
                m_running = false;
            }
        }
        if (running) {
            m_sleeper->wake();
            m_loopThread.join();
            // A handler held up (a log on a hung disk) costs the stop the limit at most.
            (void)m_notices->finish(m_noticeLimit);
            m_notices.reset();
        }
    }
    CompletionSignal signal;
    m_jobs->setWhenZero(signal);
    return signal;
}

void Scheduler::runLoop(Loop& loop) {
    System& system = m_system;
    Sleeper& sleeper = *m_sleeper;
    const Zone& zone = m_zone;
    std::vector<ScheduleEntry>& entries = loop.entries;
    loop.now = system.wallNow();
    loop.nowElapsed = system.monotonicNanos();
    bool stepped = false; // the latest wake-up found a step of the system clock
    while (true) {
        // Take what arrived: new entries, or the end.
        std::vector<ScheduleEntry> arrived;
        {
            MutexLock lock(m_lock);
            if (m_stopRequested) {
                m_stopRequested = false;
                reportLastSkips(loop);
                // The entries stay for a later start; the jobs in flight are left as they are.
                std::move(entries.begin(), entries.end(), std::back_inserter(arrived));
                std::move(m_waiting.begin(), m_waiting.end(), std::back_inserter(arrived));
                m_waiting = std::move(arrived);
                return;
            }
            arrived.swap(m_waiting);
        }
        const bool anyArrived = !arrived.empty();
        for (ScheduleEntry& entry : arrived) {
            setNext(entry, nextActivation(*entry.schedule, loop.now, zone));
        }
        // The first arrivals become the list itself: a long list is not held twice at start.
        if (entries.empty()) {
            entries.swap(arrived);
        } else {
            entries.insert(entries.end(), std::make_move_iterator(arrived.begin()),
                           std::make_move_iterator(arrived.end()));
        }
        if (anyArrived) {
            std::stable_sort(entries.begin(), entries.end(), activatesBefore);
        }

        // The list is sorted, so the due entries are a prefix of it. A wake-up that comes before
        // the first activation on the wall clock starts nothing.
        for (ScheduleEntry& entry : entries) {
            if (!isDue(entry, loop.now)) {
                break;
            }
            // Activations jumped over by a step of the clock were not missed for lack of time.
            if (!stepped) {
                countSkips(loop, entry);
            }
            startJob(loop, entry);
            // A job started ahead of its activation is followed by the activation after that one.
            setNext(entry, nextActivation(*entry.schedule, std::max(loop.now, entry.next), zone));
        }
        std::stable_sort(entries.begin(), entries.end(), activatesBefore);

        const std::int64_t sleep = entries.empty() || isNone(entries.front().next)
                                       ? k_longestSleepNanos
                                       : sleepNanos(loop.now, entries.front().start);
        sleeper.sleepUntil(loop.nowElapsed + sleep);
        const Instant wallBefore = loop.now;
        const std::int64_t elapsedBefore = loop.nowElapsed;
        loop.now = system.wallNow();
        loop.nowElapsed = system.monotonicNanos();
        const std::int64_t step =
            wallStepNanos(wallBefore, elapsedBefore, loop.now, loop.nowElapsed);
        stepped = step > k_stepNanos || step < -k_stepNanos;
        if (stepped) {
            followClockStep(loop, step);
        }
    }
}

void Scheduler::startJob(Loop& loop, const ScheduleEntry& entry) {
    m_jobs->raise();
    try {
        m_startThread([jobs = m_jobs, job = entry.job, activation = entry.next]() mutable {
            (*job)(activation);
            // Drop the job before the count falls, so nothing of it outlives a set signal.
            job.reset();
            jobs->lower();
        });
    } catch (const std::exception& failure) {
        m_jobs->lower();
        loop.notices->pushOrDrop(NoticeQueue::Kind::Failure, "cannot start a run of task " +
                                                                 std::to_string(entry.id) + ": " +
                                                                 failure.what());
    }
}

void Scheduler::setNext(ScheduleEntry& entry, Instant next) {
    entry.next = next;
    entry.start = next;
    if (entry.lead && !isNone(next)) {
        entry.start =
            earlierBy(next, std::clamp<std::int64_t>(entry.lead(), 0, k_longestLeadNanos));
    }
}

void Scheduler::followClockStep(Loop& loop, std::int64_t stepNanos) {
    const Zone& zone = m_zone;
    const bool back = stepNanos < 0;
    const std::int64_t magnitude = back ? -stepNanos : stepNanos;
    const std::int64_t seconds = (magnitude + k_nanosPerSecond / 2) / k_nanosPerSecond;
    const bool correction = seconds > k_correctionSeconds;
    for (ScheduleEntry& entry : loop.entries) {
        switch (entry.schedule->clockStepRule()) {
        case ClockStepRule::Elapsed:
            // Whole seconds, so the activations stay on whole seconds of the new time.
            setNext(entry,
                    Instant{entry.next.seconds + (back ? -seconds : seconds), entry.next.nanos});
            break;
        case ClockStepRule::Repeating:
            if (correction || back) {
                setNext(entry, nextActivation(*entry.schedule, loop.now, zone));
            }
            break;
        case ClockStepRule::Fixed:
            if (correction) {
                setNext(entry, nextActivation(*entry.schedule, loop.now, zone));
            }
            break;
        }
    }
    std::stable_sort(loop.entries.begin(), loop.entries.end(), activatesBefore);
    loop.notices->pushOrDrop(NoticeQueue::Kind::Notice,
                             std::string("system clock stepped ") + (back ? "back" : "forward") +
                                 " by " + durationText(seconds * k_nanosPerSecond));
}

void Scheduler::countSkips(Loop& loop, ScheduleEntry& entry) {
    if (passedBy(entry.next, loop.now)) {
        entry.skipped += activationsBetween(*entry.schedule, entry.next, loop.now, m_zone);
    }
    if (entry.skipped == 0 ||
        (entry.lastSkipsTold && loop.nowElapsed - *entry.lastSkipsTold < k_skipsToldEveryNanos)) {
        return;
    }
    // A full queue keeps the count in the entry for its next run: no skip goes untold.
    if (!loop.notices->tryPush(NoticeQueue::Kind::Failure, skipReport(entry))) {
        return;
    }
    entry.skipped = 0;
    entry.lastSkipsTold = loop.nowElapsed;
}

void Scheduler::reportLastSkips(Loop& loop) {
    const Instant now = m_system.wallNow();
    for (ScheduleEntry& entry : loop.entries) {
        // An activation passed by and not started is skipped, as the ones before it.
        if (!isNone(entry.next) && passedBy(entry.next, now)) {
            entry.skipped += 1 + activationsBetween(*entry.schedule, entry.next, now, m_zone);
        }
        if (entry.skipped > 0) {
            loop.notices->push(NoticeQueue::Kind::Failure, skipReport(entry));
            entry.skipped = 0;
        }
    }
}
