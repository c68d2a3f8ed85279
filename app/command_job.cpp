#include "app/command_job.hpp"

namespace {

constexpr std::string_view k_unsupportedMode = "只支持定义 bash 或 cmd 命令执行！";
constexpr std::string_view k_notFoundPrefix =
    "请确认当前系统支持 bash 或 cmd 命令的执行环境，并且已添加至环境变量。错误：";
constexpr std::string_view k_notFoundMarker = "executable file not found";

struct ModeEntry {
    std::string_view value;
    Interpreter interpreter;
};

const ModeEntry k_modes[] = {
    {"", {"cmd", "/c"}},
    {"cmd", {"cmd", "/c"}},
    {"bash", {"bash", "-c"}},
};

void runWith(const Interpreter& interpreter, const std::string& cmd, JobServices& services) {
    const std::vector<std::string> arguments{std::string(interpreter.program),
                                             std::string(interpreter.flag), cmd};
    const ProcessResult result = services.run(interpreter.program, arguments);
    checkExec(result.error, cmd, result.output.view(), services);
}

} // namespace

Expected<Interpreter> chooseInterpreter(const ConfigValue* mode) {
    if (mode == nullptr) {
        return k_modes[0].interpreter;
    }
    // A number, truth value, list or object cannot name an interpreter: refused like an unknown
    // text.
    if (mode->isText()) {
        for (const ModeEntry& entry : k_modes) {
            if (mode->text == entry.value) {
                return entry.interpreter;
            }
        }
    }
    return Error(std::string(k_unsupportedMode));
}

void runCrontabTask(const std::string& cmd, JobServices& services) {
    const Expected<Interpreter> interpreter = chooseInterpreter(services.execMode());
    if (!interpreter) {
        services.fatal(interpreter.error().message());
    }
    runWith(*interpreter, cmd, services);
}

void execCmd(const std::string& cmd, JobServices& services) {
    runWith(k_modes[1].interpreter, cmd, services);
}

void checkExec(const std::optional<Error>& error, std::string_view cmd, std::string_view output,
               JobServices& services) {
    if (error) {
        if (error->message().find(k_notFoundMarker) != std::string::npos) {
            std::string message(k_notFoundPrefix);
            message += error->message();
            services.fatal(message);
        }
        services.logError(*error);
    }
    services.logOutput(cmd, output);
}
