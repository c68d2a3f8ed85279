#include "platform/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/clock.hpp"
#include "platform/posix/descriptor.hpp"

extern char** environ;

namespace {

constexpr std::int64_t k_millisecond = 1'000'000;
// How long a process group has between SIGTERM and SIGKILL.
constexpr std::int64_t k_termGrace = 5'000 * k_millisecond;
// After SIGKILL only a process outside the group can still hold the pipe: it is not waited for.
constexpr std::int64_t k_killGrace = 500 * k_millisecond;

// posix_spawn's attribute and file-action objects, destroyed with the run.
class SpawnSetup {
  public:
    SpawnSetup() {
        m_actionsOk = posix_spawn_file_actions_init(&m_actions) == 0;
        m_attributesOk = posix_spawnattr_init(&m_attributes) == 0;
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
    ~SpawnSetup() {
        if (m_actionsOk) {
            posix_spawn_file_actions_destroy(&m_actions);
        }
        if (m_attributesOk) {
            posix_spawnattr_destroy(&m_attributes);
        }
    }

    bool ok() const { return m_actionsOk && m_attributesOk; }
    posix_spawn_file_actions_t* actions() { return &m_actions; }
    posix_spawnattr_t* attributes() { return &m_attributes; }

  private:
    posix_spawn_file_actions_t m_actions{};
    posix_spawnattr_t m_attributes{};
    bool m_actionsOk = false;
    bool m_attributesOk = false;
};

struct SignalName {
    int number;
    const char* name;
};

// The conventional lower-case descriptions, as shells and strsignal word them.
const SignalName k_signalNames[] = {
    {SIGHUP, "hangup"},
    {SIGINT, "interrupt"},
    {SIGQUIT, "quit"},
    {SIGILL, "illegal instruction"},
    {SIGTRAP, "trace/breakpoint trap"},
    {SIGABRT, "aborted"},
    {SIGBUS, "bus error"},
    {SIGFPE, "floating point exception"},
    {SIGKILL, "killed"},
    {SIGUSR1, "user defined signal 1"},
    {SIGSEGV, "segmentation fault"},
    {SIGUSR2, "user defined signal 2"},
    {SIGPIPE, "broken pipe"},
    {SIGALRM, "alarm clock"},
    {SIGTERM, "terminated"},
    {SIGCHLD, "child exited"},
    {SIGCONT, "continued"},
    {SIGSTOP, "stopped (signal)"},
    {SIGTSTP, "stopped"},
    {SIGTTIN, "stopped (tty input)"},
    {SIGTTOU, "stopped (tty output)"},
    {SIGURG, "urgent I/O condition"},
    {SIGXCPU, "CPU time limit exceeded"},
    {SIGXFSZ, "file size limit exceeded"},
    {SIGVTALRM, "virtual timer expired"},
    {SIGPROF, "profiling timer expired"},
    {SIGWINCH, "window changed"},
    {SIGIO, "I/O possible"},
    {SIGSYS, "bad system call"},
};

std::string signalText(int number, bool coreDumped) {
    std::string text = "signal: ";
    bool named = false;
    for (const SignalName& entry : k_signalNames) {
        if (entry.number == number) {
            text += entry.name;
            named = true;
            break;
        }
    }
    if (!named) {
        text += "signal " + std::to_string(number);
    }
    if (coreDumped) {
        text += " (core dumped)";
    }
    return text;
}

std::string systemText(std::string_view what, int code) {
    std::string text(what);
    text += ": ";
    text += errnoMessage(code);
    return text;
}

// Moves a descriptor above the standard three: the child's dup2 onto 0, 1 or 2 would otherwise be
// a no-op that leaves close-on-exec set when the parent itself runs with a standard stream closed.
Expected<Descriptor> aboveStandardStreams(Descriptor fd) {
    if (fd.get() > STDERR_FILENO) {
        return fd;
    }
    const int moved = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (moved < 0) {
        return Error(systemText("fcntl", errno));
    }
    return Descriptor(moved);
}

struct Pipe {
    Descriptor read;
    Descriptor write;
};

Expected<Pipe> openPipe() {
    int fds[2] = {-1, -1};
    // Close-on-exec from the start: another run spawning at this moment must not inherit it.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return Error(systemText("pipe", errno));
    }
    Pipe pipe{Descriptor(fds[0]), Descriptor(fds[1])};
    Expected<Descriptor> write = aboveStandardStreams(std::move(pipe.write));
    if (!write) {
        return write.error();
    }
    pipe.write = std::move(*write);
    return pipe;
}

Expected<pid_t> spawnChild(const std::string& path, const std::vector<std::string>& arguments,
                           int input, int output, bool ownGroup) {
    SpawnSetup setup;
    if (!setup.ok()) {
        return Error("posix_spawn: cannot set up the child");
    }
    posix_spawn_file_actions_t* actions = setup.actions();
    if (posix_spawn_file_actions_adddup2(actions, input, STDIN_FILENO) != 0 ||
        posix_spawn_file_actions_adddup2(actions, output, STDOUT_FILENO) != 0 ||
        posix_spawn_file_actions_adddup2(actions, output, STDERR_FILENO) != 0 ||
        // Descriptors this process inherited without close-on-exec stay out of every command.
        posix_spawn_file_actions_addclosefrom_np(actions, STDERR_FILENO + 1) != 0) {
        return Error("posix_spawn: cannot set up the child's streams");
    }
    // The child starts with a clean signal state whatever this thread blocks or ignores.
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_t* attributes = setup.attributes();
    posix_spawnattr_setsigmask(attributes, &none);
    posix_spawnattr_setsigdefault(attributes, &all);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (ownGroup) {
        // A group of its own, so that a time limit reaches everything the command started.
        posix_spawnattr_setpgroup(attributes, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(attributes, flags);

    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    // posix_spawn, not fork: the C library starts the child without copying this process's page
    // tables, which matters when the program holds a large output of another run.
    pid_t pid = -1;
    const int failed = ::posix_spawn(&pid, path.c_str(), actions, attributes, argv.data(), environ);
    if (failed != 0) {
        return Error(systemText("start " + path, failed));
    }
    return pid;
}

using ReadEnd = ChildProcess::ReadEnd;

// Reads the pipe into output until every writer has closed it or, when deadline (monotonic
// nanoseconds) is not 0, until the deadline passes.
Expected<ReadEnd> readUntil(int fd, OutputCollector& output, std::int64_t deadline) {
    for (;;) {
        if (deadline != 0) {
            const std::int64_t left = deadline - monotonicNanos();
            if (left <= 0) {
                return ReadEnd::Deadline;
            }
            pollfd watched{fd, POLLIN, 0};
            const int ready =
                ::poll(&watched, 1, static_cast<int>((left + k_millisecond - 1) / k_millisecond));
            if (ready < 0 && errno != EINTR) {
                return Error(systemText("poll", errno));
            }
            if (ready <= 0) {
                continue;
            }
        }
        const std::span<char> room = output.room();
        const ssize_t got = ::read(fd, room.data(), room.size());
        if (got > 0) {
            output.commit(static_cast<std::size_t>(got));
        } else if (got == 0) {
            return ReadEnd::Closed;
        } else if (errno != EINTR) {
            return Error(systemText("read", errno));
        }
    }
}

Expected<int> waitForStatus(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return Error(systemText("wait", errno));
        }
    }
    return status;
}

} // namespace

struct ChildProcess::Native {
    pid_t pid = -1;
    Descriptor output; // the pipe's reading end
};

ChildProcess::ChildProcess(std::unique_ptr<Native> native) : m_native(std::move(native)) {}
ChildProcess::ChildProcess(ChildProcess&& other) noexcept = default;
ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept = default;
ChildProcess::~ChildProcess() = default;

Expected<ChildProcess> ChildProcess::start(const std::string& path,
                                           const std::vector<std::string>& arguments,
                                           bool ownTree) {
    Expected<Pipe> pipe = openPipe();
    if (!pipe) {
        return pipe.error();
    }
    Descriptor nullDevice(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (!nullDevice.valid()) {
        return Error(systemText("open /dev/null", errno));
    }
    Expected<Descriptor> input = aboveStandardStreams(std::move(nullDevice));
    if (!input) {
        return input.error();
    }
    // Made before the child, so that a child once started always has its owner.
    auto native = std::make_unique<Native>();
    const Expected<pid_t> pid =
        spawnChild(path, arguments, input->get(), pipe->write.get(), ownTree);
    if (!pid) {
        return pid.error();
    }
    // Our copy of the writing end goes with pipe, or a read would never see the end.
    native->pid = *pid;
    native->output = std::move(pipe->read);
    return ChildProcess(std::move(native));
}

Expected<ReadEnd> ChildProcess::readOutput(OutputCollector& output, std::int64_t deadline) {
    return readUntil(m_native->output.get(), output, deadline);
}

// Exit comes just after the end of the output as a rule, so the checks start close together.
bool ChildProcess::exitsBefore(std::int64_t deadline) {
    const pid_t pid = m_native->pid;
    std::int64_t step = k_millisecond / 4;
    for (;;) {
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == pid) {
            return true;
        }
        const std::int64_t left = deadline - monotonicNanos();
        if (left <= 0) {
            return false;
        }
        const std::int64_t wait = std::min(step, left);
        const timespec pause{static_cast<time_t>(wait / 1'000'000'000),
                             static_cast<long>(wait % 1'000'000'000)};
        ::nanosleep(&pause, nullptr);
        step = std::min<std::int64_t>(step * 2, 50 * k_millisecond);
    }
}

// Once the child has gone and the pipe is closed, what is left of the group has neither its
// leader nor its output and gets SIGKILL at once: the group cannot be asked whether anything is
// left, since members that were killed count until their new parent reaps them. A read that
// fails counts as the pipe's end, so that the group is still ended and the child reaped.
Expected<void> ChildProcess::endTree(OutputCollector& output) {
    const pid_t pid = m_native->pid;
    const int fd = m_native->output.get();
    std::optional<Error> failure;
    const auto readOn = [&](std::int64_t until) {
        const Expected<ReadEnd> read = readUntil(fd, output, until);
        if (!read) {
            failure = read.error();
        }
        return !read || *read == ReadEnd::Closed;
    };
    ::kill(-pid, SIGTERM);
    bool pipeClosed = false;
    bool reaped = false;
    const std::int64_t killAt = monotonicNanos() + k_termGrace;
    for (;;) {
        const std::int64_t step = std::min(killAt, monotonicNanos() + 20 * k_millisecond);
        if (!pipeClosed) {
            pipeClosed = readOn(step);
        } else {
            const std::int64_t left = step - monotonicNanos();
            if (left > 0) {
                ::poll(nullptr, 0, static_cast<int>(left / k_millisecond) + 1);
            }
        }
        if (!reaped) {
            int status = 0;
            reaped = ::waitpid(pid, &status, WNOHANG) == pid;
        }
        if (reaped && pipeClosed) {
            ::kill(-pid, SIGKILL);
            break;
        }
        if (monotonicNanos() >= killAt) {
            ::kill(-pid, SIGKILL);
            if (!pipeClosed) {
                readOn(monotonicNanos() + k_killGrace);
            }
            if (!reaped) {
                if (const Expected<int> status = waitForStatus(pid); !status) {
                    failure = status.error();
                }
            }
            break;
        }
    }
    if (failure) {
        return *failure;
    }
    return {};
}

Expected<ChildProcess::Exit> ChildProcess::waitForExit() {
    const Expected<int> status = waitForStatus(m_native->pid);
    if (!status) {
        return status.error();
    }
    Exit ended;
    if (WIFSIGNALED(*status)) {
        ended.signal = WTERMSIG(*status);
        ended.signalText = signalText(WTERMSIG(*status), WCOREDUMP(*status));
    } else if (WIFEXITED(*status)) {
        ended.code = WEXITSTATUS(*status);
    }
    return ended;
}

void ChildProcess::finishOutput(ByteBuffer&, bool) {}

bool isStartable(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || S_ISDIR(status.st_mode)) {
        return false;
    }
    return ::faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) == 0;
}
