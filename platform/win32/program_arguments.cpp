/*
 * Builds the arguments from the process's wide command line instead of argv, and uses argv only
 * when the split fails or gives no elements.
 */
#include "platform/program_arguments.hpp"

#include <optional>
#include <utility>

#include "platform/win32/argument_split.hpp"
#include "platform/win32/windows_api.hpp"

std::vector<std::string> programArguments(int argc, char** argv) {
    if (std::optional<std::vector<std::string>> arguments = splitCommandLine(GetCommandLineW());
        arguments && !arguments->empty()) {
        // Element 0 is the program, which the argv fallback skips too.
        arguments->erase(arguments->begin());
        return std::move(*arguments);
    }
    return std::vector<std::string>(argv + 1, argv + argc);
}
