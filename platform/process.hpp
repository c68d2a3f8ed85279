// Running a program as a child process: found by name in PATH (and PATHEXT on Windows), given an
// argument list, standard input from the null device, standard output and standard error on one
// pipe that is read to its end, and no other descriptor or handle of this process. Each run owns
// its child, pipe and buffer; runs may overlap freely.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "platform/byte_buffer.hpp"

// What one run may use; the defaults limit nothing.
struct RunLimits {
    // Nanoseconds after the start at which the child's whole process tree is ended, 0 for none.
    // POSIX: the child leads a process group of its own, which gets SIGTERM, then SIGKILL 5 s
    // later if anything is left. Windows: the child starts in a Job Object (without kill-on-close,
    // so runs outlive this process as before), which is terminated.
    std::int64_t timeoutNanos = 0;
    // Bytes of output kept; the rest is read and counted.
    std::size_t maxOutput = static_cast<std::size_t>(-1);
};

// The outcome of one run: what the child wrote to either stream, in the order written, up to the
// limit, and the error, which is none when the child exited with code 0 or was ended by the
// time limit.
struct ProcessResult {
    ByteBuffer output;
    std::optional<Error> error;
    // How a child that ended by itself ended: its exit code (Windows: the 32-bit code read as
    // signed, as in exitStatusText) or, on POSIX, the signal that ended it. Both are unset when
    // the child did not start, could not be waited for, or the time limit ended it.
    std::optional<std::int64_t> exitCode;
    std::optional<int> signal;
    std::uint64_t droppedBytes = 0; // read but not kept: beyond the limit, or no memory for it
    bool outOfMemory = false;       // the buffer could not grow, so keeping stopped early
    bool timedOut = false;          // the time limit ended the run
};

// The values of PATH and PATHEXT a lookup works with (PATHEXT is used on Windows only).
struct SearchEnvironment {
    std::optional<std::string> path;
    std::optional<std::string> pathext;
};

// PATH and PATHEXT as the program's environment holds them now.
SearchEnvironment currentSearchEnvironment();

// The full name of the first candidate for program that exists and may be started (not a
// directory; on POSIX also executable), or nullopt.
std::optional<std::string> findProgram(std::string_view program,
                                       const SearchEnvironment& environment);

// Finds program (a name without directory) in the search path and runs it with arguments, whose
// first element is passed as the child's own name as given. Returns once the child has exited and
// the pipe has reached its end, that is when every process holding its writing end has closed it
// (a background process of the command included), or once the time limit has ended the tree.
// Errors: "exec: \"NAME\": executable file not found in %PATH%" ("in $PATH" on POSIX), a
// not-found error, when no candidate counts; "exit status N" for an exit code N other than 0;
// "signal: NAME" for a POSIX child ended by a signal; the system's text for another failure to
// start (empty output).
ProcessResult runProcess(std::string_view program, const std::vector<std::string>& arguments,
                         const RunLimits& limits = {});

// As above, searching with the given values instead of the environment's.
ProcessResult runProcess(std::string_view program, const std::vector<std::string>& arguments,
                         const SearchEnvironment& environment, const RunLimits& limits = {});

// "exit status " and the exit code read as a signed 32-bit number (3221225786 gives -1073741510).
std::string exitStatusText(std::uint32_t exitCode);

// The not-found error text for program; pathName is "%PATH%" or "$PATH" (searchPathName).
std::string notFoundText(std::string_view program, std::string_view pathName);

// How the host's search path is written in the not-found text: "%PATH%" or "$PATH".
std::string_view searchPathName();
