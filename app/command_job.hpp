// The body of every scheduled job: run the command text as a child process and write the
// outcome as records. The interpreter comes from app.exec_mode, the output limit from
// app.max_output, the time limit and overlap from the entry.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/app_settings.hpp"
#include "app/log_admission.hpp"
#include "app/overlap_guard.hpp"
#include "app/run_controls.hpp"
#include "app/run_outcome.hpp"
#include "base/instant.hpp"
#include "logging/logger.hpp"
#include "platform/process.hpp"
#include "platform/system.hpp"
#include "time/zone.hpp"

// The texts of a run's records and of its fatal stop.
struct RunTexts {
    // Before the error of an interpreter that was not found.
    std::string_view notFoundPrefix;
    // The "info" record: commandLabel, the command, outputLabel, the output, each blank-joined.
    std::string_view commandLabel;
    std::string_view outputLabel;
    // After the output when some was dropped: before and after the number of bytes.
    std::string_view truncatedBefore;
    std::string_view truncatedAfter;
    // "error" records; timedOut is followed by the limit, runFailed by the exception's text.
    std::string_view outputOutOfMemory;
    std::string_view recordOutOfMemory;
    std::string_view logBusy;
    std::string_view timedOut;
    std::string_view skippedBefore; // then the local start time of the run still going
    std::string_view skippedAfter;
    std::string_view runFailed;
    std::string_view runOutOfMemory; // the text of a std::bad_alloc
};

inline constexpr RunTexts k_runTexts{
    .notFoundPrefix = "请确认当前系统支持 bash 或 cmd 命令的执行环境，并且已添加至环境变量。错误：",
    .commandLabel = "执行命令：",
    .outputLabel = "输出：",
    .truncatedBefore = "[output truncated: ",
    .truncatedAfter = " bytes not kept]",
    .outputOutOfMemory = "out of memory: the rest of the output was not kept",
    .recordOutOfMemory = "out of memory: the output could not be logged",
    .logBusy = "the log was busy for too long: the output was not kept",
    .timedOut = "timed out after ",
    .skippedBefore = "skipped: the run started at ",
    .skippedAfter = " is still running",
    .runFailed = "run failed: ",
    .runOutOfMemory = "out of memory",
};

// Ends the process with a message. The program's is fatalStop (platform/fatal.hpp).
using FatalStop = std::function<void(std::string_view message)>;

// What the runs of every entry use. The program builds one; each job holds it by reference.
struct JobParts {
    System& system;              // starts the child; its wall clock dates a run's start
    const Zone& zone;            // the local zone of that date
    Logger& logger;              // receives the run's records
    LogAdmission& admission;     // room for output that waits for the Logger
    const RunSettings& settings; // the interpreter and the output limit
    RunObserver* observer;       // told of each run's start and end; nullptr: none
    // Never returns in the program. A run whose stop returns ends at once, starting and writing
    // nothing more, so a test can watch for the stop.
    FatalStop fatalStop;
};

// The time now on system's wall clock, read in zone, as records show it ("2026-12-18 09:30:00").
std::string recordTime(System& system, const Zone& zone);

// One run of the command text. A refusal among the settings is a fatal stop with its message,
// app.exec_mode looked at first; nothing starts. Otherwise the run takes the interpreter the
// settings name, or goes through execCmd, within the time limit of controls. When report is
// given, it receives the run's outcome, exit code and output tail.
void runCrontabTask(const std::string& cmd, const RunControls& controls, const JobParts& parts,
                    RunReport* report = nullptr);

// Runs the command text with k_cmdInterpreter within limits. Writes an "error" record
// (k_runTexts.timedOut and the limit) when the time limit ended it, then calls checkExec. report
// is as for runCrontabTask.
void execCmd(const std::string& cmd, const RunLimits& limits, const JobParts& parts,
             RunReport* report = nullptr);

// Writes the records of one run's outcome. A not-found error is a fatal stop after
// k_runTexts.notFoundPrefix, with no record. Otherwise: an "error" record for the error, and one
// when memory ran out while the output was kept; then the "info" record. The output is let go
// when the log admits it too late, or when memory runs out for the "info" record. Then an "error"
// record says so, and the "info" record follows without the output.
void checkExec(ProcessResult& result, std::string_view cmd, const JobParts& parts);

// The job of one entry: its command text, its run controls and, when overlap is off, the guard its
// runs share. Copies share the guard too.
class CrontabJob {
  public:
    // parts must outlive the job and its copies.
    CrontabJob(std::string cmd, RunControls controls, const JobParts& parts);

    // One run; the activation does not change it. Without overlap, a run that comes while another
    // goes starts nothing and writes an "error" record (k_runTexts.skippedBefore). Nothing escapes:
    // an exception becomes an "error" record (k_runTexts.runFailed), and later runs go on. The
    // parts' observer is told of the start and the end of each run, a skipped one included.
    void operator()(Instant activation) const;

    const JobParts& parts() const { return *m_parts; }

  private:
    void runGuarded() const;

    std::string m_cmd;
    RunControls m_controls;
    const JobParts* m_parts;
    std::shared_ptr<OverlapGuard> m_guard; // set when overlap is off
};
