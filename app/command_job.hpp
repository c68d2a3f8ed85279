// The body of every scheduled job: run the command text as a child process through the
// interpreter that app.exec_mode names, within the entry's run controls and the output limit of
// app.max_output, and report the outcome to the Logger.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_settings.hpp"
#include "app/log_admission.hpp"
#include "app/overlap_guard.hpp"
#include "app/run_controls.hpp"
#include "app/run_outcome.hpp"
#include "base/error.hpp"
#include "platform/process.hpp"

// What a run touches outside itself; tests put a fake in its place.
class JobServices {
  public:
    virtual ~JobServices() = default;
    // Runs program with arguments within limits (see runProcess).
    virtual ProcessResult run(std::string_view program, const std::vector<std::string>& arguments,
                              const RunLimits& limits) = 0;
    // Ends the process with the message; must not return.
    [[noreturn]] virtual void fatal(std::string_view message) = 0;
    // Writes an "error" record.
    virtual void logError(const Error& error) = 0;
    // Writes the "info" record with the command text and its output; when dropped is not 0 the
    // message ends with " [output truncated: DROPPED bytes not kept]".
    virtual void logOutput(std::string_view cmd, std::string_view output,
                           std::uint64_t dropped) = 0;
    // Room to log bytes of output (see LogAdmission); nullopt when none came in time.
    virtual std::optional<LogAdmission::Ticket> admitRecord(std::size_t bytes) = 0;
    // The local time now, as records show it ("2026-12-18 09:30:00").
    virtual std::string localTime() = 0;
};

// One run of the command text. A refusal in settings (app.exec_mode first, then app.max_output)
// is a fatal stop, and nothing starts. Otherwise the run has the time limit of controls and the
// output limit of settings. It goes through execCmd when app.exec_mode is absent or "", else
// through the interpreter named, and reports as execCmd does. When report is given it receives the
// run's outcome, exit code and output tail.
void runCrontabTask(const std::string& cmd, const RunControls& controls,
                    const RunSettings& settings, JobServices& services,
                    RunReport* report = nullptr);

// Runs the command text with "cmd" "/c" within limits. Writes "timed out after DURATION" when the
// time limit ended it, then hands the outcome to checkExec.
void execCmd(const std::string& cmd, const RunLimits& limits, JobServices& services,
             RunReport* report = nullptr);

// Writes the records of one run's outcome. When the interpreter was not found (a not-found
// error) it writes none and makes a fatal stop. Otherwise: an "error" record for an error, and one
// when memory ran out while the output was kept; then always the "info" record ("执行命令：", cmd,
// "输出：", the output bytes unchanged, and the truncation note when output was dropped). When
// the log gives no room in time, the output is let go with an "error" record. When the record
// cannot be made for want of memory, an "error" record follows too. In both cases the "info"
// record goes without the output.
void checkExec(ProcessResult& result, std::string_view cmd, JobServices& services);

// The job registration binds to one entry: its command text, its run controls, the settings of
// all runs and, for an entry without overlap, the guard its runs share (copies of the job share
// it).
class CrontabJob {
  public:
    // settings and observer (nullptr: none) must outlive the job and its copies.
    CrontabJob(std::string cmd, RunControls controls, const RunSettings& settings,
               RunObserver* observer = nullptr);

    // One run with the program's services.
    void operator()() const;

    // One run. Without overlap, a run that comes while another is going starts nothing and
    // writes the "error" record "skipped: the run started at TIME is still running". Nothing
    // escapes a run: an exception (std::bad_alloc included) becomes the "error" record
    // "run failed: TEXT", so the Scheduler and the other runs go on. The observer is told of
    // the start and the end of each run, a skipped one included.
    void run(JobServices& services) const;

  private:
    std::string m_cmd;
    RunControls m_controls;
    const RunSettings* m_settings;
    std::shared_ptr<OverlapGuard> m_guard; // set when overlap is off
    RunObserver* m_observer;
};
