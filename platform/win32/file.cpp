/*
 * Reads files whole, in pieces or up to a size limit, and finds the working directory, returning
 * system failures as an Error. The three readers open the path the same way and leave closing to
 * Handle, whichever way they return. Two of them pass the open handle to one shared loop; the
 * third runs its own loop and hands each block to its caller instead of gathering them.
 */
#include "platform/file.hpp"

#include <limits>
#include <vector>

#include "platform/win32/handle.hpp"
#include "platform/win32/wide.hpp"
#include "platform/win32/windows_api.hpp"

namespace {

// Call it straight after the failing call, since a later system call can overwrite the thread's
// error code.
Error lastError() {
    const DWORD code = GetLastError();
    return Error(systemErrorText(code), systemErrorKind(code));
}

HANDLE openForReading(const std::string& path) {
    return CreateFileW(toWide(path).c_str(), GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The rest of the file's content; "larger than N bytes" once it holds more than maxBytes.
Expected<std::string> readToEnd(HANDLE file, std::size_t maxBytes) {
    std::string content;
    char buffer[65536];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file, buffer, sizeof buffer, &got, nullptr)) {
            return lastError();
        }
        if (got == 0) {
            return content;
        }
        // Checked before appending, so content never exceeds the limit: with maxBytes 10, blocks
        // of 6 and 4 pass, and one more byte fails.
        if (content.size() + got > maxBytes) {
            return Error("larger than " + std::to_string(maxBytes) + " bytes");
        }
        content.append(buffer, got);
    }
}

} // namespace

Expected<std::string> readWholeFile(const std::string& path) {
    Handle file(openForReading(path));
    if (!file.valid()) {
        return lastError();
    }
    return readToEnd(file.get(), std::numeric_limits<std::size_t>::max());
}

Expected<void> readFileInPieces(const std::string& path,
                                const std::function<void(std::string_view piece)>& piece) {
    Handle file(openForReading(path));
    if (!file.valid()) {
        return lastError();
    }
    std::vector<char> buffer(65536);
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got,
                      nullptr)) {
            return lastError();
        }
        if (got == 0) {
            return {};
        }
        // The view points into buffer, which the next read overwrites, so the callee must copy
        // what it keeps. An empty file brings no call.
        piece(std::string_view(buffer.data(), got));
    }
}

Expected<std::string> readRegularFile(const std::string& path, std::size_t maxBytes) {
    Handle file(openForReading(path));
    if (!file.valid()) {
        return lastError();
    }
    LARGE_INTEGER size;
    if (GetFileType(file.get()) != FILE_TYPE_DISK || !GetFileSizeEx(file.get(), &size)) {
        return Error("not a regular file");
    }
    if (static_cast<unsigned long long>(size.QuadPart) > maxBytes) {
        return Error("larger than " + std::to_string(maxBytes) + " bytes");
    }
    // The file may grow while it is read: the limit holds for what is read, too.
    return readToEnd(file.get(), maxBytes);
}

Expected<std::string> currentDirectory() {
    // Asked with no buffer, the system counts the terminating null; the second call leaves it out.
    // For C:\tmp that is 7, then 6.
    const DWORD size = GetCurrentDirectoryW(0, nullptr);
    if (size == 0) {
        return lastError();
    }
    std::wstring buffer(size, L'\0');
    const DWORD length = GetCurrentDirectoryW(size, buffer.data());
    if (length == 0 || length >= size) {
        return lastError();
    }
    buffer.resize(length);
    return fromWide(buffer);
}
