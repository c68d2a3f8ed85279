// The job's services in the running program, kept apart from the decisions so that tests of
// those link without the configuration store and the Logger.
#include "app/command_job.hpp"
#include "config/config_store.hpp"
#include "logging/logger.hpp"
#include "platform/fatal.hpp"

namespace {

class ProgramServices final : public JobServices {
  public:
    const ConfigValue* execMode() override { return configStore().lookup("app.exec_mode"); }
    ProcessResult run(std::string_view program,
                      const std::vector<std::string>& arguments) override {
        return runProcess(program, arguments);
    }
    [[noreturn]] void fatal(std::string_view message) override { fatalStop(message); }
    void logError(const Error& error) override { logRecord(LogLevel::Error, {error}); }
    void logOutput(std::string_view cmd, std::string_view output) override {
        logPrintLine({"执行命令：", cmd, "输出：", output});
    }
};

} // namespace

void runCrontabTask(const std::string& cmd) {
    ProgramServices services;
    runCrontabTask(cmd, services);
}
