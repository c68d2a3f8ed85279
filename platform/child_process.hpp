// The primitives each system gives runProcess, which keeps the policy (platform/process.cpp):
// start a child with its output on a pipe, read that pipe, wait for the child's exit with a
// limit, end the child's whole tree. POSIX: posix_spawn, poll and a process group; Windows:
// CreateProcessW, overlapped reads and a Job Object.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "platform/byte_buffer.hpp"
#include "platform/output_collector.hpp"

class ChildProcess {
  public:
    // Starts the program at path (a full name) with arguments, whose first element is the
    // child's own name. Standard input is the null device; standard output and standard error
    // share one pipe, whose reading end only this object keeps. With ownTree, whatever the child
    // starts can be ended with it by endTree. Fails with the system's text.
    static Expected<ChildProcess> start(const std::string& path,
                                        const std::vector<std::string>& arguments, bool ownTree);

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    enum class ReadEnd { Closed, Deadline };

    // Reads the pipe into output until every writer has closed it (Closed) or, when deadline
    // (monotonicNanos) is not 0, until the deadline passes (Deadline).
    Expected<ReadEnd> readOutput(OutputCollector& output, std::int64_t deadline);

    // Whether the child exits before deadline (monotonicNanos); it is not reaped.
    bool exitsBefore(std::int64_t deadline);

    // Ends the tree of a child started with ownTree (POSIX: SIGTERM, then SIGKILL 5 s later;
    // Windows: the job is terminated) and reaps the child. Reads on meanwhile, so that what the
    // tree writes while it ends is kept; a writer outside the tree is not waited for long.
    Expected<void> endTree(OutputCollector& output);

    struct Exit {
        std::optional<std::int64_t> code; // the exit code of a child that exited
        std::optional<int> signal;        // POSIX: the signal that ended it
        std::string signalText;           // for a signal: "signal: NAME", as shells word it
    };

    // Waits until the child has ended and reaps it.
    Expected<Exit> waitForExit();

    // Gives output its final form once the child has ended. Windows: turned into UTF-8 from the
    // code page the child left the console in, or from UTF-16, as platform/win32/code_page decides
    // (cut: the output was kept only up to a limit); this program's code pages are set again.
    // POSIX: as read.
    void finishOutput(ByteBuffer& output, bool cut);

    // The system's handles, defined by each system's implementation only.
    struct Native;
    explicit ChildProcess(std::unique_ptr<Native> native);

  private:
    std::unique_ptr<Native> m_native;
};

// Whether path names a file the system may start: it exists and is no directory; on POSIX it is
// also executable.
bool isStartable(const std::string& path);
