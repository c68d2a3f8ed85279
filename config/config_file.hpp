// Finding and reading the configuration file: the candidate names in the search directory and
// the JSON object inside. Also the warning written when the working directory has no absolute path.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "config/config_value.hpp"

class Zone;

// The two fatal messages; the detail of a failure is never shown.
inline constexpr std::string_view k_noConfigFileMessage =
    "no such config file 当前目录没有config.json文件";
inline constexpr std::string_view k_readConfigErrorMessage = "read config error 读取配置文件错误";

// The file names tried, in order. The content is JSON whatever the extension.
inline constexpr std::array<std::string_view, 12> k_configCandidates = {
    "config.json",       "config.toml",  "config.yaml", "config.yml",
    "config.properties", "config.props", "config.prop", "config.hcl",
    "config.dotenv",     "config.env",   "config.ini",  "config",
};

// The largest configuration file read; a larger one is refused before it is read.
inline constexpr std::size_t k_maxConfigBytes = std::size_t{64} << 20;

// The file found and its configuration tree.
struct ConfigFile {
    std::string path;
    ConfigValue tree;
};

// The first candidate joined to directory ("" tries the bare names) whose status can be read and
// that is not a directory. Fails with k_noConfigFileMessage, a not-found error.
Expected<std::string> findConfigFile(std::string_view directory);

// Parses text as the configuration tree: a JSON object with its keys folded, or an empty object
// for a top-level null. Fails with the reader's message, and when the value is not an object.
// Text that starts with a UTF-8 byte-order mark, is UTF-16, or is not UTF-8 fails with advice; the
// last names the place of the first byte that is not.
Expected<ConfigValue> parseConfigText(std::string_view text);

// Finds, reads and parses the file in directory. Fails with exactly k_noConfigFileMessage, a
// not-found error, when there is none. A file found and refused fails with
// k_readConfigErrorMessage, a line feed, the file's path, ": " and the reason, so that a person can
// mend it. The reason is the reader's message and place, or the system's read error.
// Only a regular file of at most k_maxConfigBytes is read: a FIFO is refused, never waited on
// ("not a regular file"), and a larger file before it is read.
Expected<ConfigFile> loadConfigFile(std::string_view directory);

// The directory to search: the working directory as an absolute path. When that cannot be
// determined, "" (the bare names), after writing absolutePathWarning for now in zone to standard
// output.
std::string searchDirectory(const Zone& zone);

// The two standard-output lines, each ending in a line feed, that report an unknown absolute
// path. "ERROR YYYY/MM/DD HH:MM:SS " comes before "Couldn't discover absolute path" and before
// the error's text. The time is utcSeconds read in zone.
std::string absolutePathWarning(const Error& error, std::int64_t utcSeconds, const Zone& zone);
