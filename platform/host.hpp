// What names this machine and this process to the other nodes of a cluster.
#pragma once

#include <cstdint>
#include <string>

// The machine's host name (UTF-8); "unknown" when the system gives none.
std::string hostName();

// The id of this process.
std::uint32_t processId();
