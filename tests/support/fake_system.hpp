// The one stand-in for the operating system that every test uses: files and directories in
// memory (or the machine's own, at the fake's time), a wall clock and a monotonic clock the test
// sets, sleeps the test ends, and process runs with scripted results. Every operation can be made
// to fail with a system message of the test's choice. Safe to use from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/mutex.hpp"
#include "platform/system.hpp"

class FakeSystem final : public System {
  public:
    enum class Files { InMemory, OnDisk };

    // The operations a failure can be injected into and that are counted.
    enum class Op {
        Mkdir,
        OpenForAppend,
        CreateExclusive,
        Stat,
        Lstat,
        List,
        Symlink,
        Rename,
        Remove,
        Read, // readWholeFile and readRegularFile
        Write,
        LastByte,
        Run,
    };

    // The system message op fails with, or nullopt to let it go on. paths is what the error text
    // names ("TARGET LINK" for a link, "FROM TO" for a rename, the program for a run). Called on
    // the caller's thread, outside the fake's lock, before the operation: it may block.
    using Failure = std::function<std::optional<std::string>(Op op, const std::string& paths)>;

    enum class Kind { File, Directory, Link };
    struct Entry {
        Kind kind = Kind::File;
        std::string content;
        Instant modified;
        std::string target; // a link's content, relative to the link's directory
    };

    struct ProcessCall {
        std::string program;
        std::vector<std::string> arguments;
        RunLimits limits;
    };
    // The outcome of a run; without a script every run exits at once with no output.
    using ProcessScript = std::function<ProcessResult(const ProcessCall& call)>;

    // Both clocks start at wall and 0. OnDisk puts files on the machine's file system, where
    // failures, counts and removals still apply but put, get and erase do not.
    explicit FakeSystem(Instant wall = {}, Files files = Files::InMemory);
    ~FakeSystem() override;
    FakeSystem(const FakeSystem&) = delete;
    FakeSystem& operator=(const FakeSystem&) = delete;

    void failWhen(Failure failure);
    // How often op was asked for, failed calls included.
    int count(Op op) const;

    // Puts an entry (missing parents become directories), as a user would.
    void put(const std::string& path, Entry entry);
    // Removes an entry and everything below it behind the program's back, as a user would.
    void erase(const std::string& path);
    // The entry a path names, links not followed.
    std::optional<Entry> get(const std::string& path) const;
    // The paths removeEntry removed, as they were passed, in order.
    std::vector<std::string> removed() const;
    // Waits until at least count entries have been removed; false when patience ran out.
    bool awaitRemoved(std::size_t count) const;
    // Files opened and not yet closed.
    int openFiles() const;

    // The system clock is set: the wall clock reads wall, elapsed time does not move.
    void setWall(Instant wall);
    // Time passes: both clocks move on by as far as the wall clock moves to wall.
    void passTo(Instant wall);
    // After each reading the wall clock moves on by nanos (0: it stands still).
    void tickEachReading(std::int64_t nanos);

    // A sleep ends only when woken or when the test lets it expire, whatever its deadline.
    // Waits until a sleeper begins a sleep not yet seen; the duration it asked for (ns), nullopt
    // when none began within patience.
    std::optional<std::int64_t> awaitSleep();
    // Lets the current sleep expire at wall: elapsed time moves as far as the wall clock, and at
    // least to the deadline.
    void expire(Instant wall);
    // The system clock was set during the current sleep, which now expires: the wall clock reads
    // wall, elapsed time moves just to the deadline.
    void stepAndExpire(Instant wall);
    // The most sleepers ever asleep at once.
    int maxSleepers() const;

    void scriptProcesses(ProcessScript script);
    std::vector<ProcessCall> processCalls() const;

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

  private:
    class MemoryFile;
    class DiskFile;
    class FakeSleeper;

    struct Node {
        Entry entry;
        int id = 0; // the file behind the name; a new file gets a new one
    };

    // Counts op and asks the failure; the error "WORD PATHS: message" (the bare message without a
    // word) when it says so.
    std::optional<Error> enter(Op op, std::string_view word, const std::string& paths);

    Node* find(const std::string& key) REQUIRES(m_lock);
    Node* follow(const std::string& key, std::string& resolved) REQUIRES(m_lock);
    std::optional<Error> checkParent(std::string_view word, const std::string& path,
                                     const std::string& key) REQUIRES(m_lock);
    Node& create(const std::string& key, Entry entry) REQUIRES(m_lock);
    void noteRemoved(const std::string& path) REQUIRES(m_lock);
    std::unique_ptr<OpenFile> openMemoryFile(const std::string& path, const Node& node)
        REQUIRES(m_lock);
    // A file of the fake's was closed.
    void fileClosed() EXCLUDES(m_lock);

    const Files m_files;
    RealSystem m_disk;

    mutable Mutex m_lock;
    mutable CondVar m_changed;
    Failure m_failure GUARDED_BY(m_lock);
    std::map<Op, int> m_counts GUARDED_BY(m_lock);
    std::map<std::string, Node> m_nodes GUARDED_BY(m_lock); // by cleaned path
    int m_lastId GUARDED_BY(m_lock) = 0;
    int m_openFiles GUARDED_BY(m_lock) = 0;
    std::vector<std::string> m_removed GUARDED_BY(m_lock);

    Instant m_wall GUARDED_BY(m_lock);
    std::int64_t m_elapsed GUARDED_BY(m_lock) = 0;
    std::int64_t m_tick GUARDED_BY(m_lock) = 0;
    std::int64_t m_deadline GUARDED_BY(m_lock) = 0;
    int m_sleeps GUARDED_BY(m_lock) = 0;
    int m_sleepsSeen GUARDED_BY(m_lock) = 0;
    int m_sleepers GUARDED_BY(m_lock) = 0;
    int m_maxSleepers GUARDED_BY(m_lock) = 0;
    bool m_expire GUARDED_BY(m_lock) = false;

    ProcessScript m_script GUARDED_BY(m_lock);
    std::vector<ProcessCall> m_processCalls GUARDED_BY(m_lock);
};
