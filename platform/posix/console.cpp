#include "platform/console.hpp"

#include <cerrno>
#include <unistd.h>

namespace {

void writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

} // namespace

void writeStdout(std::string_view text) {
    writeAll(STDOUT_FILENO, text);
}

void writeStderr(std::string_view text) {
    writeAll(STDERR_FILENO, text);
}

void waitForLine() {
    // One byte at a time, so that nothing past the first line is taken from the input.
    char byte;
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, &byte, 1);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0 || byte == '\n') {
            return;
        }
    }
}

unsigned consoleOutputCodePage() {
    return 0;
}
