// Delivery of notices about the ends of runs to the app.notify targets, on a thread of its own. A
// run only puts its notice in a bounded queue. So no slow or silent receiver delays a run or the
// Scheduler.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/notice_format.hpp"
#include "app/notify_settings.hpp"
#include "app/run_outcome.hpp"
#include "base/error.hpp"
#include "base/mutex.hpp"
#include "platform/http_client.hpp"
#include "platform/system.hpp"

// The most notices waiting; a new one beyond it pushes out the oldest.
inline constexpr std::size_t k_noticeQueueLimit = 1000;
// The limit of each try.
inline constexpr std::chrono::milliseconds k_noticeTryLimit{10'000};
// The waits before the retries of a notice that was not taken.
inline constexpr std::int64_t k_noticeRetryNanos[] = {1'000'000'000, 5'000'000'000, 30'000'000'000};
// The least time between two error records about one target.
inline constexpr std::int64_t k_noticeRecordGapNanos = 60'000'000'000;

// Sends one request: body to the target (path and query) on server, within timeout.
using NoticeSend = std::function<Expected<HttpResponse>(
    const std::string& server, const std::string& target, const std::string& body,
    std::chrono::milliseconds timeout)>;

// Sends through HttpClient, one client per server, made at its first use.
NoticeSend httpNoticeSend();

struct NotifierParts {
    System& system;
    std::vector<NotifyTarget> targets;
    std::string host;
    std::function<std::string()> localTime; // as records show it
    std::function<void(const Error&)> logError;
    NoticeSend send;
};

class Notifier final : public RunObserver {
  public:
    explicit Notifier(NotifierParts parts);
    ~Notifier() override;
    Notifier(const Notifier&) = delete;
    Notifier& operator=(const Notifier&) = delete;

    // Starts the delivery thread.
    void start();
    // Ends the delivery thread after the try under way; notices still waiting are let go.
    void stop() EXCLUDES(m_lock);

    // Sends URL/start for an entry with a ping.
    std::int64_t runStarted(const std::string& task, const std::string& ping) override
        EXCLUDES(m_lock);
    // Queues the notices the targets ask for, and URL (ok) or URL/fail (a failure, with the
    // output tail as body) for an entry with a ping.
    void runEnded(const std::string& task, const std::string& ping, std::int64_t started,
                  const RunReport& report) override EXCLUDES(m_lock);

    // The notices each target lost so far, to overflow or to failed delivery, in target order.
    std::vector<std::uint64_t> droppedCounts() const EXCLUDES(m_lock);

  private:
    // A notice to a target, or a ping (target k_ping) to url with body.
    static constexpr std::size_t k_ping = static_cast<std::size_t>(-1);
    struct Notice {
        std::size_t target;
        std::shared_ptr<const NoticeFacts> facts;
        std::string url;
        std::string body;
        std::size_t retries = 0;
        std::int64_t due = 0;
    };
    struct TargetState {
        std::uint64_t droppedTotal = 0;
        std::uint64_t droppedSinceRecord = 0;
        std::optional<std::int64_t> lastRecord;
    };

    void deliverAll() EXCLUDES(m_lock);
    // Takes the notice whose time came, or nullopt after sleeping until one might have.
    std::optional<Notice> next() EXCLUDES(m_lock);
    void deliver(Notice notice) EXCLUDES(m_lock);
    void enqueue(Notice notice) REQUIRES(m_lock);
    void drop(const Notice& notice, const std::optional<Error>& reason) REQUIRES(m_lock);

    System& m_system;
    const std::vector<NotifyTarget> m_targets;
    const std::string m_host;
    const std::function<std::string()> m_localTime;
    const std::function<void(const Error&)> m_logError;
    const NoticeSend m_send;
    const std::unique_ptr<Sleeper> m_sleeper;

    mutable Mutex m_lock;
    std::deque<Notice> m_queue GUARDED_BY(m_lock);
    std::vector<TargetState> m_states GUARDED_BY(m_lock);
    std::map<std::string, TargetState> m_pingStates GUARDED_BY(m_lock); // by shown URL
    std::map<std::string, bool> m_lastFailed GUARDED_BY(m_lock);        // by task
    bool m_stopping GUARDED_BY(m_lock) = false;
    std::thread m_thread;
};
