// A Windows command line split into its arguments by the system's own rules (CommandLineToArgvW).
#pragma once

#include <optional>
#include <string>
#include <vector>

// The arguments of line, the program's name first, as UTF-8; nullopt when the system's split
// cannot be had. CommandLineToArgvW is loaded on demand, so that the programs import nothing
// beyond the kernel and the C runtime for it.
std::optional<std::vector<std::string>> splitCommandLine(const std::wstring& line);
