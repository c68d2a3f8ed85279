#include "platform/fatal.hpp"

#include <csignal>
#include <unistd.h>

#include <string>

#include "platform/posix/descriptor.hpp"

void fatalStop(std::string_view message) {
    std::string line(message);
    line.push_back('\n');
    (void)writeAll(STDERR_FILENO, line);
    _exit(2);
}

void exitNow(int status) {
    _exit(status);
}

void exitTerminated() {
    ::signal(SIGTERM, SIG_DFL);
    ::raise(SIGTERM);
    _exit(128 + SIGTERM);
}
