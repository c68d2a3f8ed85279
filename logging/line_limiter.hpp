// Lines of one kind for standard error, at most one a second: a failing disk fails every record,
// and a line for each would flood a terminal or fill a pipe that nobody reads. The line written
// after dropped ones says how many were dropped.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/mutex.hpp"

class System;

// Receives a diagnostic line (with its line feed) that cannot go to the log itself.
using LineReporter = std::function<void(std::string_view line)>;

class LineLimiter {
  public:
    // Seconds are counted on system's monotonic clock; lines go to reportLine. system must outlive
    // the limiter.
    LineLimiter(System& system, LineReporter reportLine);

    // Reports line (which ends in a line feed) unless a line of this kind went out less than a
    // second ago; then it is dropped and counted. A line reported after drops ends in
    // " (N more like it dropped)" before its line feed.
    void report(std::string_view line) EXCLUDES(m_lock);

    // Reports the last line dropped since the last one reported, with the count of the others:
    // for a stop, so that no drop goes untold.
    void flush() EXCLUDES(m_lock);

  private:
    System& m_system;
    LineReporter m_reportLine;

    Mutex m_lock;
    std::optional<std::int64_t> m_lastReported GUARDED_BY(m_lock); // monotonic nanoseconds
    std::int64_t m_dropped GUARDED_BY(m_lock) = 0;
    std::string m_lastDropped GUARDED_BY(m_lock);
};
