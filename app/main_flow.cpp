#include "app/main_flow.hpp"

#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/activation_claims.hpp"
#include "app/app_settings.hpp"
#include "app/cluster_job.hpp"
#include "app/command_job.hpp"
#include "app/log_admission.hpp"
#include "app/notifier.hpp"
#include "app/registration.hpp"
#include "base/mutex.hpp"
#include "config/config_store.hpp"
#include "console/display_width.hpp"
#include "console/task_table.hpp"
#include "logging/logger.hpp"
#include "platform/console.hpp"
#include "platform/fatal.hpp"
#include "platform/host.hpp"
#include "platform/instance_lock.hpp"
#include "platform/memory.hpp"
#include "platform/system.hpp"
#include "schedule/scheduler.hpp"
#include "time/zone.hpp"

namespace {

// The texts of the main flow. Each line goes to standard output, followed by a line feed.
struct MainFlowTexts {
    std::string_view started; // once the Scheduler runs
    std::string_view prompt;  // after the task table
    // The fatal stop of a second copy in the directory, around the first copy's process id.
    std::string_view otherCopyBefore;
    std::string_view otherCopyAfter;
};

constexpr MainFlowTexts k_texts{
    .started = "程序已启动，请不要关闭终端",
    .prompt = "输入任意键退出",
    .otherCopyBefore = "another vantrel is running in this directory (pid ",
    .otherCopyAfter = ")",
};

// The output of finished runs that may wait for the log at once, and how long a run waits.
constexpr std::size_t k_logAdmissionBudget = std::size_t{1} << 30;
constexpr std::chrono::seconds k_logAdmissionWait{60};

// After the line, the end of input or SIGTERM the process ends within this, whatever is stuck.
constexpr std::chrono::milliseconds k_stopLimit{9500};
// The parts of the stop, each bounded, within it: the printing of the table, the records being
// written (so that no file ends in half a line), and standard error.
constexpr std::chrono::seconds k_printLimit{2};
constexpr std::chrono::seconds k_logCloseLimit{3};
constexpr std::chrono::seconds k_stderrLimit{1};

void writeLine(std::string_view text) {
    writeStdout(std::string(text) + "\n");
}

// Two copies in one directory would run every job twice: the second stops at start. A lock that
// cannot be made at all (a read-only directory) does not keep the program from running.
Expected<InstanceLock> lockWorkingDirectory() {
    Expected<InstanceLock> lock = InstanceLock::tryTake("vantrel.lock");
    if (!lock) {
        (void)postStderr(lock.error().message() + "\n");
    } else if (!lock->held()) {
        fatalStop(std::string(k_texts.otherCopyBefore) + std::to_string(lock->holder()) +
                  std::string(k_texts.otherCopyAfter));
    }
    return lock;
}

// The app.notify targets. A refusal stops the program at start.
const std::vector<NotifyTarget>& notifyTargets(const AppSettings& settings) {
    if (!settings.notify) {
        fatalStop(settings.notify.error().message());
    }
    return *settings.notify;
}

// The program's objects, declared in the order start-up builds them. Each initialiser is a step,
// handed the objects built before it. They live until the process ends, as job threads use them:
// runProgram never returns, and exitNow runs no destructors.
struct Program {
    Program() {
        // The run loop's failures and notices become records.
        scheduler.setFailureHandler(
            [this](const Error& error) { logger.log(LogLevel::Error, {error}); });
        scheduler.setNoticeHandler(
            [this](const std::string& text) { logger.log(LogLevel::Info, {text}); });
    }

    RealSystem system;
    const std::shared_ptr<const Zone> zone = localZone();
    const bool eastAsianMode = readEastAsianMode();
    Registration registration;
    Logger logger = initLog(system, *zone);
    ConfigStore config = initConfig(*zone);
    const Expected<InstanceLock> directoryLock = lockWorkingDirectory();
    const AppSettings settings = readAppSettings(config);
    const std::unique_ptr<ActivationClaims> claims = openClusterClaims(settings.cluster);
    // Every node reads the entries without a zone prefix in app.cluster.time_zone, when set.
    const std::shared_ptr<const Zone> entryZone = entriesZone(settings.cluster, zone);
    Notifier notifier{{
        .system = system,
        .targets = notifyTargets(settings),
        .host = hostName(),
        .localTime = [this] { return recordTime(system, *zone); },
        .logError = [this](const Error& error) { logger.log(LogLevel::Error, {error}); },
        .send = httpNoticeSend(),
    }};
    LogAdmission admission{k_logAdmissionBudget, k_logAdmissionWait};
    const JobParts jobParts{.system = system,
                            .zone = *zone,
                            .logger = logger,
                            .admission = admission,
                            .settings = settings.run,
                            .observer = &notifier,
                            .fatalStop = fatalStop};
    Scheduler scheduler{{.system = system,
                         .zone = *entryZone,
                         .parse = entryParser(settings.expressionForm, claims.get())}};
};

// Registers every entry of the configuration with the Scheduler. The configuration tree's memory
// goes back to the system before registration, the entries' compact form after it. So a long list
// and its schedules are never held at once.
void registerEntries(Program& program) {
    {
        const ConfigStore::TaskEntries entries = program.config.takeTaskEntries();
        releaseFreedMemory();
        const std::int64_t claimDeadline = program.claims != nullptr
                                               ? (*program.settings.cluster)->claimDeadlineNanos
                                               : k_defaultClaimDeadlineNanos;
        EntryJobs jobs(program.jobParts, program.claims.get(), program.entryZone, claimDeadline);
        registerTaskEntries(
            program.registration, program.scheduler, entries.size(),
            [&entries](std::size_t index) { return entries.at(index); }, program.settings.run,
            std::ref(jobs));
    }
    releaseFreedMemory();
}

// Prints the table of the task records and a line feed, then lets the records go: nothing reads
// them after.
void printTaskTable(Program& program) {
    Registration& registration = program.registration;
    {
        MutexLock lock(registration.taskRecordsLock);
        TaskTable::writeRecords(registration.taskRecords, program.eastAsianMode, writeStdout);
        std::vector<CrontabTaskList>().swap(registration.taskRecords);
    }
    writeStdout("\n");
    releaseFreedMemory();
}

// Ends the process as the wait for input ended.
[[noreturn]] void endProcess(InputEnd end) {
    if (end == InputEnd::termination) {
        exitTerminated();
    }
    exitNow(0);
}

// Ends the process as the stop would once k_stopLimit has passed: a record on a hung disk or a
// writer that nobody reads must not keep it alive.
void boundStop(InputEnd end) {
    try {
        std::thread([end] {
            std::this_thread::sleep_for(k_stopLimit);
            endProcess(end);
        }).detach();
    } catch (const std::exception&) {
        // Without the guard the stop is as bounded as its parts.
    }
}

// Runs the printing of the start message, the table and the prompt on a thread of its own, so
// that standard output that nobody reads keeps neither a line nor SIGTERM from stopping the
// program. Where no thread can be made, prints at once.
class ConsolePrinter {
  public:
    explicit ConsolePrinter(std::function<void()> print) : m_state(std::make_shared<State>()) {
        try {
            std::thread([state = m_state, print] {
                print();
                MutexLock guard(state->lock);
                state->done = true;
                state->changed.notifyAll();
            }).detach();
        } catch (const std::exception&) {
            print();
            MutexLock guard(m_state->lock);
            m_state->done = true;
        }
    }

    // Waits at most limit for the printing to end.
    void await(std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        MutexLock guard(m_state->lock);
        while (!m_state->done) {
            if (!m_state->changed.waitUntil(m_state->lock, deadline)) {
                return;
            }
        }
    }

  private:
    struct State {
        Mutex lock;
        CondVar changed;
        bool done GUARDED_BY(lock) = false;
    };
    std::shared_ptr<State> m_state;
};

} // namespace

void runProgram() {
    prepareConsole();
    Program program;
    registerEntries(program);
    program.notifier.start();
    program.scheduler.start();
    ConsolePrinter printer([&program] {
        writeLine(k_texts.started);
        printTaskTable(program);
        writeLine(k_texts.prompt);
    });
    const InputEnd end = waitForLine();
    boundStop(end);
    program.scheduler.stop();
    // Output that is being read is let finish: the prompt comes before the end.
    printer.await(k_printLimit);
    // The notifier is not waited for: a try under way may take its whole limit, and the exit ends
    // its thread.
    program.logger.close(k_logCloseLimit);
    (void)flushStderr(k_stderrLimit);
    endProcess(end);
}
