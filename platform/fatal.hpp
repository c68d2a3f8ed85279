// The fatal stop: the program's only way to end on a fatal error.
#pragma once

#include <string_view>

// Writes message and a line feed to standard error (after what was posted there before, waiting
// at most two seconds for it to go out) and ends the process with exit status 2, from any
// thread; nothing else is flushed, stopped or destroyed first.
[[noreturn]] void fatalStop(std::string_view message);

// Ends the process at once with the given status, without running destructors or exit handlers
// (used after the closing line, so that running jobs are abandoned rather than joined).
[[noreturn]] void exitNow(int status);

// Ends the process at once as the termination request that waitForLine reported would have ended
// it (POSIX: by SIGTERM, so the parent sees the status it always saw); otherwise like exitNow(0).
[[noreturn]] void exitTerminated();
