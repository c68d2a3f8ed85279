/*
 * Runs report their start and end here, and a separate thread sends what results. runStarted and
 * runEnded put notices into m_queue under m_lock and wake m_sleeper; the thread begun by start()
 * loops through next() and deliver(). A failed notice goes back into the queue with a later due
 * time until its retries are used up, and then drop() counts it and may log it. The lock is not
 * held while a request is sent or the thread sleeps, so callers wait for neither.
 */
#include "app/notifier.hpp"

#include <limits>
#include <utility>

namespace {

// The events a run's end is, given whether the task's last end was a failure.
std::uint8_t eventsOf(RunOutcome outcome, bool failedBefore) {
    // A success after a failure is two events at once, so a target that asks only for recoveries
    // still gets it. NotClaimed gives no event, and so no target is told of it.
    switch (outcome) {
    case RunOutcome::Ok:
        return static_cast<std::uint8_t>(k_onSuccess | (failedBefore ? k_onRecovery : 0));
    case RunOutcome::Failed:
    case RunOutcome::TimedOut:
    case RunOutcome::NotStarted:
        return k_onFailure;
    case RunOutcome::SkippedOverlap:
    case RunOutcome::CaughtUp:
        return k_onMissed;
    case RunOutcome::NotClaimed:
        return 0;
    }
    return 0;
}

bool isFailure(RunOutcome outcome) {
    // failedBefore matters only for Ok, so any value would do here.
    return eventsOf(outcome, false) == k_onFailure;
}

// A target is chosen when it asks for at least one of the events and its list is empty or holds
// exactly this task text.
bool wants(const NotifyTarget& target, const std::string& task, std::uint8_t events) {
    if ((target.on & events) == 0) {
        return false;
    }
    if (target.tasks.empty()) {
        return true;
    }
    for (const std::string& name : target.tasks) {
        if (name == task) {
            return true;
        }
    }
    return false;
}

} // namespace

NoticeSend httpNoticeSend() {
    // std::function copies its callable, so the map sits behind a shared pointer and copies of the
    // sender use the same clients.
    auto clients = std::make_shared<std::map<std::string, HttpClient>>();
    // Only the delivery thread sends, so the clients need no lock.
    return [clients](const std::string& server, const std::string& target, const std::string& body,
                     std::chrono::milliseconds timeout) -> Expected<HttpResponse> {
        auto found = clients->find(server);
        if (found == clients->end()) {
            // A client that fails to open is not stored, so the next try for that server opens it
            // anew.
            Expected<HttpClient> client = HttpClient::open(server, HttpTls{});
            if (!client) {
                return client.error();
            }
            found = clients->emplace(server, std::move(*client)).first;
        }
        return found->second.post(target, body, "application/json; charset=utf-8", {}, timeout);
    };
}

Notifier::Notifier(NotifierParts parts)
    : m_system(parts.system), m_targets(std::move(parts.targets)), m_host(std::move(parts.host)),
      m_localTime(std::move(parts.localTime)), m_logError(std::move(parts.logError)),
      m_send(std::move(parts.send)), m_sleeper(m_system.makeSleeper()) {
    MutexLock lock(m_lock);
    // One state per target at the same index; a notice's target number is used for both vectors.
    m_states.resize(m_targets.size());
}

Notifier::~Notifier() {
    // The thread uses the members, so it must have ended before they go; destroying a joinable
    // std::thread would also end the process.
    stop();
}

void Notifier::start() {
    if (!m_thread.joinable()) {
        m_thread = std::thread([this] { deliverAll(); });
    }
}

void Notifier::stop() {
    {
        MutexLock lock(m_lock);
        // Set before the wake, so that the woken thread sees it. The lock is released before the
        // join, because next() needs it to notice the stop. The flag is not cleared again, so a
        // later start() would deliver nothing.
        m_stopping = true;
    }
    m_sleeper->wake();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

std::int64_t Notifier::runStarted(const std::string&, const std::string& ping) {
    if (!ping.empty()) {
        {
            MutexLock lock(m_lock);
            enqueue(Notice{k_ping, nullptr, ping + "/start", {}});
        }
        m_sleeper->wake();
    }
    // The caller hands this value back to runEnded as started. It is read after queueing, so a
    // wait for the lock does not count towards the run's duration.
    return m_system.monotonicNanos();
}

void Notifier::runEnded(const std::string& task, const std::string& ping, std::int64_t started,
                        const RunReport& report) {
    if (m_targets.empty() && ping.empty()) {
        return;
    }
    std::shared_ptr<const NoticeFacts> facts;
    bool queued = false;
    {
        MutexLock lock(m_lock);
        // Only a success or a failure is pinged; skipped, caught-up and unclaimed runs send the
        // checker nothing.
        if (!ping.empty() && report.outcome == RunOutcome::Ok) {
            enqueue(Notice{k_ping, nullptr, ping, {}});
            queued = true;
        } else if (!ping.empty() && isFailure(report.outcome)) {
            enqueue(Notice{k_ping, nullptr, ping + "/fail", report.outputTail});
            queued = true;
        }
        // A task seen for the first time gets false, so its first success is no recovery. The
        // events must be worked out before the flag is changed below.
        bool& failed = m_lastFailed[task];
        const std::uint8_t events = eventsOf(report.outcome, failed);
        // Other outcomes leave the flag alone: after Failed, SkippedOverlap, Ok, the last one
        // still counts as a recovery.
        if (report.outcome == RunOutcome::Ok || isFailure(report.outcome)) {
            failed = isFailure(report.outcome);
        }
        for (std::size_t i = 0; i < m_targets.size(); ++i) {
            if (!wants(m_targets[i], task, events)) {
                continue;
            }
            // Built for the first target that wants the notice and then shared read-only, so every
            // target is told the same duration and time.
            if (facts == nullptr) {
                const std::int64_t duration =
                    started == k_neverStarted ? 0 : m_system.monotonicNanos() - started;
                facts = std::make_shared<const NoticeFacts>(NoticeFacts{
                    task, report, duration, m_host, m_localTime ? m_localTime() : std::string()});
            }
            enqueue(Notice{i, facts, {}, {}});
            queued = true;
        }
    }
    if (queued) {
        m_sleeper->wake();
    }
}

std::vector<std::uint64_t> Notifier::droppedCounts() const {
    MutexLock lock(m_lock);
    std::vector<std::uint64_t> counts;
    for (const TargetState& state : m_states) {
        counts.push_back(state.droppedTotal);
    }
    return counts;
}

void Notifier::deliverAll() {
    while (std::optional<Notice> notice = next()) {
        deliver(std::move(*notice));
    }
}

std::optional<Notifier::Notice> Notifier::next() {
    for (;;) {
        std::int64_t wakeAt = std::numeric_limits<std::int64_t>::max();
        {
            MutexLock lock(m_lock);
            // Tested before the queue is searched, so a stop wins over notices that are already
            // due.
            if (m_stopping) {
                return std::nullopt;
            }
            const std::int64_t now = m_system.monotonicNanos();
            // The queue is not sorted by due time: retries stand at the back with a time ahead,
            // and new notices have due 0. The first due one is taken, so a waiting retry holds up
            // nobody. If none is due, wakeAt ends as the earliest time, or the maximum for an
            // empty queue.
            for (auto it = m_queue.begin(); it != m_queue.end(); ++it) {
                if (it->due <= now) {
                    Notice notice = std::move(*it);
                    m_queue.erase(it);
                    return notice;
                }
                wakeAt = std::min(wakeAt, it->due);
            }
        }
        m_sleeper->sleepUntil(wakeAt);
    }
}

void Notifier::enqueue(Notice notice) {
    if (m_queue.size() >= k_noticeQueueLimit) {
        // drop() reads the notice by reference, so it has to come before the pop.
        drop(m_queue.front(), std::nullopt);
        m_queue.pop_front();
    }
    m_queue.push_back(std::move(notice));
}

void Notifier::deliver(Notice notice) {
    std::optional<Error> failure;
    if (notice.target == k_ping) {
        // Checkers take a POST as well as a GET, and keep its body as the ping's log.
        const Expected<NoticeUrl> url = splitNoticeUrl(notice.url);
        const Expected<HttpResponse> answer =
            url ? m_send(url->server, url->target, notice.body, k_noticeTryLimit)
                : Expected<HttpResponse>(url.error());
        if (!answer) {
            failure = answer.error();
        } else if (answer->status < 200 || answer->status > 299) {
            failure = Error("HTTP " + std::to_string(answer->status));
        }
    } else {
        const NotifyTarget& target = m_targets[notice.target];
        // Read on each try, so a retry after 30 seconds carries a fresh timestamp and signature. 5
        // s and 250'000'000 ns give 5250 ms.
        const Instant wall = m_system.wallNow();
        const std::int64_t nowMillis = wall.seconds * 1000 + wall.nanos / 1'000'000;
        const NoticeRequest request = formatNotice(target, *notice.facts, nowMillis);
        const Expected<HttpResponse> answer =
            m_send(target.parts.server, request.target, request.body, k_noticeTryLimit);
        if (!answer) {
            failure = answer.error();
        } else if (Expected<void> taken = checkAnswer(target.format, answer->status, answer->body);
                   !taken) {
            failure = taken.error();
        }
    }
    if (!failure) {
        return;
    }
    MutexLock lock(m_lock);
    // retries indexes the waits: failures one to three wait 1, 5 and 30 seconds, and the fourth
    // drops the notice.
    if (notice.retries < std::size(k_noticeRetryNanos)) {
        notice.due = m_system.monotonicNanos() + k_noticeRetryNanos[notice.retries];
        ++notice.retries;
        m_queue.push_back(std::move(notice));
        return;
    }
    drop(notice, failure);
}

void Notifier::drop(const Notice& notice, const std::optional<Error>& reason) {
    const bool ping = notice.target == k_ping;
    const std::string& url = ping ? notice.url : m_targets[notice.target].url;
    // The three URLs of one ping share the state of their checker.
    TargetState& state = ping ? m_pingStates[shownUrl(url)] : m_states[notice.target];
    ++state.droppedTotal;
    ++state.droppedSinceRecord;
    if (!reason) {
        return; // an overflow is told with the next failed delivery
    }
    const std::int64_t now = m_system.monotonicNanos();
    // Drops within the gap are only counted. If notices fail for good at 0, 20 and 70 seconds, the
    // records come at 0 with one dropped and at 70 with two.
    if (state.lastRecord && now - *state.lastRecord < k_noticeRecordGapNanos) {
        return;
    }
    state.lastRecord = now;
    // This runs with m_lock held, so a slow m_logError holds up runs that report their end.
    m_logError(Error("notify: " + shownUrl(url) + ": " + reason->message() + " (" +
                     std::to_string(state.droppedSinceRecord) + " notices dropped)"));
    state.droppedSinceRecord = 0;
}
