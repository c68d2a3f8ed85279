/*
 * Thins out the lines given to report and keeps count of the rest. Both entry points update the
 * shared state under m_lock but call the reporter after releasing it, so a slow reporter holds up
 * no other caller's bookkeeping.
 */
#include "logging/line_limiter.hpp"

#include <utility>

#include "platform/system.hpp"

namespace {

constexpr std::int64_t k_nanosPerLine = 1'000'000'000;

// line with the count of others dropped before its line feed.
std::string withDropped(std::string_view line, std::int64_t dropped) {
    std::string text(line);
    if (dropped > 0) {
        if (text.ends_with('\n')) {
            text.pop_back();
        }
        text += " (" + std::to_string(dropped) + " more like it dropped)\n";
    }
    return text;
}

} // namespace

LineLimiter::LineLimiter(System& system, LineReporter reportLine)
    : m_system(system), m_reportLine(std::move(reportLine)) {}

void LineLimiter::report(std::string_view line) {
    std::string text;
    {
        MutexLock guard(m_lock);
        const std::int64_t now = m_system.monotonicNanos();
        // A drop leaves m_lastReported alone, so a steady stream cannot put off the next line for
        // ever.
        if (m_lastReported && now - *m_lastReported < k_nanosPerLine) {
            ++m_dropped;
            m_lastDropped.assign(line);
            return;
        }
        m_lastReported = now;
        text = withDropped(line, std::exchange(m_dropped, 0));
        m_lastDropped.clear();
    }
    m_reportLine(text);
}

void LineLimiter::flush() {
    std::string text;
    {
        MutexLock guard(m_lock);
        if (m_dropped == 0) {
            return;
        }
        // The held line was itself counted: after 3 drops it ends in "(2 more like it dropped)",
        // after 1 it goes out unchanged.
        text = withDropped(m_lastDropped, m_dropped - 1);
        m_dropped = 0;
        m_lastDropped.clear();
        m_lastReported = m_system.monotonicNanos();
    }
    m_reportLine(text);
}
