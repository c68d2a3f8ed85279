// Plain reference forms of a child run, for the benchmarks that measure runProcess against them,
// and the process's peak memory. Never used by the program itself. POSIX only: the benchmarks are
// built natively; on Windows every function fails or returns 0.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "base/error.hpp"

// Starts the program at path with arguments (no lookup, inherited streams) and waits for it;
// the exit code, or an Error when it could not be started.
Expected<int> spawnAndWait(const std::string& path, const std::vector<std::string>& arguments);

// Starts the program at path with its standard output on a pipe and reads the pipe the usual
// way, 64 KiB at a time appended to a std::string; the output, or an Error.
Expected<std::string> spawnAndReadIntoString(const std::string& path,
                                             const std::vector<std::string>& arguments);

// Restarts the peak-memory count of this process (false when the system cannot).
bool resetPeakResidentBytes();

// The most memory this process has had resident since the last reset, in bytes; 0 when unknown.
std::size_t peakResidentBytes();
