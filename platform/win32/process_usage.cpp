/*
 * Reads the CPU time and working set of the current process; a figure whose Win32 call fails is
 * left as ProcessUsage initialises it.
 */
#include "platform/process_usage.hpp"

#include "platform/win32/windows_api.hpp"

#include <psapi.h>

ProcessUsage readProcessUsage() {
    ProcessUsage usage;
    usage.contextSwitches = -1;
    FILETIME creation;
    FILETIME exit;
    FILETIME kernel;
    FILETIME user;
    if (GetProcessTimes(GetCurrentProcess(), &creation, &exit, &kernel, &user)) {
        const auto ticks = [](const FILETIME& value) {
            return (static_cast<std::int64_t>(value.dwHighDateTime) << 32) | value.dwLowDateTime;
        };
        // FILETIME counts ticks of 100 ns, so 10000 ticks become 1000000 ns, or 1 ms.
        usage.cpuNanos = (ticks(kernel) + ticks(user)) * 100;
    }
    PROCESS_MEMORY_COUNTERS memory;
    if (K32GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof(memory))) {
        usage.residentBytes = static_cast<std::int64_t>(memory.WorkingSetSize);
    }
    return usage;
}
