// The body of every scheduled job: choose the interpreter from app.exec_mode, run the command
// text through it as a child process within the entry's run controls, and report the outcome to
// the Logger.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/log_admission.hpp"
#include "app/overlap_guard.hpp"
#include "app/run_controls.hpp"
#include "base/error.hpp"
#include "config/config_value.hpp"
#include "platform/process.hpp"

// An interpreter: the program to find and the flag that precedes the command text.
struct Interpreter {
    std::string_view program;
    std::string_view flag;
};

// What a run touches outside itself; tests put a fake in its place.
class JobServices {
  public:
    virtual ~JobServices() = default;
    // The configured app.exec_mode and app.max_output, or nullptr when absent.
    virtual const ConfigValue* execMode() = 0;
    virtual const ConfigValue* maxOutput() = 0;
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

// The interpreter for a value of app.exec_mode (nullptr when absent), compared byte for byte:
// absent or "" gives cmd, "cmd" and "bash" themselves; any other text, and any value that is not
// a text, gives the error "只支持定义 bash 或 cmd 命令执行！".
Expected<Interpreter> chooseInterpreter(const ConfigValue* mode);

// One run of the command text: looks up app.exec_mode and app.max_output at every call, ends the
// process with a fatal stop when either is refused, otherwise runs the command within controls
// and reports it: "timed out after DURATION" when the time limit ended it, then what checkExec
// reports.
void runCrontabTask(const std::string& cmd, const RunControls& controls, JobServices& services);

// Runs the command text with "cmd" "/c" and reports the outcome.
void execCmd(const std::string& cmd, JobServices& services);

// Reports one outcome: a fatal stop when the error text contains "executable file not found";
// otherwise an "error" record for any error and one when memory ran out while the output was
// kept, then always the "info" record ("执行命令：", cmd, "输出：", output bytes unchanged, and the
// truncation note when output was dropped). The output is let go, with an "error" record, when
// the log gives it no room in time; a record that cannot be made for want of memory gives an
// "error" record too, and then the "info" record without the output.
void checkExec(ProcessResult& result, std::string_view cmd, JobServices& services);

// The job registration binds to one entry: its command text, its run controls and, for an entry
// without overlap, the guard its runs share (copies of the job share it).
class CrontabJob {
  public:
    CrontabJob(std::string cmd, RunControls controls);

    // One run with the program's services.
    void operator()() const;

    // One run. Without overlap, a run that comes while another is going starts nothing and
    // writes the "error" record "skipped: the run started at TIME is still running". Nothing
    // escapes a run: an exception (std::bad_alloc included) becomes the "error" record
    // "run failed: TEXT", so the Scheduler and the other runs go on.
    void run(JobServices& services) const;

  private:
    std::string m_cmd;
    RunControls m_controls;
    std::shared_ptr<OverlapGuard> m_guard; // set when overlap is off
};
