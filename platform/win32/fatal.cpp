#include "platform/fatal.hpp"

#include <string>

#include "platform/console.hpp"
#include "platform/win32/windows_api.hpp"

void fatalStop(std::string_view message) {
    std::string line(message);
    line.push_back('\n');
    writeStderr(line);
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
