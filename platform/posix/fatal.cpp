#include "platform/fatal.hpp"

#include <csignal>
#include <unistd.h>

#include <string>

#include "platform/console.hpp"

namespace {

// How long the fatal message may take to go out: a reader that never reads does not keep the
// process from ending.
constexpr std::chrono::seconds k_messageLimit{2};

} // namespace

void fatalStop(std::string_view message) {
    std::string line(message);
    line.push_back('\n');
    (void)postStderr(line);
    (void)flushStderr(k_messageLimit);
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
