#include "platform/console.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "platform/posix/descriptor.hpp"

namespace {

// The read end and write end of the pipe through which the SIGTERM handler wakes waitForLine;
// -1 before prepareConsole.
int g_terminationRead = -1;
int g_terminationWrite = -1;

void onTermination(int) {
    const int saved = errno;
    const char byte = 't';
    // Async-signal-safe; a full pipe already holds a wake-up.
    (void)!::write(g_terminationWrite, &byte, 1);
    errno = saved;
}

// Gives back what was read past the line end when the input is a file, so that a script sharing
// it reads on from the next line; a pipe or terminal cannot seek and keeps nothing back.
void giveBack(std::size_t excess) {
    if (excess > 0) {
        (void)::lseek(STDIN_FILENO, -static_cast<off_t>(excess), SEEK_CUR);
    }
}

} // namespace

void prepareConsole() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            // The lowest free descriptor is fd itself, the lower ones being open by now.
            const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
            if (opened >= 0 && opened != fd) {
                ::close(opened);
            }
        }
    }
    // Commands start with every signal at its default (the process layer resets them), so
    // ignoring SIGPIPE here reaches no child.
    ::signal(SIGPIPE, SIG_IGN);

    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        return; // SIGTERM keeps its default: the process ends at once.
    }
    g_terminationRead = ends[0];
    g_terminationWrite = ends[1];
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = onTermination;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
}

void writeStdout(std::string_view text) {
    (void)writeAll(STDOUT_FILENO, text);
}

void writeStderr(std::string_view text) {
    (void)writeAll(STDERR_FILENO, text);
}

InputEnd waitForLine() {
    char buffer[65536];
    for (;;) {
        pollfd watched[2] = {{STDIN_FILENO, POLLIN, 0}, {g_terminationRead, POLLIN, 0}};
        const nfds_t count = g_terminationRead >= 0 ? 2 : 1;
        if (::poll(watched, count, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return InputEnd::line;
        }
        if (count == 2 && (watched[1].revents & POLLIN) != 0) {
            return InputEnd::termination;
        }
        if (watched[0].revents == 0) {
            continue;
        }
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (got <= 0) {
            return InputEnd::line;
        }
        const auto size = static_cast<std::size_t>(got);
        if (const void* end = std::memchr(buffer, '\n', size)) {
            giveBack(size - (static_cast<const char*>(end) - buffer + 1));
            return InputEnd::line;
        }
    }
}

unsigned consoleOutputCodePage() {
    return 0;
}
