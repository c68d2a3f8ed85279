/*
 * Blocks a thread in Parked::wait until Parked::hand passes it a body from start() or, from the
 * destructor, nothing. The thread and the JobStarter share the Parked by shared pointer, so it
 * outlives whichever lets go first.
 */
#include "schedule/job_starter.hpp"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <utility>

// The hand-over point between the run loop and the one parked thread; used once.
struct JobStarter::Parked {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<std::function<void()>> body;
    bool released = false;

    void wait() {
        std::function<void()> taken;
        {
            std::unique_lock lock(mutex);
            // The predicate also covers a hand-over made before this thread gets here, whose
            // notification nobody heard.
            changed.wait(lock, [this] { return body.has_value() || released; });
            if (!body) {
                return;
            }
            taken = std::move(*body);
        }
        // Runs with the mutex released, since the body may take long.
        taken();
    }

    void hand(std::optional<std::function<void()>> item) {
        {
            std::lock_guard lock(mutex);
            body = std::move(item);
            released = true;
        }
        changed.notify_one();
    }
};

JobStarter::JobStarter(ThreadStarter startThread) : m_startThread(std::move(startThread)) {}

JobStarter::~JobStarter() {
    if (m_parked) {
        m_parked->hand(std::nullopt);
    }
}

void JobStarter::start(std::function<void()> body) {
    if (m_parked) {
        // The move empties m_parked, so the next start() cannot hand a second body to this thread.
        std::shared_ptr<Parked> parked = std::move(m_parked);
        parked->hand(std::move(body));
        return;
    }
    m_startThread(std::move(body));
}

void JobStarter::prepare() {
    if (m_parked) {
        return;
    }
    auto parked = std::make_shared<Parked>();
    try {
        m_startThread([parked] { parked->wait(); });
        // Set only once the thread exists; otherwise start() would hand its body to nobody.
        m_parked = std::move(parked);
    } catch (const std::exception&) {
        // No thread ahead this time; start() tries again when a job is due.
    }
}
