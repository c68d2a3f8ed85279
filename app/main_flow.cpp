#include "app/main_flow.hpp"

#include "app/command_job.hpp"
#include "app/expression_form.hpp"
#include "app/registration.hpp"
#include "config/config_store.hpp"
#include "console/display_width.hpp"
#include "console/task_table.hpp"
#include "logging/logger.hpp"
#include "platform/console.hpp"
#include "platform/fatal.hpp"
#include "schedule/scheduler.hpp"

namespace {

// Registration sees the Scheduler only through its add operation.
class SchedulerAdder : public TaskAdder {
  public:
    explicit SchedulerAdder(Scheduler& scheduler) : m_scheduler(scheduler) {}

    std::pair<TaskId, std::optional<Error>> add(std::string_view expression,
                                                std::function<void()> job) override {
        Scheduler::AddResult result = m_scheduler.add(expression, std::move(job));
        return {result.id, std::move(result.error)};
    }

  private:
    Scheduler& m_scheduler;
};

} // namespace

void runProgram() {
    initEastAsianMode();
    Registration& state = registration();
    initLog();
    initConfig();

    // Lives until the process ends: exitNow runs no destructors.
    static Scheduler scheduler(chooseExpressionForm(configStore().lookup("app.model")));
    scheduler.setFailureHandler([](const Error& error) { logRecord(LogLevel::Error, {error}); });
    scheduler.setNoticeHandler([](const std::string& text) { logRecord(LogLevel::Info, {text}); });

    const std::vector<CrontabCmdList> entries = configStore().loadTaskEntries();
    SchedulerAdder adder(scheduler);
    registerTaskEntries(state, adder, entries, [](const std::string& command) {
        return [command] { runCrontabTask(command); };
    });

    scheduler.start();
    writeStdout("程序已启动，请不要关闭终端\n");
    TaskTable table;
    for (const CrontabTaskList& record : state.taskRecords) {
        std::lock_guard lock(state.taskRecordsLock);
        table.appendRecord(record);
    }
    writeStdout(table.render() + "\n");
    writeStdout("输入任意键退出\n");
    waitForLine();
    scheduler.stop();
    exitNow(0);
}
