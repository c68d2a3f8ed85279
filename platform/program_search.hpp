// Where a program named without a directory is looked for: the candidate file names built from
// the search path (and, on Windows, the executable extensions). Portable, so that both rule sets
// are tested everywhere; the process services decide which candidate exists.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/path.hpp"

// The directories of a PATH value in order. Windows: split at ";" outside double quotes, the
// quotes then removed; POSIX: split at ":". Empty entries are skipped (they never stand for the
// working directory).
std::vector<std::string> searchDirectories(std::string_view path, PathStyle style);

// The extensions of a PATHEXT value in order: lower-cased (ASCII letters), split at ";", empty
// entries skipped, a "." put in front where missing; ".com", ".exe", ".bat", ".cmd" when the
// value is unset or empty.
std::vector<std::string> executableExtensions(const std::optional<std::string>& pathext);

// Every file name to try for the program, in order: each directory joined with the name and, for
// Windows, each extension appended.
std::vector<std::string> programCandidates(std::string_view name,
                                           const std::vector<std::string>& directories,
                                           const std::vector<std::string>& extensions,
                                           PathStyle style);

// The first candidate accepted by counts (which tells whether a file exists and may be started),
// or nullopt.
std::optional<std::string> firstCandidate(const std::vector<std::string>& candidates,
                                          const std::function<bool(const std::string&)>& counts);
