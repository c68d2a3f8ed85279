#include "platform/console.hpp"

#include <cerrno>
#include <unistd.h>

#include "platform/posix/descriptor.hpp"

void writeStdout(std::string_view text) {
    (void)writeAll(STDOUT_FILENO, text);
}

void writeStderr(std::string_view text) {
    (void)writeAll(STDERR_FILENO, text);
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
