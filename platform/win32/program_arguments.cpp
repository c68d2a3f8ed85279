#include "platform/program_arguments.hpp"

#include <optional>
#include <utility>

#include "platform/win32/wide.hpp"
#include "platform/win32/windows_api.hpp"

namespace {

using SplitFunction = LPWSTR*(WINAPI*)(LPCWSTR, int*);

// CommandLineToArgvW, loaded on demand so that the programs import nothing beyond the kernel and
// the C runtime; nullopt when it cannot be had.
std::optional<std::vector<std::string>> splitWideCommandLine() {
    HMODULE shell = LoadLibraryW(L"shell32.dll");
    if (shell == nullptr) {
        return std::nullopt;
    }
    const auto split = reinterpret_cast<SplitFunction>(
        reinterpret_cast<void*>(GetProcAddress(shell, "CommandLineToArgvW")));
    std::optional<std::vector<std::string>> arguments;
    int count = 0;
    LPWSTR* parts = split != nullptr ? split(GetCommandLineW(), &count) : nullptr;
    if (parts != nullptr) {
        arguments.emplace();
        for (int i = 1; i < count; ++i) {
            arguments->push_back(fromWide(parts[i]));
        }
        LocalFree(parts);
    }
    FreeLibrary(shell);
    return arguments;
}

} // namespace

std::vector<std::string> programArguments(int argc, char** argv) {
    if (std::optional<std::vector<std::string>> arguments = splitWideCommandLine()) {
        return std::move(*arguments);
    }
    return std::vector<std::string>(argv + 1, argv + argc);
}
