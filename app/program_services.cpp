// The job's services in the running program, kept apart from the decisions so that tests of
// those link without the Logger.
#include "app/command_job.hpp"
#include "logging/logger.hpp"
#include "platform/clock.hpp"
#include "platform/fatal.hpp"
#include "time/civil_time.hpp"
#include "time/zone.hpp"

namespace {

class ProgramServices final : public JobServices {
  public:
    ProcessResult run(std::string_view program, const std::vector<std::string>& arguments,
                      const RunLimits& limits) override {
        return runProcess(program, arguments, limits);
    }
    [[noreturn]] void fatal(std::string_view message) override { fatalStop(message); }
    void logError(const Error& error) override { logRecord(LogLevel::Error, {error}); }
    void logOutput(std::string_view cmd, std::string_view output, std::uint64_t dropped) override {
        if (dropped == 0) {
            logPrintLine({"执行命令：", cmd, "输出：", output});
            return;
        }
        const std::string note =
            "[output truncated: " + std::to_string(dropped) + " bytes not kept]";
        logPrintLine({"执行命令：", cmd, "输出：", output, note});
    }
    std::optional<LogAdmission::Ticket> admitRecord(std::size_t bytes) override {
        return logAdmission().admit(bytes);
    }
    std::string localTime() override {
        std::string text;
        appendCivilTime(text, civilInZone(*localZone(), systemNow().seconds), '-');
        return text;
    }
};

} // namespace

void CrontabJob::operator()() const {
    try {
        ProgramServices services;
        run(services);
    } catch (...) {
        // run lets nothing of its own escape; this keeps anything else off the Scheduler's thread.
    }
}
