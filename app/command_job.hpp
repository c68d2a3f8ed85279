// The body of every scheduled job: choose the interpreter from app.exec_mode, run the command
// text through it as a child process and report the outcome to the Logger. Holds no state.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
    // The configured app.exec_mode, or nullptr when absent.
    virtual const ConfigValue* execMode() = 0;
    // Runs program with arguments (see runProcess).
    virtual ProcessResult run(std::string_view program,
                              const std::vector<std::string>& arguments) = 0;
    // Ends the process with the message; must not return.
    [[noreturn]] virtual void fatal(std::string_view message) = 0;
    // Writes the "error" record of a failed run.
    virtual void logError(const Error& error) = 0;
    // Writes the "info" record with the command text and its output.
    virtual void logOutput(std::string_view cmd, std::string_view output) = 0;
};

// The interpreter for a value of app.exec_mode (nullptr when absent), compared byte for byte:
// absent or "" gives cmd, "cmd" and "bash" themselves; any other text, and any value that is not
// a text, gives the error "只支持定义 bash 或 cmd 命令执行！".
Expected<Interpreter> chooseInterpreter(const ConfigValue* mode);

// The overload without services uses those of the running program: configStore(), runProcess,
// fatalStop and the Logger.

// The job bound to one command text: looks up app.exec_mode at every call, ends the process with
// a fatal stop when the mode is unsupported, otherwise runs the command and reports it.
void runCrontabTask(const std::string& cmd);
void runCrontabTask(const std::string& cmd, JobServices& services);

// Runs the command text with "cmd" "/c" and reports the outcome.
void execCmd(const std::string& cmd, JobServices& services);

// Reports one outcome: a fatal stop when the error text contains "executable file not found";
// otherwise an "error" record for any error, then always the "info" record ("执行命令：", cmd,
// "输出：", output bytes unchanged).
void checkExec(const std::optional<Error>& error, std::string_view cmd, std::string_view output,
               JobServices& services);
