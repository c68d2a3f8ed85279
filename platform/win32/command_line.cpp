/*
 * Splits a batch of command lines with one load of shell32: the entry point is looked up once,
 * splitAll runs it over the lines in order, and the library is released after the last call.
 */
#include "platform/command_line.hpp"

#include "platform/win32/wide.hpp"
#include "platform/win32/windows_api.hpp"

namespace {

using SplitFunction = LPWSTR*(WINAPI*)(LPCWSTR, int*);

// Gives one result per line, in the same order; a single line that cannot be split drops those
// already gathered and makes the whole batch nullopt.
std::optional<std::vector<std::vector<std::string>>>
splitAll(SplitFunction split, const std::vector<std::string>& lines) {
    std::vector<std::vector<std::string>> results;
    for (const std::string& line : lines) {
        int count = 0;
        LPWSTR* parts = split(toWide(line).c_str(), &count);
        if (parts == nullptr) {
            return std::nullopt;
        }
        std::vector<std::string>& arguments = results.emplace_back();
        for (int i = 0; i < count; ++i) {
            arguments.push_back(fromWide(parts[i]));
        }
        LocalFree(parts);
    }
    return results;
}

} // namespace

// Loaded on demand: the program itself never splits command lines, so it does not import shell32.
std::optional<std::vector<std::vector<std::string>>>
systemSplitCommandLines(const std::vector<std::string>& lines) {
    HMODULE shell = LoadLibraryW(L"shell32.dll");
    if (shell == nullptr) {
        return std::nullopt;
    }
    const auto split = reinterpret_cast<SplitFunction>(
        reinterpret_cast<void*>(GetProcAddress(shell, "CommandLineToArgvW")));
    std::optional<std::vector<std::vector<std::string>>> results;
    // Without the entry point results stays nullopt, and the library is still released.
    if (split != nullptr) {
        results = splitAll(split, lines);
    }
    FreeLibrary(shell);
    return results;
}
