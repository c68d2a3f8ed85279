#include "platform/process.hpp"

#include "platform/env.hpp"
#include "platform/path.hpp"

SearchEnvironment currentSearchEnvironment() {
    return {environmentVariable("PATH"), environmentVariable("PATHEXT")};
}

ProcessResult runProcess(std::string_view program, const std::vector<std::string>& arguments,
                         const RunLimits& limits) {
    return runProcess(program, arguments, currentSearchEnvironment(), limits);
}

std::string exitStatusText(std::uint32_t exitCode) {
    return "exit status " + std::to_string(static_cast<std::int32_t>(exitCode));
}

std::string notFoundText(std::string_view program, std::string_view pathName) {
    std::string text = "exec: \"";
    text += program;
    text += "\": executable file not found in ";
    text += pathName;
    return text;
}

std::string_view searchPathName() {
    return hostPathStyle() == PathStyle::Windows ? "%PATH%" : "$PATH";
}
