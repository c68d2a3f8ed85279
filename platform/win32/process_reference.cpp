#include "platform/process_reference.hpp"

// The benchmarks are built natively only; these keep the Windows library complete.
Expected<int> spawnAndWait(const std::string&, const std::vector<std::string>&) {
    return Error("not available on this system");
}

Expected<std::string> spawnAndReadIntoString(const std::string&, const std::vector<std::string>&) {
    return Error("not available on this system");
}

bool resetPeakResidentBytes() {
    return false;
}

std::size_t peakResidentBytes() {
    return 0;
}
