// What the running process has used so far: CPU time, context switches and resident memory.
// Read by the benchmarks to show what an idle scheduler costs.
#pragma once

#include <cstdint>

struct ProcessUsage {
    std::int64_t cpuNanos = 0;        // user plus system time of all threads
    std::int64_t contextSwitches = 0; // voluntary and involuntary; -1 where unknown
    std::int64_t residentBytes = 0;   // resident set now; 0 where unknown
};

// Reads the counters of the calling process; fields that cannot be read keep their defaults.
ProcessUsage readProcessUsage();
