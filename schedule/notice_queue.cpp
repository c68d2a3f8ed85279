/*
 * Passes notices from the callers to one detached thread, which runs the handlers outside the
 * lock. Queue, handlers and flags live in a Shared that the thread co-owns, so a thread stuck in a
 * handler can outlast the NoticeQueue. finish() sets ending, after which nothing more is queued;
 * the thread empties the queue and answers with ended. Without a thread, pushes call the handlers
 * directly and the queue stays unused.
 */
#include "schedule/notice_queue.hpp"

#include <cstdint>
#include <exception>
#include <thread>
#include <utility>

struct NoticeQueue::Shared {
    FailureHandler onFailure;
    NoticeHandler onNotice;
    std::size_t capacity = 0;

    Mutex lock;
    // Serves two waits, the thread's for work or the end and finish()'s for ended, hence notifyAll
    // throughout.
    CondVar changed;
    std::deque<std::pair<Kind, std::string>> queued GUARDED_BY(lock);
    std::int64_t dropped GUARDED_BY(lock) = 0;
    bool ending GUARDED_BY(lock) = false;
    bool ended GUARDED_BY(lock) = false;

    void deliver(Kind kind, const std::string& text) {
        // What a handler throws is its own failure: the notices after it still go.
        try {
            if (kind == Kind::Failure && onFailure) {
                onFailure(Error(text));
            } else if (kind == Kind::Notice && onNotice) {
                onNotice(text);
            }
        } catch (const std::exception&) {
        }
    }

    void run() EXCLUDES(lock) {
        while (true) {
            std::pair<Kind, std::string> next;
            {
                MutexLock guard(lock);
                while (queued.empty() && !ending) {
                    changed.wait(lock);
                }
                // Reached with an empty queue only when ending is set, so what was queued before
                // the end is still delivered.
                if (queued.empty()) {
                    ended = true;
                    changed.notifyAll();
                    return;
                }
                next = std::move(queued.front());
                queued.pop_front();
            }
            // The lock is released by now, so a slow handler does not block the pushing threads.
            deliver(next.first, next.second);
        }
    }
};

namespace {

std::string droppedText(std::int64_t count) {
    return std::to_string(count) + " notices of the scheduler dropped: their log did not keep up";
}

} // namespace

NoticeQueue::NoticeQueue(FailureHandler onFailure, NoticeHandler onNotice, std::size_t capacity)
    : m_shared(std::make_shared<Shared>()) {
    m_shared->onFailure = std::move(onFailure);
    m_shared->onNotice = std::move(onNotice);
    m_shared->capacity = capacity;
    try {
        // The lambda holds its own shared pointer and not this, because the detached thread may
        // run on after the destructor.
        std::thread([shared = m_shared] { shared->run(); }).detach();
        m_threaded = true;
    } catch (const std::exception&) {
    }
}

NoticeQueue::~NoticeQueue() {
    finish(std::chrono::milliseconds(0));
}

bool NoticeQueue::tryPush(Kind kind, std::string text) {
    if (!m_threaded) {
        m_shared->deliver(kind, text);
        return true;
    }
    {
        MutexLock guard(m_shared->lock);
        if (m_shared->ending || m_shared->queued.size() >= m_shared->capacity) {
            return false;
        }
        m_shared->queued.emplace_back(kind, std::move(text));
    }
    m_shared->changed.notifyAll();
    return true;
}

void NoticeQueue::push(Kind kind, std::string text) {
    if (!m_threaded) {
        m_shared->deliver(kind, text);
        return;
    }
    {
        MutexLock guard(m_shared->lock);
        if (m_shared->ending) {
            return;
        }
        m_shared->queued.emplace_back(kind, std::move(text));
    }
    m_shared->changed.notifyAll();
}

// A notice refused because the queue is ending is counted too, not only one that met a full queue.
void NoticeQueue::pushOrDrop(Kind kind, std::string text) {
    if (tryPush(kind, std::move(text))) {
        tellDropped();
        return;
    }
    MutexLock guard(m_shared->lock);
    ++m_shared->dropped;
}

void NoticeQueue::tellDropped() {
    std::int64_t dropped = 0;
    {
        MutexLock guard(m_shared->lock);
        // Leaves the count standing while the queue is full: with a capacity of 3, the report
        // waits until a push leaves at most 2 queued.
        if (m_shared->dropped == 0 || m_shared->queued.size() >= m_shared->capacity) {
            return;
        }
        dropped = m_shared->dropped;
        m_shared->dropped = 0;
    }
    // Called after the lock is released, because push() takes it again.
    push(Kind::Failure, droppedText(dropped));
}

bool NoticeQueue::finish(std::chrono::milliseconds limit) {
    if (!m_threaded) {
        return true;
    }
    // The last dropped count must be pushed before ending is set, since push() discards everything
    // after that. A repeated call, such as the destructor's, skips this and only waits.
    if (!m_finished) {
        m_finished = true;
        std::int64_t dropped = 0;
        {
            MutexLock guard(m_shared->lock);
            dropped = std::exchange(m_shared->dropped, 0);
        }
        if (dropped > 0) {
            push(Kind::Failure, droppedText(dropped));
        }
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    MutexLock guard(m_shared->lock);
    m_shared->ending = true;
    m_shared->changed.notifyAll();
    while (!m_shared->ended) {
        // Looks at ended once more after a timeout, so a thread that finished right at the
        // deadline still counts as done.
        if (!m_shared->changed.waitUntil(m_shared->lock, deadline) && !m_shared->ended) {
            return false;
        }
    }
    return true;
}
