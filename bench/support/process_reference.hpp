// Plain reference forms of a child run, for the benchmark that measures runProcess against them,
// and the process's peak memory. POSIX: the benchmarks are built natively only.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "base/error.hpp"

extern char** environ;

namespace process_reference_detail {

inline std::vector<char*> argumentVector(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    return argv;
}

inline Expected<int> waitFor(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return Error(std::strerror(errno));
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace process_reference_detail

// Starts the program at path with arguments (no lookup, inherited streams) and waits for it;
// the exit code, or an Error when it could not be started.
inline Expected<int> spawnAndWait(const std::string& path,
                                  const std::vector<std::string>& arguments) {
    std::vector<char*> argv = process_reference_detail::argumentVector(arguments);
    pid_t pid = -1;
    const int failed = ::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ);
    if (failed != 0) {
        return Error(std::strerror(failed));
    }
    return process_reference_detail::waitFor(pid);
}

// Starts the program at path with its standard output on a pipe and reads the pipe the usual
// way, 64 KiB at a time appended to a std::string; the output, or an Error.
inline Expected<std::string> spawnAndReadIntoString(const std::string& path,
                                                    const std::vector<std::string>& arguments) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return Error(std::strerror(errno));
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    std::vector<char*> argv = process_reference_detail::argumentVector(arguments);
    pid_t pid = -1;
    const int failed = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (failed != 0) {
        ::close(fds[0]);
        return Error(std::strerror(failed));
    }
    std::string output;
    char chunk[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(fds[0], chunk, sizeof chunk);
        if (got > 0) {
            output.append(chunk, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(fds[0]);
    const Expected<int> status = process_reference_detail::waitFor(pid);
    if (!status) {
        return status.error();
    }
    return output;
}

// Restarts the peak-memory count of this process (false when the system cannot).
inline bool resetPeakResidentBytes() {
    // Writing 5 to clear_refs restarts the kernel's high-water mark of resident memory.
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

// The most memory this process has had resident since the last reset, in bytes; 0 when unknown.
inline std::size_t peakResidentBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return static_cast<std::size_t>(std::stoull(line.substr(6))) * 1024;
        }
    }
    return 0;
}
