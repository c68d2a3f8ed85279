// The Logger's output: appends each record to the file of its local date, switching files on the
// first write of a new period, pointing a symbolic link at the new file and removing files older
// than the maximum age on a background task. Lines stay whole: a file that does not end in a line
// feed gets one before the first record, and a file deleted while open is created again.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/instant.hpp"
#include "base/mutex.hpp"
#include "logging/line_limiter.hpp"
#include "platform/system.hpp"
#include "time/zone.hpp"

struct RotatingLogSettings {
    std::string pattern;        // file names, with %Y, %m, %d (and %% for a percent sign)
    std::string linkName;       // the link pointed at the file of the latest switch; "" for none
    std::int64_t maxAgeSeconds; // files modified at least this long ago are purged
    std::int64_t periodSeconds; // length of one file's period on the wall clock
};

// A line for standard error that a write left to its caller: reported with no lock held.
struct LogNote {
    enum class Kind { Rotation, Recreation };
    Kind kind;
    std::string line;
};

class RotatingLogFile {
  public:
    // Prepares the pattern and derives the search pattern; touches no file. Fails on a
    // malformed pattern (a lone %, a conversion other than %Y %m %d %%, a conversion in the
    // directory part) or on a maximum age or period that is not positive. Files and the clock
    // are system's, dates are local to zone; both must outlive the file and its purges.
    // Rotation failures are reported as lines through reportLine (standard error in the program).
    static Expected<std::unique_ptr<RotatingLogFile>>
    create(RotatingLogSettings settings, System& system, const Zone& zone, LineReporter reportLine);

    // Appends bytes in one write to the file of the period that holds time (the record's own
    // clock reading), switching files first when the period has changed. A record that waited
    // past the change of period while the clock still reads the current one goes to its own
    // file without a switch. When the current file no longer has its name (deleted, or its
    // directory removed), it is created again first; if that fails, the line is reported once
    // and records go on into the open file. Fails when no file could be opened (nothing written,
    // the switch is tried again next time) or with the write's own error. Only regular files
    // are opened: a FIFO or a device under the name fails the open. The lines for standard error
    // go to deferred when given, for the caller to report once it holds no lock, else they are
    // reported once the file's lock is let go.
    Expected<std::size_t> write(std::string_view bytes, Instant time,
                                std::vector<LogNote>* deferred = nullptr) EXCLUDES(m_lock);

    // Reports lines that write deferred, at most one a second of each kind.
    void report(const std::vector<LogNote>& notes);

    // Reports the counts of lines held back by that limit (for a stop).
    void flushReports();

    struct Piece {
        char conversion; // 0 for a literal
        std::string literal;
    };

  private:
    RotatingLogFile(RotatingLogSettings settings, System& system, const Zone& zone,
                    LineReporter reportLine, std::vector<Piece> pieces, std::string searchPattern);

    // UTC seconds [from, until) that all give one file name.
    struct Span {
        std::int64_t from = 0;
        std::int64_t until = 0;
    };

    // Appends the name of the file of instant's period; returns a span around instant that gives
    // the same name.
    Span appendFileName(std::string& name, Instant instant) const;
    Expected<std::size_t> writeLocked(std::string_view bytes, Instant time) REQUIRES(m_lock);
    bool isLate() const REQUIRES(m_lock);
    void keepNamed() REQUIRES(m_lock);
    Expected<std::unique_ptr<OpenFile>> openFile(const std::string& name);
    Expected<void> switchTo(const std::string& name) REQUIRES(m_lock);
    LineLimiter& limiterOf(LogNote::Kind kind);
    Expected<void> rotate(const std::string& name);
    Expected<void> link(const std::string& name);
    void purge();

    RotatingLogSettings m_settings;
    System& m_system;
    const Zone& m_zone;
    LineLimiter m_rotationLines;
    LineLimiter m_recreationLines;
    std::vector<Piece> m_pieces;
    std::string m_searchPattern;
    std::string m_searchDirectory;
    std::string m_searchName;

    Mutex m_lock;
    std::unique_ptr<OpenFile> m_current GUARDED_BY(m_lock);
    std::string m_currentName GUARDED_BY(m_lock);
    Span m_currentSpan GUARDED_BY(m_lock); // within m_currentName's
    std::string m_name GUARDED_BY(m_lock);
    bool m_recreationReported GUARDED_BY(m_lock) = false;
    std::vector<LogNote> m_notes GUARDED_BY(m_lock); // for the caller of the write under way
};

// The wildcard pattern that selects the files of a file-name pattern taking part in a purge:
// each % before %, + or a letter becomes '*', runs of '*' are one.
std::string deriveSearchPattern(std::string_view pattern);
