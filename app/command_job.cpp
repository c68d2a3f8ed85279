#include "app/command_job.hpp"

#include <exception>
#include <new>
#include <utility>

#include "schedule/duration_reader.hpp"

namespace {

constexpr std::string_view k_notFoundPrefix =
    "请确认当前系统支持 bash 或 cmd 命令的执行环境，并且已添加至环境变量。错误：";
constexpr std::string_view k_outputOutOfMemory =
    "out of memory: the rest of the output was not kept";
constexpr std::string_view k_recordOutOfMemory = "out of memory: the output could not be logged";
constexpr std::string_view k_logBusy = "the log was busy for too long: the output was not kept";
constexpr std::string_view k_timedOut = "timed out after ";
constexpr std::string_view k_skippedBefore = "skipped: the run started at ";
constexpr std::string_view k_skippedAfter = " is still running";
constexpr std::string_view k_runFailed = "run failed: ";
constexpr std::string_view k_runOutOfMemory = "out of memory";

RunOutcome outcomeOf(const ProcessResult& result) {
    if (result.timedOut) {
        return RunOutcome::TimedOut;
    }
    if (result.exitCode) {
        return *result.exitCode == 0 ? RunOutcome::Ok : RunOutcome::Failed;
    }
    // No exit code: the child did not start, or a signal or a failed wait ended it.
    return result.signal ? RunOutcome::Failed : RunOutcome::NotStarted;
}

void runWith(const Interpreter& interpreter, const std::string& cmd, const RunLimits& limits,
             JobServices& services, RunReport* report) {
    const std::vector<std::string> arguments{std::string(interpreter.program),
                                             std::string(interpreter.flag), cmd};
    ProcessResult result = services.run(interpreter.program, arguments, limits);
    if (report != nullptr) {
        // Taken before checkExec, which may let the output go.
        report->outcome = outcomeOf(result);
        report->exitCode = result.exitCode;
        report->outputTail = std::string(utf8Tail(result.output.view(), k_noticeTailBytes));
    }
    if (result.timedOut) {
        services.logError(Error(std::string(k_timedOut) + durationText(limits.timeoutNanos)));
    }
    checkExec(result, cmd, services);
}

} // namespace

void runCrontabTask(const std::string& cmd, const RunControls& controls,
                    const RunSettings& settings, JobServices& services, RunReport* report) {
    if (!settings.interpreter) {
        services.fatal(settings.interpreter.error().message());
    }
    if (!settings.maxOutput) {
        services.fatal(settings.maxOutput.error().message());
    }
    const RunLimits limits{controls.timeoutNanos, *settings.maxOutput};
    if (const std::optional<Interpreter>& named = *settings.interpreter) {
        runWith(*named, cmd, limits, services, report);
    } else {
        execCmd(cmd, limits, services, report);
    }
}

void execCmd(const std::string& cmd, const RunLimits& limits, JobServices& services,
             RunReport* report) {
    runWith(k_cmdInterpreter, cmd, limits, services, report);
}

void checkExec(ProcessResult& result, std::string_view cmd, JobServices& services) {
    if (const std::optional<Error>& error = result.error) {
        if (error->isNotFound()) {
            std::string message(k_notFoundPrefix);
            message += error->message();
            services.fatal(message);
        }
        services.logError(*error);
    }
    if (result.outOfMemory) {
        services.logError(Error(std::string(k_outputOutOfMemory)));
    }
    const std::uint64_t total = result.output.size() + result.droppedBytes;
    std::optional<LogAdmission::Ticket> room = services.admitRecord(result.output.size());
    if (!room) {
        // Let the output go before waiting on the log again, now with a small record only.
        result.output = ByteBuffer();
        services.logError(Error(std::string(k_logBusy)));
        services.logOutput(cmd, {}, total);
        return;
    }
    try {
        services.logOutput(cmd, result.output.view(), result.droppedBytes);
    } catch (const std::bad_alloc&) {
        room.reset();
        result.output = ByteBuffer();
        services.logError(Error(std::string(k_recordOutOfMemory)));
        services.logOutput(cmd, {}, total);
    }
}

CrontabJob::CrontabJob(std::string cmd, RunControls controls, const RunSettings& settings,
                       RunObserver* observer)
    : m_cmd(std::move(cmd)), m_controls(controls), m_settings(&settings),
      m_guard(controls.overlap ? nullptr : std::make_shared<OverlapGuard>()), m_observer(observer) {
}

void CrontabJob::run(JobServices& services) const {
    try {
        std::string runningSince;
        const std::optional<OverlapGuard::Entered> entered =
            m_guard ? m_guard->enter(services.localTime(), runningSince) : std::nullopt;
        if (m_guard && !entered) {
            services.logError(
                Error(std::string(k_skippedBefore) + runningSince + std::string(k_skippedAfter)));
            if (m_observer != nullptr) {
                m_observer->runEnded(m_cmd, m_controls.ping, k_neverStarted,
                                     RunReport{RunOutcome::SkippedOverlap, {}, {}});
            }
            return;
        }
        const std::int64_t started =
            m_observer != nullptr ? m_observer->runStarted(m_cmd, m_controls.ping) : 0;
        RunReport report;
        runCrontabTask(m_cmd, m_controls, *m_settings, services,
                       m_observer != nullptr ? &report : nullptr);
        if (m_observer != nullptr) {
            m_observer->runEnded(m_cmd, m_controls.ping, started, report);
        }
    } catch (const std::exception& failure) {
        // The job's thread is the boundary: past it an exception would end the whole program.
        try {
            const bool memory = dynamic_cast<const std::bad_alloc*>(&failure) != nullptr;
            services.logError(Error(std::string(k_runFailed) +
                                    (memory ? std::string(k_runOutOfMemory) : failure.what())));
        } catch (...) {
            // Not even a small record could be made: the run is lost, the program goes on.
        }
    }
}
