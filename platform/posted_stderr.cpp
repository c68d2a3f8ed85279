// The thread behind postStderr: the same code on every system, over its writeStderr.
#include <cstddef>
#include <exception>
#include <string>
#include <thread>

#include "base/mutex.hpp"
#include "platform/console.hpp"

namespace {

// More than this waiting means nobody reads: later texts are dropped until it drains.
constexpr std::size_t k_mostWaiting = 256 * 1024;

// Callers of post append to m_waiting under m_lock, and one detached thread swaps that text out
// and writes it with the lock released, so a slow standard error does not keep m_lock held.
class PostedStderr {
  public:
    bool post(std::string_view text) EXCLUDES(m_lock) {
        {
            MutexLock guard(m_lock);
            // The thread starts with the first post, and a failed start is remembered, not
            // retried. The new thread needs m_lock, so it waits until this call has queued its
            // text.
            if (!m_started && !m_failed) {
                try {
                    std::thread([this] { run(); }).detach();
                    m_started = true;
                } catch (const std::exception&) {
                    m_failed = true;
                }
            }
            if (m_started) {
                // A text is taken whole or refused whole: with 262,000 bytes waiting, 200 more
                // would make 262,200, over the 262,144 allowed.
                if (m_waiting.size() + text.size() > k_mostWaiting) {
                    return false;
                }
                m_waiting.append(text);
                m_changed.notifyAll();
                return true;
            }
        }
        // Reached only when the thread could not be started: the caller writes the text itself,
        // after the lock is released.
        writeStderr(text);
        return true;
    }

    bool flush(std::chrono::milliseconds limit) EXCLUDES(m_lock) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        MutexLock guard(m_lock);
        // An empty queue is not enough, since the thread may have taken the text and still be
        // writing it.
        while (!m_waiting.empty() || m_writing) {
            if (!m_changed.waitUntil(m_lock, deadline) && (!m_waiting.empty() || m_writing)) {
                return false;
            }
        }
        return true;
    }

  private:
    void run() EXCLUDES(m_lock) {
        std::string text;
        while (true) {
            {
                MutexLock guard(m_lock);
                // Cleared only on the pass after writeStderr has returned, so a waiting flush
                // wakes once the text is written.
                m_writing = false;
                m_changed.notifyAll();
                while (m_waiting.empty()) {
                    m_changed.wait(m_lock);
                }
                text.swap(m_waiting);
                m_waiting.clear();
                // Set under the same lock as the swap, so flush cannot find the queue empty while
                // the taken text looks finished.
                m_writing = true;
            }
            writeStderr(text);
            text.clear();
        }
    }

    Mutex m_lock;
    CondVar m_changed;
    std::string m_waiting GUARDED_BY(m_lock);
    bool m_writing GUARDED_BY(m_lock) = false;
    bool m_started GUARDED_BY(m_lock) = false;
    bool m_failed GUARDED_BY(m_lock) = false;
};

// Never destroyed: its thread may be writing while the process ends.
PostedStderr& postedStderr() {
    static PostedStderr& posted = *new PostedStderr;
    return posted;
}

} // namespace

bool postStderr(std::string_view text) {
    return postedStderr().post(text);
}

bool flushStderr(std::chrono::milliseconds limit) {
    return postedStderr().flush(limit);
}
