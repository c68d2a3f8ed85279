// The file-system operations the rotating log needs, behind an interface so that tests can
// inject failures (a full disk, a refused link) and control modification times. Errors carry the
// system error form of platform/fs.hpp: "op PATH: message".
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/instant.hpp"

// An open file; closed when destroyed.
class LogFile {
  public:
    virtual ~LogFile() = default;
    // Writes all of bytes at the end of the file, or fails with "write PATH: message".
    virtual Expected<std::size_t> write(std::string_view bytes) = 0;
    // The file's last byte, nullopt when it is empty; fails when it cannot be read.
    virtual Expected<std::optional<char>> lastByte() = 0;
    // Whether path still names this open file (false once it was deleted, moved or replaced).
    virtual bool isNamed(const std::string& path) = 0;
};

class LogFileSystem {
  public:
    virtual ~LogFileSystem() = default;

    // Creates the directory and its missing parents (0755); an existing directory is fine.
    virtual Expected<void> createDirectories(const std::string& path) = 0;
    // Opens for appending, creating the file if missing (0644), never truncating.
    virtual Expected<std::unique_ptr<LogFile>> openForAppend(const std::string& path) = 0;
    // Creates the file, failing if the name exists (0644).
    virtual Expected<std::unique_ptr<LogFile>> createExclusive(const std::string& path) = 0;
    // The last-modification time of path, of a link's target when following.
    virtual Expected<Instant> modificationTime(const std::string& path, bool followLinks) = 0;
    // The entry names of a directory, unsorted.
    virtual Expected<std::vector<std::string>> listDirectory(const std::string& path) = 0;
    // Creates the symbolic link named link with the content target.
    virtual Expected<void> createSymlink(const std::string& target, const std::string& link) = 0;
    // Renames, replacing a file or link named to.
    virtual Expected<void> renameReplacing(const std::string& from, const std::string& to) = 0;
    // Whether path is a symbolic link (false when it cannot be read).
    virtual bool isLink(const std::string& path) = 0;
    // Removes the entry itself: a link goes, its target stays.
    virtual Expected<void> removeEntry(const std::string& path) = 0;
};

// The machine's file system; shared, lives as long as the process.
std::shared_ptr<LogFileSystem> systemLogFileSystem();
