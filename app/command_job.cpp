/*
 * Runs a command text as a child process and turns its result into log records and an optional
 * report. A CrontabJob call first passes the overlap guard, then runCrontabTask checks the
 * settings and picks the interpreter, runWith starts the child, and checkExec writes the records.
 * Output has to get room from the admission before it goes to the logger. Jobs reach the logger,
 * the settings and the observer through one JobParts, which they point to and do not own.
 */
#include "app/command_job.hpp"

#include <exception>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "schedule/duration_reader.hpp"
#include "time/civil_time.hpp"

namespace {

std::string text(std::string_view part) {
    return std::string(part);
}

void logError(const JobParts& parts, const Error& error) {
    parts.logger.log(LogLevel::Error, {error});
}

// The "info" record of a run; the note names the bytes dropped, when there are any.
void logOutput(const JobParts& parts, std::string_view cmd, std::string_view output,
               std::uint64_t dropped) {
    const RunTexts& t = k_runTexts;
    if (dropped == 0) {
        parts.logger.printLine({t.commandLabel, cmd, t.outputLabel, output});
        return;
    }
    // With dropped at 300, the note reads "[output truncated: 300 bytes not kept]".
    const std::string note =
        text(t.truncatedBefore) + std::to_string(dropped) + text(t.truncatedAfter);
    parts.logger.printLine({t.commandLabel, cmd, t.outputLabel, output, note});
}

// The time limit is tested first, so a run it ended is TimedOut even when an exit code is present.
// After that, exit code 0 gives Ok, 3 gives Failed, a signal without an exit code gives Failed,
// and neither of them gives NotStarted.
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
             const JobParts& parts, RunReport* report) {
    // The command stays a single argument, so splitting it into words is left to the interpreter.
    // The program name comes first, as argv[0] does by convention.
    const std::vector<std::string> arguments{text(interpreter.program), text(interpreter.flag),
                                             cmd};
    ProcessResult result = parts.system.runProcess(interpreter.program, arguments, limits);
    if (report != nullptr) {
        // Taken before checkExec, which may let the output go.
        report->outcome = outcomeOf(result);
        report->exitCode = result.exitCode;
        report->outputTail = std::string(utf8Tail(result.output.view(), k_noticeTailBytes));
    }
    // A timed-out run still goes on to checkExec, so the output kept up to the limit is logged
    // too.
    if (result.timedOut) {
        logError(parts, Error(text(k_runTexts.timedOut) + durationText(limits.timeoutNanos)));
    }
    checkExec(result, cmd, parts);
}

} // namespace

std::string recordTime(System& system, const Zone& zone) {
    std::string time;
    appendCivilTime(time, civilInZone(zone, system.wallNow().seconds), '-');
    return time;
}

void runCrontabTask(const std::string& cmd, const RunControls& controls, const JobParts& parts,
                    RunReport* report) {
    const RunSettings& settings = parts.settings;
    // Each setting is tested before it is dereferenced. The returns matter when fatalStop comes
    // back, since the code below reads both values.
    if (!settings.interpreter) {
        parts.fatalStop(settings.interpreter.error().message());
        return;
    }
    if (!settings.maxOutput) {
        parts.fatalStop(settings.maxOutput.error().message());
        return;
    }
    const RunLimits limits{controls.timeoutNanos, *settings.maxOutput};
    // There are two layers here: the Expected held a refusal, ruled out above, while the optional
    // inside it is empty when the settings name no interpreter.
    if (const std::optional<Interpreter>& named = *settings.interpreter) {
        runWith(*named, cmd, limits, parts, report);
    } else {
        execCmd(cmd, limits, parts, report);
    }
}

void execCmd(const std::string& cmd, const RunLimits& limits, const JobParts& parts,
             RunReport* report) {
    runWith(k_cmdInterpreter, cmd, limits, parts, report);
}

void checkExec(ProcessResult& result, std::string_view cmd, const JobParts& parts) {
    if (const std::optional<Error>& error = result.error) {
        if (error->isNotFound()) {
            parts.fatalStop(text(k_runTexts.notFoundPrefix) + error->message());
            return;
        }
        logError(parts, *error);
    }
    if (result.outOfMemory) {
        logError(parts, Error(text(k_runTexts.outputOutOfMemory)));
    }
    // Summed before the buffer can be emptied, because both fallback records report the whole
    // output as lost: 700 bytes kept and 300 dropped give 1000.
    const std::uint64_t total = result.output.size() + result.droppedBytes;
    // The ticket lives until the function returns, so the room stays taken while the record is
    // being written.
    std::optional<LogAdmission::Ticket> room = parts.admission.admit(result.output.size());
    if (!room) {
        // Let the output go before waiting on the log again, now with a small record only.
        result.output = ByteBuffer();
        logError(parts, Error(text(k_runTexts.logBusy)));
        logOutput(parts, cmd, {}, total);
        return;
    }
    try {
        logOutput(parts, cmd, result.output.view(), result.droppedBytes);
    } catch (const std::bad_alloc&) {
        // Room and buffer are given up first, so that their memory can serve the two small
        // records. Should one of these throw again, the exception leaves checkExec, and operator()
        // catches it for a scheduled run.
        room.reset();
        result.output = ByteBuffer();
        logError(parts, Error(text(k_runTexts.recordOutOfMemory)));
        logOutput(parts, cmd, {}, total);
    }
}

CrontabJob::CrontabJob(std::string cmd, RunControls controls, const JobParts& parts)
    : m_cmd(std::move(cmd)), m_controls(controls), m_parts(&parts),
      m_guard(controls.overlap ? nullptr : std::make_shared<OverlapGuard>()) {}

void CrontabJob::operator()(Instant) const {
    try {
        runGuarded();
    } catch (const std::exception& failure) {
        // The job's thread is the boundary: past it an exception would end the whole program.
        try {
            // The what() text of a bad_alloc differs between standard libraries, so it is replaced
            // by a fixed one.
            const bool memory = dynamic_cast<const std::bad_alloc*>(&failure) != nullptr;
            logError(*m_parts, Error(text(k_runTexts.runFailed) +
                                     (memory ? text(k_runTexts.runOutOfMemory) : failure.what())));
        } catch (...) {
            // Not even a small record could be made: the run is lost, the program goes on.
        }
    } catch (...) {
        // Nothing of the run's own throws this; it must still stay off the Scheduler's thread.
    }
}

void CrontabJob::runGuarded() const {
    std::string runningSince;
    // entered is empty without a guard as well as after a refusal, so the test below asks for
    // m_guard too. As a local of the whole function, it lasts until the observer has been told of
    // the end.
    const std::optional<OverlapGuard::Entered> entered =
        m_guard ? m_guard->enter(recordTime(m_parts->system, m_parts->zone), runningSince)
                : std::nullopt;
    if (m_guard && !entered) {
        logError(*m_parts, Error(text(k_runTexts.skippedBefore) + runningSince +
                                 text(k_runTexts.skippedAfter)));
        // A skipped run gets no runStarted call; k_neverStarted takes the place of the value that
        // call would have returned.
        if (RunObserver* observer = m_parts->observer) {
            observer->runEnded(m_cmd, m_controls.ping, k_neverStarted,
                               RunReport{RunOutcome::SkippedOverlap, {}, {}});
        }
        return;
    }
    RunObserver* observer = m_parts->observer;
    // The value from runStarted goes back unchanged to runEnded, which ties the two calls
    // together. The 0 reaches no one, as it is used only without an observer.
    const std::int64_t started =
        observer != nullptr ? observer->runStarted(m_cmd, m_controls.ping) : 0;
    RunReport report;
    // Without an observer the report is null, which spares runWith the copy of the output tail.
    runCrontabTask(m_cmd, m_controls, *m_parts, observer != nullptr ? &report : nullptr);
    if (observer != nullptr) {
        observer->runEnded(m_cmd, m_controls.ping, started, report);
    }
}
