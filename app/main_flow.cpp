#include "app/main_flow.hpp"

#include <functional>
#include <memory>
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
#include "platform/clock.hpp"
#include "platform/console.hpp"
#include "platform/fatal.hpp"
#include "platform/host.hpp"
#include "platform/instance_lock.hpp"
#include "platform/memory.hpp"
#include "platform/system.hpp"
#include "schedule/scheduler.hpp"
#include "time/civil_time.hpp"

namespace {

// Two copies in one directory would run every job twice: the second stops at start. A lock that
// cannot be made at all (a read-only directory) does not keep the program from running.
void lockWorkingDirectory() {
    static auto lock = InstanceLock::tryTake("vantrel.lock");
    if (!lock) {
        writeStderr(lock.error().message() + "\n");
    } else if (!lock->held()) {
        fatalStop("another vantrel is running in this directory (pid " +
                  std::to_string(lock->holder()) + ")");
    }
}

} // namespace

void runProgram() {
    prepareConsole();
    const bool eastAsianMode = readEastAsianMode();
    Registration& state = registration();
    initLog();
    static ConfigStore config = initConfig(*localZone());
    lockWorkingDirectory();

    // Read once; like the Scheduler whose jobs use them, they live until the process ends.
    static const AppSettings settings = readAppSettings(config);
    static const std::unique_ptr<ActivationClaims> claims = openClusterClaims(settings.cluster);
    if (!settings.notify) {
        fatalStop(settings.notify.error().message());
    }
    const ExpressionParser parser(settings.expressionForm);
    Scheduler::Parse parse = [parser](std::string_view text) { return parser.parse(text); };
    if (claims != nullptr) {
        parse = [parser](std::string_view text) { return parseForCluster(parser, text); };
    }
    // With app.cluster.time_zone every node reads the entries without a zone prefix in that zone.
    std::shared_ptr<const Zone> zone = localZone();
    if (claims != nullptr && (*settings.cluster)->timeZone != nullptr) {
        zone = (*settings.cluster)->timeZone;
    }
    // Live until the process ends: exitNow runs no destructors.
    static RealSystem system;
    static Scheduler scheduler({.system = system, .zone = *zone, .parse = std::move(parse)});
    scheduler.setFailureHandler([](const Error& error) { logRecord(LogLevel::Error, {error}); });
    scheduler.setNoticeHandler([](const std::string& text) { logRecord(LogLevel::Info, {text}); });
    static Notifier notifier({
        .system = system,
        .targets = *settings.notify,
        .host = hostName(),
        .localTime =
            [] {
                std::string text;
                appendCivilTime(text, civilInZone(*localZone(), systemNow().seconds), '-');
                return text;
            },
        .logError = [](const Error& error) { logRecord(LogLevel::Error, {error}); },
        .send = httpNoticeSend(),
    });
    static const JobParts jobParts{.system = system,
                                   .zone = *localZone(),
                                   .logger = processLogger(),
                                   .admission = logAdmission(),
                                   .settings = settings.run,
                                   .observer = &notifier,
                                   .fatalStop = fatalStop};

    {
        // The entries leave the configuration tree, whose memory goes back to the system before
        // registration, and their compact form goes when it is done: a long list and its
        // schedules are never held at once.
        const ConfigStore::TaskEntries entries = config.takeTaskEntries();
        releaseFreedMemory();
        EntryJobs jobs(jobParts, claims.get(), zone,
                       claims != nullptr ? (*settings.cluster)->claimDeadlineNanos
                                         : k_defaultClaimDeadlineNanos);
        registerTaskEntries(
            state, scheduler, entries.size(),
            [&entries](std::size_t index) { return entries.at(index); }, settings.run,
            std::ref(jobs));
    }
    releaseFreedMemory();

    notifier.start();
    scheduler.start();
    writeStdout("程序已启动，请不要关闭终端\n");
    {
        MutexLock lock(state.taskRecordsLock);
        TaskTable::writeRecords(state.taskRecords, eastAsianMode, writeStdout);
        // Nothing reads the records after the table.
        std::vector<CrontabTaskList>().swap(state.taskRecords);
    }
    writeStdout("\n");
    writeStdout("输入任意键退出\n");
    releaseFreedMemory();
    const InputEnd end = waitForLine();
    scheduler.stop();
    // The notifier is not waited for: a try under way may take its whole limit, and the exit
    // ends its thread.
    // A record being written is let finish, so that the file does not end in half a line.
    closeLog();
    if (end == InputEnd::termination) {
        exitTerminated();
    }
    exitNow(0);
}
