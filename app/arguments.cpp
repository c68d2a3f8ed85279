/*
 * Decides from the command line whether the program runs or only prints something and ends.
 * answerArguments checks the whole list for unknown arguments before it answers any request, and
 * gives the text and exit status back to its caller instead of printing them itself.
 */
#include "app/arguments.hpp"

#include <algorithm>

#include "platform/path.hpp"

namespace {

constexpr std::string_view k_helpOptions[] = {"/?", "-h", "--help"};
constexpr std::string_view k_versionOption = "--version";

// Compares whole arguments, case included, so "-H" or "--help=x" is no request for help.
bool isHelp(std::string_view argument) {
    return std::find(std::begin(k_helpOptions), std::end(k_helpOptions), argument) !=
           std::end(k_helpOptions);
}

// The log's path in the system's own style, as the user types it there.
std::string helpText() {
    // Built at run time because the separator depends on the system. The path goes into both the
    // English and the Chinese half, which tell much the same and need changing together.
    const std::string log = joinPath("logs", "vantrel-YYYY-MM-DD.log");
    return "vantrel: runs the commands of config.json on their cron-style schedules\n"
           "usage: vantrel      (no arguments; vantrel /? | -h | --help | --version)\n"
           "\n"
           "Start it in the folder that holds its configuration: it reads config.json (or the\n"
           "first of config.toml, config.yaml, ... config, JSON whatever the name) in the\n"
           "working directory. It prints the table of its tasks, then runs each command\n"
           "(cmd /c or bash -c, as app.exec_mode says) at the times of its expression until a\n"
           "line is entered or its standard input ends (on Linux also at SIGTERM). Each run is\n"
           "logged as a JSON line, in UTF-8, in that folder:\n"
           "    " +
           log +
           "\n"
           "vantrel-check checks a configuration without running anything; on Windows,\n"
           "vantrel-service runs vantrel as a service.\n"
           "\n"
           "vantrel：按 config.json 中的 cron 表达式定时执行命令。\n"
           "请在存放配置文件的文件夹中启动它：它读取当前目录的 config.json，显示任务表，\n"
           "然后按时执行每条命令，直到输入一行或标准输入结束为止。\n"
           "每次执行的结果以 JSON 行（UTF-8 编码）写入该文件夹的 " +
           log +
           "。\n"
           "vantrel-check 可以在不执行任何命令的情况下检查配置。\n";
}

} // namespace

std::optional<ArgumentsAnswer> answerArguments(const std::vector<std::string>& arguments,
                                               std::string_view version) {
    if (arguments.empty()) {
        return std::nullopt;
    }
    // One unknown argument outweighs the requests around it: "--help x" gives status 2 and names
    // x, not the help.
    for (const std::string& argument : arguments) {
        if (!isHelp(argument) && argument != k_versionOption) {
            return ArgumentsAnswer{2, "", "vantrel takes no arguments: " + argument + "\n"};
        }
    }
    // Only known requests are left here, so a first argument that is not for help must be
    // --version.
    if (isHelp(arguments.front())) {
        return ArgumentsAnswer{0, helpText(), ""};
    }
    return ArgumentsAnswer{0, "vantrel " + std::string(version) + "\n", ""};
}
