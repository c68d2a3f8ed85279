#include "platform/console.hpp"

#include "platform/win32/wide.hpp"
#include "platform/win32/windows_api.hpp"

namespace {

void writeTo(DWORD which, std::string_view text) {
    HANDLE handle = GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE || text.empty()) {
        return;
    }
    DWORD mode;
    if (GetConsoleMode(handle, &mode)) {
        // A console shows UTF-16 correctly whatever its code page; bytes would be read in it.
        const std::wstring wide = toWide(text);
        const wchar_t* data = wide.data();
        DWORD left = static_cast<DWORD>(wide.size());
        while (left > 0) {
            DWORD written = 0;
            if (!WriteConsoleW(handle, data, left, &written, nullptr) || written == 0) {
                return;
            }
            data += written;
            left -= written;
        }
        return;
    }
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        DWORD written = 0;
        const DWORD chunk = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
        if (!WriteFile(handle, data, chunk, &written, nullptr) || written == 0) {
            return;
        }
        data += written;
        left -= written;
    }
}

} // namespace

void writeStdout(std::string_view text) {
    writeTo(STD_OUTPUT_HANDLE, text);
}

void writeStderr(std::string_view text) {
    writeTo(STD_ERROR_HANDLE, text);
}

void waitForLine() {
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (input == nullptr || input == INVALID_HANDLE_VALUE) {
        return;
    }
    DWORD mode;
    if (GetConsoleMode(input, &mode)) {
        wchar_t unit;
        for (;;) {
            DWORD got = 0;
            if (!ReadConsoleW(input, &unit, 1, &got, nullptr) || got == 0 || unit == L'\n') {
                return;
            }
        }
    }
    // One byte at a time, so that nothing past the first line is taken from a pipe or file.
    char byte;
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(input, &byte, 1, &got, nullptr) || got == 0 || byte == '\n') {
            return;
        }
    }
}

unsigned consoleOutputCodePage() {
    return GetConsoleOutputCP();
}
