// The Logger: one JSON line per call, written whole into its RotatingLogFile.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/mutex.hpp"
#include "logging/line_limiter.hpp"
#include "time/civil_time.hpp"

enum class LogLevel : unsigned { Panic = 0, Fatal, Error, Warning, Info, Debug, Trace };

// One operand of a log call: a text, or an error value (shown as its message).
class LogOperand {
  public:
    LogOperand(std::string_view text) : m_text(text), m_isError(false) {}
    LogOperand(const char* text) : m_text(text), m_isError(false) {}
    LogOperand(const std::string& text) : m_text(text), m_isError(false) {}
    LogOperand(const Error& error) : m_text(error.message()), m_isError(true) {}

    std::string_view text() const { return m_text; }
    bool isError() const { return m_isError; }

  private:
    std::string_view m_text;
    bool m_isError;
};

// The line reporter of the program: standard error, through postStderr, so that a reader that
// never reads holds no record up.
LineReporter stderrReporter();

// The name a record shows for a level number: "panic" .. "trace", "unknown" beyond.
std::string_view levelName(LogLevel level);

// Formats a record as one compact JSON line {"level","msg","time"} and a line feed.
class JsonRecordFormatter {
  public:
    // How operands are joined: with a blank only between two errors, or between any two.
    enum class Join { BlankBetweenErrors, BlankBetweenAll };

    // Appends the record to line: the message built from operands by the join rule, time the
    // local wall-clock reading of the call.
    void appendRecord(std::string& line, LogLevel level, std::initializer_list<LogOperand> operands,
                      Join join, const CivilTime& time) const;
};

class LineBufferPool;
class RotatingLogFile;
class System;
class Zone;

// The Logger: drops records above "info", formats one record per call and hands it to its output in
// one write, under its lock. The output may take its own lock inside: always in that order. A
// record is formatted before the lock is taken, so a large one holds no other record back.
// Nothing fails towards the caller. A failed write is reported after the lock is let go, at most
// one line a second.
class Logger {
  public:
    // Reads the records' time from system's wall clock, shown in zone, and writes them into
    // output; without one, records are dropped. Write failures go to reportLine. system and zone
    // must outlive the Logger.
    Logger(System& system, const Zone& zone, std::shared_ptr<RotatingLogFile> output,
           LineReporter reportLine);
    ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    // For an orderly stop: records from now on are dropped. Waits at most limit for the records
    // under way, so that the process can end without cutting a line; then the counts of failure
    // lines held back are reported.
    void close(std::chrono::milliseconds limit) EXCLUDES(m_stateLock);

    // Writes one record at level; operands joined with a blank only between two non-texts.
    void log(LogLevel level, std::initializer_list<LogOperand> operands);

    // Writes one "info" record; operands joined with one blank each.
    void printLine(std::initializer_list<LogOperand> operands);

  private:
    void write(LogLevel level, std::initializer_list<LogOperand> operands,
               JsonRecordFormatter::Join join) EXCLUDES(m_lock, m_stateLock);

    // A record under way has ended, written or not.
    void recordEnded() EXCLUDES(m_stateLock);

    System& m_system;
    const Zone& m_zone;
    const JsonRecordFormatter m_formatter{};
    const std::shared_ptr<RotatingLogFile> m_output;
    LineReporter m_reportLine;
    LineLimiter m_writeFailures;
    std::unique_ptr<LineBufferPool> m_buffers;

    // Held only around the writes, so that lines never interleave.
    Mutex m_lock;

    // A leaf lock, held briefly: the records under way and the close.
    Mutex m_stateLock;
    CondVar m_idle;
    int m_underWay GUARDED_BY(m_stateLock) = 0;
    bool m_closed GUARDED_BY(m_stateLock) = false;
};

// The program's Logger: JSON records into the daily RotatingLogFile under ./logs, read in zone,
// with write failures on standard error. Touches no file.
Logger initLog(System& system, const Zone& zone);
