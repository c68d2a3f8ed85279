// The run journal: one JSON object per line for each start and end of a run and for activations
// the program fell behind on, written whole into daily files beside the log. The log itself is
// left as it is; a reader pairs a run's records with its journal lines by task and time.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/instant.hpp"
#include "base/task_record.hpp"
#include "logging/logger.hpp"
#include "logging/rotating_log_file.hpp"
#include "platform/system.hpp"
#include "time/zone.hpp"

// How a run ended, as its end line names it.
enum class RunOutcome { Ok, Failed, TimedOut, NotStarted, SkippedOverlap, NotClaimed, CaughtUp };

// "ok", "failed", "timed_out", "not_started", "skipped_overlap", "not_claimed", "caught_up".
std::string_view outcomeName(RunOutcome outcome);

// What the start line of a run says, and what its end line repeats.
struct RunStart {
    std::string_view task; // the entry's identity: its name, or the hash of the cluster mode
    TaskId id = 0;
    Instant scheduled;     // the activation
    Instant started;       // when the run began
    std::uint64_t run = 0; // unique within the process start
    std::string_view node; // the host name in cluster mode, else empty
};

struct RunEnd {
    RunStart start;
    Instant ended;
    RunOutcome outcome = RunOutcome::Ok;
    std::optional<std::int64_t> exitCode; // null when the child did not end by itself
    std::optional<int> signal;            // a POSIX child ended by a signal
    std::uint64_t outputBytes = 0;        // read from the child, kept or not
    std::string_view reason;              // why nothing started or the run failed, if known
    std::optional<Instant> missed;        // the activation a catch-up run stands for
};

// An instant as the journal writes it: RFC 3339 in zone, milliseconds and the numeric offset,
// for example "2026-12-18T09:30:00.120+08:00".
void appendJournalTime(std::string& line, Instant instant, const Zone& zone);

// The lines themselves, each one JSON object and a line feed.
void appendStartLine(std::string& line, const RunStart& start, const Zone& zone);
void appendEndLine(std::string& line, const RunEnd& end, const Zone& zone);
// count activations up to at passed without a run because the program fell behind.
void appendSkippedLine(std::string& line, std::string_view task, TaskId id, Instant at,
                       std::int64_t count, std::string_view node, const Zone& zone);

class RunJournal {
  public:
    // Lines go into output, dated in zone; nullptr drops them. A failed write costs that line,
    // told through reportLine as a failed log write is.
    RunJournal(const Zone& zone, std::shared_ptr<RotatingLogFile> output, LineReporter reportLine);

    // The next run number, from 1.
    std::uint64_t nextRun() { return m_runs.fetch_add(1) + 1; }

    void start(const RunStart& start);
    void end(const RunEnd& end);
    void skipped(std::string_view task, TaskId id, Instant at, std::int64_t count,
                 std::string_view node);

  private:
    void write(const std::string& line, Instant time);

    const Zone& m_zone;
    const std::shared_ptr<RotatingLogFile> m_output;
    LineReporter m_reportLine;
    std::atomic<std::uint64_t> m_runs{0};
};

// The program's journal: daily files ./logs/runs-YYYY-MM-DD.jsonl, purged after seven days as
// the log is, failures on standard error. Touches no file.
std::unique_ptr<RunJournal> openRunJournal(System& system, const Zone& zone);

// The file-name pattern of the program's journal, for readers.
inline constexpr std::string_view k_journalPattern = "./logs/runs-%Y-%m-%d.jsonl";

// One journal line as read back; members a line lacks keep their defaults.
struct JournalLine {
    enum class Event { Start, End, Skipped };
    Event event = Event::Start;
    std::string task;
    TaskId id = 0;
    std::uint64_t run = 0;
    Instant scheduled = k_noActivation;
    Instant started = k_noActivation;
    Instant ended = k_noActivation;
    Instant time = k_noActivation; // of a skipped line
    std::int64_t durationMs = 0;
    std::int64_t count = 0;
    RunOutcome outcome = RunOutcome::Ok;
    std::optional<std::int64_t> exitCode;
    std::uint64_t outputBytes = 0;
    std::optional<Instant> missed;
};

// Reads one line (without its line feed) into out; false when it is not a journal line: not one
// JSON object, an unknown event or outcome, a time that does not read, or no task.
bool readJournalLine(std::string_view text, const Zone& zone, JournalLine& out);

// Reads a journal file as a stream, handing each line that reads to each (the line is reused
// for the next one); returns the count of lines that do not read. A missing file has none.
std::int64_t readJournalFile(const std::string& path, const Zone& zone,
                             const std::function<void(const JournalLine& line)>& each);
