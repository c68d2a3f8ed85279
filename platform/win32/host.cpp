/*
 * Identifies the machine and the current process; a host name that cannot be read, or is empty,
 * becomes "unknown", not an error.
 */
#include "platform/host.hpp"

#include "platform/win32/wide.hpp"
#include "platform/win32/windows_api.hpp"

std::string hostName() {
    wchar_t name[256] = {};
    DWORD size = 256;
    if (!GetComputerNameExW(ComputerNameDnsHostname, name, &size) || size == 0) {
        return "unknown";
    }
    return fromWide(std::wstring_view(name, size));
}

std::uint32_t processId() {
    return static_cast<std::uint32_t>(GetCurrentProcessId());
}
