// vantrel-check: answers questions about vantrel's inputs without running any task.
// Each mode is one entry of the table below; the first argument chooses it. Without a mode (no
// arguments, or options only) the configuration of the working directory is checked.
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.hpp"
#include "platform/program_arguments.hpp"
#include "time/zone.hpp"
#include "tools/vantrel_check/config_command.hpp"
#include "tools/vantrel_check/next_command.hpp"
#include "tools/vantrel_check/status_command.hpp"

namespace {

struct Mode {
    std::string_view name;
    int (*run)(std::span<const std::string_view> arguments, const Zone& local);
    std::string_view (*usage)();
};

constexpr Mode k_modes[] = {
    {"next", runNextCommand, nextCommandUsage},
    {"status", runStatusCommand, statusCommandUsage},
};

std::string usageText() {
    std::string text(configCommandUsage());
    // One "usage:" heading for all modes.
    constexpr std::string_view k_heading = "usage: ";
    for (const Mode& mode : k_modes) {
        std::string_view lines = mode.usage();
        if (lines.starts_with(k_heading)) {
            text += std::string(k_heading.size(), ' ');
            lines.remove_prefix(k_heading.size());
        }
        text += lines;
    }
    text += "       vantrel-check --help | -h | /? | --version\n";
    return text;
}

int usage(std::string_view problem) {
    writeStderr("vantrel-check: " + std::string(problem) + "\n" + usageText());
    return 2;
}

// --help or --version anywhere among the options answers alone.
std::optional<int> answerGeneralOption(std::span<const std::string_view> arguments) {
    for (const std::string_view argument : arguments) {
        if (argument == "--") {
            break;
        }
        // -h and /? as Windows users ask for help.
        if (argument == "--help" || argument == "-h" || argument == "/?") {
            writeStdout("vantrel-check: checks vantrel's configuration and schedules without "
                        "running any task\n" +
                        usageText() + std::string(configCommandDescription()));
            return 0;
        }
        if (argument == "--version") {
            writeStdout("vantrel-check " VANTREL_VERSION "\n");
            return 0;
        }
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> owned = programArguments(argc, argv);
    const std::vector<std::string_view> arguments(owned.begin(), owned.end());
    if (const auto status = answerGeneralOption(arguments)) {
        return *status;
    }
    // Read once; every mode shows times in it.
    const std::shared_ptr<const Zone> local = localZone();
    if (arguments.empty() || arguments.front().starts_with("-")) {
        return runConfigCommand(arguments, *local);
    }
    for (const Mode& mode : k_modes) {
        if (arguments.front() == mode.name) {
            return mode.run(std::span(arguments).subspan(1), *local);
        }
    }
    return usage("unknown mode or option " + std::string(arguments.front()));
}
