// File-system primitives behind the log files. Paths are UTF-8. Every failure is an Error whose
// text has one form: the operation's word, a blank, the path(s) concerned, ": " and the system's
// message (e.g. "open ./logs/a.log: Permission denied"). Handles are never inherited by children.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/instant.hpp"

// An open file, closed when the object goes. Move-only.
class FsFile {
  public:
    ~FsFile();
    FsFile(FsFile&& other) noexcept;
    FsFile& operator=(FsFile&& other) noexcept;
    FsFile(const FsFile&) = delete;
    FsFile& operator=(const FsFile&) = delete;

    // Writes all of bytes (retrying partial writes); fails with "write PATH: message".
    Expected<std::size_t> write(std::string_view bytes);

    // The file's last byte, nullopt when it is empty; fails with "read PATH: message" (also for
    // a file opened without read access, or one that cannot seek).
    Expected<std::optional<char>> lastByte();

    // Whether path still names this open file: false once the file has been deleted, moved away
    // or replaced by another (also when path cannot be looked up because it or a parent is gone).
    bool isNamed(const std::string& path);

    // The OS handle, defined by each platform's implementation only.
    struct Native;
    explicit FsFile(std::unique_ptr<Native> native);

  private:
    std::unique_ptr<Native> m_native;
};

struct FsStatus {
    bool isDirectory = false;
    bool isLink = false;
    Instant modified; // last modification, UTC
};

// Creates path and every missing parent (permission bits 0755); an existing directory is fine.
// Fails with "mkdir P: message", P being the path that could not be made a directory.
Expected<void> createDirectories(const std::string& path);

// Opens path for writing at its end (and for reading where allowed, for lastByte), creating it if
// missing (0644), never truncating.
// Fails with "open PATH: message".
Expected<FsFile> openForAppend(const std::string& path);

// Creates path for writing, failing if the name exists (0644). Fails with "open PATH: message".
Expected<FsFile> createExclusive(const std::string& path);

// The status of path, following a link to its target. Fails with "stat PATH: message".
Expected<FsStatus> statFollowing(const std::string& path);

// The status of path itself, a link being reported as a link. Fails with "lstat PATH: message".
Expected<FsStatus> statNotFollowing(const std::string& path);

// The names in a directory, without "." and "..", in no particular order.
// Fails with "open PATH: message".
Expected<std::vector<std::string>> listDirectory(const std::string& path);

// Creates a symbolic link named link whose content is target (relative to link's directory).
// Fails with "symlink TARGET LINK: message".
Expected<void> createSymlink(const std::string& target, const std::string& link);

// Renames from to to, replacing a file or link named to. Fails with "rename FROM TO: message".
Expected<void> renameReplacing(const std::string& from, const std::string& to);

// Removes a file, a link (never its target) or an empty directory. Fails with
// "remove PATH: message".
Expected<void> removeEntry(const std::string& path);
