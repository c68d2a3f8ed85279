/*
 * Runs a program to its end and collects what it writes to standard output and standard error in
 * one buffer. The program is looked up first, then started with /dev/null as its input and the
 * writing end of a pipe as both outputs. The parent drops its copy of that end, reads until the
 * pipe is closed, and only then collects the exit status. Failures travel as Expected values until
 * runProcess puts them in result.error.
 */
#include "platform/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/posix/descriptor.hpp"
#include "platform/program_search.hpp"

extern char** environ;

namespace {

constexpr std::size_t k_readChunk = 256 * 1024;

// posix_spawn's attribute and file-action objects, destroyed with the run.
class SpawnSetup {
  public:
    // Records each init separately, so the destructor destroys just what was set up and spawnChild
    // can refuse a half-made pair through ok().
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

// A signal without an entry in the table shows its number: 35 gives "signal: signal 35", while
// SIGSEGV with a core gives "signal: segmentation fault (core dumped)".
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

// A directory also has execute bits, meaning search permission, so it must be ruled out before the
// access test.
bool isStartable(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || S_ISDIR(status.st_mode)) {
        return false;
    }
    // AT_EACCESS tests the effective user and group, which count when the file is executed,
    // instead of the real ones.
    return ::faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) == 0;
}

// Moves a descriptor above the standard three: the child's dup2 onto 0, 1 or 2 would otherwise be
// a no-op that leaves close-on-exec set when the parent itself runs with a standard stream closed.
Expected<Descriptor> aboveStandardStreams(Descriptor fd) {
    if (fd.get() > STDERR_FILENO) {
        return fd;
    }
    // Takes the lowest free number from 3 up and keeps close-on-exec on the copy.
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

// The whole argv comes from arguments, so its first element is what the child sees as argv[0]. The
// descriptors input and output stay the caller's to close and must lie above 2.
Expected<pid_t> spawnChild(const std::string& path, const std::vector<std::string>& arguments,
                           int input, int output) {
    SpawnSetup setup;
    if (!setup.ok()) {
        return Error("posix_spawn: cannot set up the child");
    }
    posix_spawn_file_actions_t* actions = setup.actions();
    // The copies made by dup2 lose close-on-exec and survive into the program; the originals close
    // at exec. Output and error share one pipe, so the child's writes keep their order.
    if (posix_spawn_file_actions_adddup2(actions, input, STDIN_FILENO) != 0 ||
        posix_spawn_file_actions_adddup2(actions, output, STDOUT_FILENO) != 0 ||
        posix_spawn_file_actions_adddup2(actions, output, STDERR_FILENO) != 0) {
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
    // Without these flags posix_spawn would ignore both sets given above.
    posix_spawnattr_setflags(attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments) {
        // The pointers borrow from arguments, which outlives the call.
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    // posix_spawn, not fork: the C library starts the child without copying this process's page
    // tables, which matters when the program holds a large output of another run.
    pid_t pid = -1;
    // posix_spawn returns the error number itself, so errno is not consulted.
    const int failed = ::posix_spawn(&pid, path.c_str(), actions, attributes, argv.data(), environ);
    if (failed != 0) {
        return Error(systemText("start " + path, failed));
    }
    return pid;
}

Expected<void> readToEnd(int fd, ByteBuffer& output) {
    for (;;) {
        std::size_t available = 0;
        // The room reported in available bounds the read; commit then adds just the bytes that
        // arrived, which may be far fewer.
        char* tail = output.reserveTail(k_readChunk, available);
        const ssize_t got = ::read(fd, tail, available);
        if (got > 0) {
            output.commit(static_cast<std::size_t>(got));
        } else if (got == 0) {
            // Zero means that every copy of the writing end is closed, including one held by a
            // process the child left behind.
            return {};
        } else if (errno != EINTR) {
            return Error(systemText("read", errno));
        }
    }
}

Expected<int> waitForExit(pid_t pid) {
    int status = 0;
    // A signal handled in this process can interrupt the wait; giving up then would leave the
    // child unreaped.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return Error(systemText("wait", errno));
        }
    }
    return status;
}

} // namespace

SearchRules hostSearchRules() {
    return SearchRules::Posix;
}

std::optional<std::string> findProgram(std::string_view program,
                                       const SearchEnvironment& environment) {
    const std::vector<std::string> directories =
        searchDirectories(environment.path.value_or(""), SearchRules::Posix);
    return firstCandidate(programCandidates(program, directories, {}, SearchRules::Posix),
                          isStartable);
}

// Output collected before a failure stays in result.output beside the error. The environment
// parameter serves the search alone: the child gets this process's environ.
ProcessResult runProcess(std::string_view program, const std::vector<std::string>& arguments,
                         const SearchEnvironment& environment) {
    ProcessResult result;
    const std::optional<std::string> found = findProgram(program, environment);
    if (!found) {
        result.error = Error(notFoundText(program, "$PATH"));
        return result;
    }

    Expected<Pipe> pipe = openPipe();
    if (!pipe) {
        result.error = pipe.error();
        return result;
    }
    // With an empty input, a child that reads meets the end at once instead of waiting on the
    // parent's terminal.
    Descriptor nullDevice(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (!nullDevice.valid()) {
        result.error = Error(systemText("open /dev/null", errno));
        return result;
    }
    Expected<Descriptor> input = aboveStandardStreams(std::move(nullDevice));
    if (!input) {
        result.error = input.error();
        return result;
    }

    const Expected<pid_t> pid = spawnChild(*found, arguments, input->get(), pipe->write.get());
    // Our copy of the writing end must go, or the read below would never see the end.
    pipe->write.reset();
    input->reset();
    if (!pid) {
        result.error = pid.error();
        return result;
    }

    // Reading comes before waiting: a child that fills the pipe blocks until someone reads, and
    // would never exit. A read error is held back so that the child is still reaped.
    const Expected<void> read = readToEnd(pipe->read.get(), result.output);
    const Expected<int> status = waitForExit(*pid);
    if (!status) {
        result.error = status.error();
    } else if (WIFSIGNALED(*status)) {
        result.error = Error(signalText(WTERMSIG(*status), WCOREDUMP(*status)));
    } else if (WIFEXITED(*status) && WEXITSTATUS(*status) != 0) {
        result.error = Error(exitStatusText(static_cast<std::uint32_t>(WEXITSTATUS(*status))));
    } else if (!read) {
        result.error = read.error();
    }
    return result;
}
