/*
 * Reads an environment variable as UTF-8, telling unset (nullopt) from empty.
 */
#include "platform/env.hpp"

#include "platform/win32/wide.hpp"
#include "platform/win32/windows_api.hpp"

std::optional<std::string> environmentVariable(std::string_view name) {
    const std::wstring wideName = toWide(name);
    // Cleared first, so that a stale error code cannot pass for a missing variable.
    SetLastError(ERROR_SUCCESS);
    DWORD size = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
    if (size == 0) {
        if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
            return std::nullopt;
        }
        return std::string();
    }
    // This size counts the terminator, the next call's result does not: abc gives 4, then 3.
    std::wstring value(size, L'\0');
    size = GetEnvironmentVariableW(wideName.c_str(), value.data(), size);
    value.resize(size);
    return fromWide(value);
}
