// The program's start-up sequence and main flow.
#pragma once

// Runs start-up and the main flow; never returns: the process ends with status 0 after the
// closing line, or with a fatal stop.
[[noreturn]] void runProgram();
