/*
 * Tells the host's name, or "unknown" when gethostname fails or gives nothing, and the process id.
 */
#include "platform/host.hpp"

#include <unistd.h>

#include <climits>

std::string hostName() {
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof(name) - 1) != 0 || name[0] == '\0') {
        return "unknown";
    }
    return name;
}

std::uint32_t processId() {
    return static_cast<std::uint32_t>(getpid());
}
