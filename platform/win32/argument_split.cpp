/*
 * Splits one command line with CommandLineToArgvW, taken from shell32 for the length of the call,
 * and returns UTF-8 copies that outlive both the system's array and the library.
 */
#include "platform/win32/argument_split.hpp"

#include "platform/win32/wide.hpp"
#include "platform/win32/windows_api.hpp"

namespace {

using SplitFunction = LPWSTR*(WINAPI*)(LPCWSTR, int*);

} // namespace

std::optional<std::vector<std::string>> splitCommandLine(const std::wstring& line) {
    HMODULE shell = LoadLibraryW(L"shell32.dll");
    if (shell == nullptr) {
        return std::nullopt;
    }
    const auto split = reinterpret_cast<SplitFunction>(
        reinterpret_cast<void*>(GetProcAddress(shell, "CommandLineToArgvW")));
    std::optional<std::vector<std::string>> arguments;
    int count = 0;
    LPWSTR* parts = split != nullptr ? split(line.c_str(), &count) : nullptr;
    if (parts != nullptr) {
        arguments.emplace();
        for (int i = 0; i < count; ++i) {
            arguments->push_back(fromWide(parts[i]));
        }
        // The pointers and the strings they point to share one block, so a single LocalFree
        // releases them all.
        LocalFree(parts);
    }
    FreeLibrary(shell);
    return arguments;
}
