// vantrel-check: answers questions about vantrel's inputs without running any task.
// Each mode is one entry of the table below; the first argument chooses it.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.hpp"
#include "tools/vantrel_check/next_command.hpp"

namespace {

struct Mode {
    std::string_view name;
    int (*run)(std::span<const std::string_view> arguments);
    std::string_view (*usage)();
};

constexpr Mode k_modes[] = {
    {"next", runNextCommand, nextCommandUsage},
};

int usage(std::string_view problem) {
    std::string text = "vantrel-check: " + std::string(problem) + "\n";
    for (const Mode& mode : k_modes) {
        text += mode.usage();
    }
    writeStderr(text);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    if (arguments.empty()) {
        return usage("missing mode");
    }
    for (const Mode& mode : k_modes) {
        if (arguments.front() == mode.name) {
            return mode.run(std::span(arguments).subspan(1));
        }
    }
    return usage("unknown mode or option " + std::string(arguments.front()));
}
