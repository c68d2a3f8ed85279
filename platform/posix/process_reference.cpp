/*
 * Runs a child with plain system calls, either waiting for its exit code or gathering its standard
 * output in a string, and reads this process's peak resident memory from /proc. To measure one
 * stretch of work, call resetPeakResidentBytes before it and peakResidentBytes after it.
 */
#include "platform/process_reference.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

extern char** environ;

namespace {

// The pointers lead into arguments, which must outlive the vector and stay unchanged.
std::vector<char*> argumentVector(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    return argv;
}

Expected<int> waitFor(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return Error(std::strerror(errno));
        }
    }
    // A child ended by a signal has no exit code and yields -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

Expected<int> spawnAndWait(const std::string& path, const std::vector<std::string>& arguments) {
    std::vector<char*> argv = argumentVector(arguments);
    pid_t pid = -1;
    const int failed = ::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ);
    if (failed != 0) {
        return Error(std::strerror(failed));
    }
    return waitFor(pid);
}

Expected<std::string> spawnAndReadIntoString(const std::string& path,
                                             const std::vector<std::string>& arguments) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return Error(std::strerror(errno));
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only standard output is captured; standard input and error stay those of this process.
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    std::vector<char*> argv = argumentVector(arguments);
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
    // The pipe ends only when no writing end is open, hence the close of fds[1] above. Reading
    // before waiting keeps a child with much output from blocking on a full pipe.
    for (;;) {
        const ssize_t got = ::read(fds[0], chunk, sizeof chunk);
        if (got > 0) {
            output.append(chunk, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(fds[0]);
    const Expected<int> status = waitFor(pid);
    if (!status) {
        return status.error();
    }
    return output;
}

bool resetPeakResidentBytes() {
    // Writing 5 to clear_refs restarts the kernel's high-water mark of resident memory.
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    // The stream buffers the write, so a refusal by the kernel shows only after the flush.
    clear.flush();
    return static_cast<bool>(clear);
}

std::size_t peakResidentBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            // The line counts in units of 1024 bytes: "VmHWM: 1234 kB" yields 1234 * 1024 =
            // 1263616. stoull skips the leading blanks and stops before the unit.
            return static_cast<std::size_t>(std::stoull(line.substr(6))) * 1024;
        }
    }
    return 0;
}
