// What the parts above platform/ ask of the operating system and tests must stand in for: files
// and directories, the wall and monotonic clocks, sleeping, and starting a process. Each part is
// handed the System it uses. The program's is a RealSystem over the platform services; the tests
// share one fake (tests/support/fake_system.hpp). Paths are UTF-8; errors have the forms of
// platform/fs.hpp, platform/file.hpp and platform/process.hpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/instant.hpp"
#include "platform/fs.hpp"
#include "platform/process.hpp"

// A file opened by a System, closed when destroyed.
class OpenFile {
  public:
    virtual ~OpenFile() = default;
    // Writes all of bytes at the end of the file; fails with "write PATH: message".
    virtual Expected<std::size_t> write(std::string_view bytes) = 0;
    // The file's last byte, nullopt when it is empty; fails with "read PATH: message".
    virtual Expected<std::optional<char>> lastByte() = 0;
    // Whether path still names this open file (false once it was deleted, moved or replaced).
    virtual bool isNamed(const std::string& path) = 0;
};

// A sleep until a deadline on the monotonic clock that another thread can cut short; one
// sleeper at a time.
class Sleeper {
  public:
    virtual ~Sleeper() = default;
    // Sleeps until monotonicNanos() >= deadlineNanos or until wake(); true when woken. A wake()
    // while nobody sleeps ends the next sleep at once.
    virtual bool sleepUntil(std::int64_t deadlineNanos) = 0;
    // Ends the current or the next sleep early. Callable from any thread.
    virtual void wake() = 0;
};

class System {
  public:
    virtual ~System() = default;

    // Creates the directory and its missing parents (0755); an existing directory is fine.
    virtual Expected<void> createDirectories(const std::string& path) = 0;
    // Opens for appending, creating the file if missing (0644), never truncating.
    virtual Expected<std::unique_ptr<OpenFile>> openForAppend(const std::string& path) = 0;
    // Creates the file, failing if the name exists (0644).
    virtual Expected<std::unique_ptr<OpenFile>> createExclusive(const std::string& path) = 0;
    // The status of path, of a link's target.
    virtual Expected<FsStatus> statFollowing(const std::string& path) = 0;
    // The status of path itself, a link being reported as a link.
    virtual Expected<FsStatus> statNotFollowing(const std::string& path) = 0;
    // The entry names of a directory, unsorted.
    virtual Expected<std::vector<std::string>> listDirectory(const std::string& path) = 0;
    // Creates the symbolic link named link with the content target.
    virtual Expected<void> createSymlink(const std::string& target, const std::string& link) = 0;
    // Renames, replacing a file or link named to.
    virtual Expected<void> renameReplacing(const std::string& from, const std::string& to) = 0;
    // Removes the entry itself: a link goes, its target stays.
    virtual Expected<void> removeEntry(const std::string& path) = 0;
    // The whole content of a file.
    virtual Expected<std::string> readWholeFile(const std::string& path) = 0;
    // The content of a regular file of at most maxBytes (see platform/file.hpp).
    virtual Expected<std::string> readRegularFile(const std::string& path,
                                                  std::size_t maxBytes) = 0;

    // Now on the system clock; it jumps when the clock is set.
    virtual Instant wallNow() = 0;
    // Nanoseconds on a clock that only moves forward, suspensions included.
    virtual std::int64_t monotonicNanos() = 0;
    // A new sleeper on the monotonic clock.
    virtual std::unique_ptr<Sleeper> makeSleeper() = 0;

    // Finds program in the search path and runs it with arguments (the first is the child's own
    // name), within limits.
    virtual ProcessResult runProcess(std::string_view program,
                                     const std::vector<std::string>& arguments,
                                     const RunLimits& limits) = 0;
};

// The operating system itself: each call goes to the platform service of the same name (the
// sleeper is a WakeTimer). Holds no state, so any number may exist.
class RealSystem : public System {
  public:
    Expected<void> createDirectories(const std::string& path) override;
    Expected<std::unique_ptr<OpenFile>> openForAppend(const std::string& path) override;
    Expected<std::unique_ptr<OpenFile>> createExclusive(const std::string& path) override;
    Expected<FsStatus> statFollowing(const std::string& path) override;
    Expected<FsStatus> statNotFollowing(const std::string& path) override;
    Expected<std::vector<std::string>> listDirectory(const std::string& path) override;
    Expected<void> createSymlink(const std::string& target, const std::string& link) override;
    Expected<void> renameReplacing(const std::string& from, const std::string& to) override;
    Expected<void> removeEntry(const std::string& path) override;
    Expected<std::string> readWholeFile(const std::string& path) override;
    Expected<std::string> readRegularFile(const std::string& path, std::size_t maxBytes) override;
    Instant wallNow() override;
    std::int64_t monotonicNanos() override;
    std::unique_ptr<Sleeper> makeSleeper() override;
    ProcessResult runProcess(std::string_view program, const std::vector<std::string>& arguments,
                             const RunLimits& limits) override;
};
