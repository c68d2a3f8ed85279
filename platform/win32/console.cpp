#include "platform/console.hpp"

#include <cstring>
#include <cwchar>

#include "platform/win32/handle.hpp"
#include "platform/win32/wide.hpp"
#include "platform/win32/windows_api.hpp"

namespace {

// Each standard handle that is missing gets the null device, so that children and our own
// writes find a valid handle.
void ensureStandardHandle(DWORD which, DWORD access) {
    HANDLE handle = GetStdHandle(which);
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
        return;
    }
    HANDLE device = CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (device != INVALID_HANDLE_VALUE) {
        SetStdHandle(which, device); // owned by the process for its whole life
    }
}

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
    (void)writeAll(handle, text);
}

} // namespace

void prepareConsole() {
    ensureStandardHandle(STD_INPUT_HANDLE, GENERIC_READ);
    ensureStandardHandle(STD_OUTPUT_HANDLE, GENERIC_WRITE);
    ensureStandardHandle(STD_ERROR_HANDLE, GENERIC_WRITE);
}

void writeStdout(std::string_view text) {
    writeTo(STD_OUTPUT_HANDLE, text);
}

void writeStderr(std::string_view text) {
    writeTo(STD_ERROR_HANDLE, text);
}

InputEnd waitForLine() {
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (input == nullptr || input == INVALID_HANDLE_VALUE) {
        return InputEnd::line;
    }
    DWORD mode;
    if (GetConsoleMode(input, &mode)) {
        // A console in line mode hands over a line at a time, whatever the block size.
        wchar_t units[1024];
        for (;;) {
            DWORD got = 0;
            if (!ReadConsoleW(input, units, 1024, &got, nullptr) || got == 0 ||
                std::wmemchr(units, L'\n', got) != nullptr) {
                return InputEnd::line;
            }
        }
    }
    char buffer[65536];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(input, buffer, sizeof buffer, &got, nullptr) || got == 0) {
            return InputEnd::line;
        }
        if (const void* end = std::memchr(buffer, '\n', got)) {
            // From a file, what was read past the line end is given back, so that a script
            // sharing it reads on from the next line; a pipe cannot seek.
            const auto excess =
                static_cast<LONGLONG>(got - (static_cast<const char*>(end) - buffer + 1));
            if (excess > 0 && GetFileType(input) == FILE_TYPE_DISK) {
                LARGE_INTEGER back;
                back.QuadPart = -excess;
                SetFilePointerEx(input, back, nullptr, FILE_CURRENT);
            }
            return InputEnd::line;
        }
    }
}

unsigned consoleOutputCodePage() {
    return GetConsoleOutputCP();
}
