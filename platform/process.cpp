/*
 * Looks a program up in the search path, starts it, gathers its output and turns the way it ended
 * into a ProcessResult. The runProcess overload without an environment reads PATH and PATHEXT
 * afresh on each call and hands over to the other one, which resolves the name before starting
 * anything. From there the order matters: read until the output ends or the deadline passes, end
 * the tree or wait for the exit, then take the collector's counts and finish the output.
 */
#include "platform/process.hpp"

#include "platform/child_process.hpp"
#include "platform/clock.hpp"
#include "platform/env.hpp"
#include "platform/output_collector.hpp"
#include "platform/path.hpp"
#include "platform/program_search.hpp"

SearchEnvironment currentSearchEnvironment() {
    return {environmentVariable("PATH"), environmentVariable("PATHEXT")};
}

std::optional<std::string> findProgram(std::string_view program,
                                       const SearchEnvironment& environment) {
    // An unset PATH is treated as an empty one: it yields no directories, so no candidates, and
    // the result is nullopt.
    const PathStyle style = hostPathStyle();
    const std::vector<std::string> directories =
        searchDirectories(environment.path.value_or(""), style);
    const std::vector<std::string> extensions = style == PathStyle::Windows
                                                    ? executableExtensions(environment.pathext)
                                                    : std::vector<std::string>();
    return firstCandidate(programCandidates(program, directories, extensions, style), isStartable);
}

ProcessResult runProcess(std::string_view program, const std::vector<std::string>& arguments,
                         const RunLimits& limits) {
    return runProcess(program, arguments, currentSearchEnvironment(), limits);
}

ProcessResult runProcess(std::string_view program, const std::vector<std::string>& arguments,
                         const SearchEnvironment& environment, const RunLimits& limits) {
    ProcessResult result;
    const std::optional<std::string> found = findProgram(program, environment);
    if (!found) {
        result.error = Error::notFound(notFoundText(program, searchPathName()));
        return result;
    }
    // Zero and negative timeouts both mean no limit. The deadline is fixed before the start, so
    // the time spent starting the child counts against it.
    const bool limited = limits.timeoutNanos > 0;
    const std::int64_t deadline = limited ? monotonicNanos() + limits.timeoutNanos : 0;
    Expected<ChildProcess> child = ChildProcess::start(*found, arguments, limited);
    if (!child) {
        result.error = child.error();
        return result;
    }

    OutputCollector output(result.output, limits.maxOutput);
    const Expected<ChildProcess::ReadEnd> read = child->readOutput(output, deadline);
    // A failed read is not late: the code still waits for the child, and the read error is
    // reported only if the child then exits with code 0.
    const bool late = read && *read == ChildProcess::ReadEnd::Deadline;
    // A child may close its output and go on: the limit holds until it has exited.
    if (limited && (late || !child->exitsBefore(deadline))) {
        // The limit's record says what happened: the end the child met was ours.
        result.timedOut = true;
        const Expected<void> ended = child->endTree(output);
        if (!ended) {
            result.error = ended.error();
        }
    } else if (const Expected<ChildProcess::Exit> ended = child->waitForExit(); !ended) {
        result.error = ended.error();
    } else if (ended->signal) {
        result.signal = ended->signal;
        result.error = Error(ended->signalText);
    } else {
        result.exitCode = ended->code;
        if (ended->code.value_or(0) != 0) {
            // The cast keeps the low 32 bits and exitStatusText reads them as signed: -1073741510
            // becomes 3221225786 and is printed as -1073741510 again.
            result.error = Error(exitStatusText(static_cast<std::uint32_t>(*ended->code)));
        } else if (!read) {
            result.error = read.error();
        }
    }
    // Taken after endTree, which is handed the collector too, so the counts cover whatever it
    // adds.
    result.droppedBytes = output.dropped();
    result.outOfMemory = output.outOfMemory();
    child->finishOutput(result.output, output.dropped() > 0);
    return result;
}

std::string exitStatusText(std::uint32_t exitCode) {
    return "exit status " + std::to_string(static_cast<std::int32_t>(exitCode));
}

std::string notFoundText(std::string_view program, std::string_view pathName) {
    std::string text = "exec: \"";
    text += program;
    text += "\": executable file not found in ";
    text += pathName;
    return text;
}

std::string_view searchPathName() {
    return hostPathStyle() == PathStyle::Windows ? "%PATH%" : "$PATH";
}
