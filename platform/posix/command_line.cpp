#include "platform/command_line.hpp"

// POSIX hands a child its argument vector directly; there is no command line to split.
std::optional<std::vector<std::vector<std::string>>>
systemSplitCommandLines(const std::vector<std::string>&) {
    return std::nullopt;
}
