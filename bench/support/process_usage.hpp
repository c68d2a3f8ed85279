// What the running process has used so far: CPU time, context switches and resident memory.
// Read by the scheduler benchmark to show what an idle scheduler costs. POSIX, as the benchmarks.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

struct ProcessUsage {
    std::int64_t cpuNanos = 0;        // user plus system time of all threads
    std::int64_t contextSwitches = 0; // voluntary and involuntary; -1 where unknown
    std::int64_t residentBytes = 0;   // resident set now; 0 where unknown
};

// Reads the counters of the calling process; fields that cannot be read keep their defaults.
inline ProcessUsage readProcessUsage() {
    ProcessUsage usage;
    rusage self;
    if (getrusage(RUSAGE_SELF, &self) == 0) {
        const auto nanos = [](const timeval& value) {
            return static_cast<std::int64_t>(value.tv_sec) * 1'000'000'000 +
                   static_cast<std::int64_t>(value.tv_usec) * 1000;
        };
        usage.cpuNanos = nanos(self.ru_utime) + nanos(self.ru_stime);
        usage.contextSwitches = self.ru_nvcsw + self.ru_nivcsw;
    }
    // The second number of statm is the resident set in pages.
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        long long size = 0;
        long long resident = 0;
        if (std::fscanf(statm, "%lld %lld", &size, &resident) == 2) {
            usage.residentBytes = resident * sysconf(_SC_PAGESIZE);
        }
        std::fclose(statm);
    }
    return usage;
}
