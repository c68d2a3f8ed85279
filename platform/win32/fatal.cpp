#include "platform/fatal.hpp"

#include <string>

#include "platform/console.hpp"
#include "platform/win32/windows_api.hpp"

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
    // TerminateProcess ends every thread at once; ExitProcess would run DLL and CRT shutdown.
    TerminateProcess(GetCurrentProcess(), 2);
    ExitProcess(2);
}

void exitNow(int status) {
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
    ExitProcess(static_cast<UINT>(status));
}

void exitTerminated() {
    exitNow(0);
}
