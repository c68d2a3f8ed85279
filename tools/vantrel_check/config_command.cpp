/*
 * Checks the configuration without running a task and turns the findings into an exit status. The
 * options are read first, then the file is loaded into a store, from which the settings and the
 * task entries come. Each entry becomes a Checked, which feeds both the task table and the list of
 * activations. The report parts all go into one BufferedOutput, and each part that finds a problem
 * clears a shared flag that decides between 0 and 1.
 */
#include "tools/vantrel_check/config_command.hpp"

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/activation_claims.hpp"
#include "app/app_settings.hpp"
#include "app/run_controls.hpp"
#include "config/config_file.hpp"
#include "config/config_store.hpp"
#include "console/display_width.hpp"
#include "console/task_table.hpp"
#include "platform/clock.hpp"
#include "platform/console.hpp"
#include "platform/process.hpp"
#include "schedule/duration_reader.hpp"
#include "schedule/expression_lint.hpp"
#include "schedule/expression_parser.hpp"
#include "time/rfc3339.hpp"
#include "tools/vantrel_check/check_output.hpp"
#include "tools/vantrel_check/cluster_check.hpp"
#include "tools/vantrel_check/notify_check.hpp"

namespace {

constexpr std::string_view k_usage =
    "usage: vantrel-check [--count N] [--from TIME] [--notify-test]\n";

constexpr std::string_view k_description =
    "Without a mode, reads the configuration file of the working directory as vantrel does, runs\n"
    "nothing, and prints the task table, a warning for each expression that reads otherwise than\n"
    "it looks (such as *-5, read as *), the next N (default 5) activations of each accepted task\n"
    "after TIME (default now) in local time, and the interpreter that app.exec_mode leads to.\n"
    "With app.cluster it also asks each etcd member whether it answers and knows a leader.\n"
    "With --notify-test it sends one test notice to each app.notify target and prints each "
    "answer.\n"
    "Exit status: 0 every entry accepted without warning, the interpreter found and (with\n"
    "app.cluster) a leader known, 1 otherwise, 2 when the configuration file cannot be loaded or\n"
    "the options are wrong.\n";

int usageError(std::string_view message) {
    writeStderr("vantrel-check: " + std::string(message) + "\n");
    writeStderr(k_usage);
    return 2;
}

// Reads --count, --from and --notify-test; an error text for anything else.
std::optional<std::string> readOptions(std::span<const std::string_view> arguments,
                                       ActivationOptions& options, bool& notifyTest) {
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string_view name = arguments[i];
        std::optional<std::string_view> attached;
        // Only arguments with two dashes are split at the first equals sign, so --count=3 gives
        // the name --count and the value 3. The attached value may itself hold further equals
        // signs.
        if (const std::size_t equals = name.find('=');
            name.starts_with("--") && equals != name.npos) {
            attached = name.substr(equals + 1);
            name = name.substr(0, equals);
        }
        std::optional<std::string> error;
        // This option takes no value: --notify-test=1 fails this test and ends as an unknown
        // option unless the shared reader claims it.
        if (name == "--notify-test" && !attached) {
            notifyTest = true;
        } else if (readActivationOption(arguments, i, name, attached, options, error)) {
            if (error) {
                return error;
            }
        } else if (name.starts_with("-")) {
            // The message quotes the argument as it was typed, with its attached value; i still
            // points at it, because the shared reader moves i only for its own options.
            return "unknown option " + std::string(arguments[i]);
        } else {
            return "unexpected argument " + std::string(arguments[i]);
        }
    }
    return std::nullopt;
}

// Control characters (an expression may hold tabs and line feeds between its fields) written as
// escapes, so that every item of the report stays on its line.
std::string oneLine(std::string_view text) {
    constexpr char k_hex[] = "0123456789abcdef";
    std::string result;
    for (const char c : text) {
        // Compared as unsigned, since char may be signed and the bytes of UTF-8 text above 0x7f
        // would then be negative and count as below 0x20. Those bytes are copied unchanged.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            result += "\\n";
        } else if (c == '\r') {
            result += "\\r";
        } else if (c == '\t') {
            result += "\\t";
        } else if (byte < 0x20 || byte == 0x7f) {
            result += "\\u00";
            result += k_hex[byte >> 4];
            result += k_hex[byte & 0xf];
        } else {
            result += c;
        }
    }
    return result;
}

// The value of app.exec_mode as the report names it.
std::string describeMode(const ConfigValue& mode) {
    using Kind = ConfigValue::Kind;
    switch (mode.kind) {
    case Kind::Text:
        return "\"" + oneLine(mode.text) + "\"";
    case Kind::Bool:
        return mode.boolean ? "true" : "false";
    case Kind::Number:
        return "a number";
    case Kind::List:
        return "a list";
    case Kind::Object:
        return "an object";
    // Null leaves the switch and shares the final return, which also serves a kind outside the
    // list.
    case Kind::Null:
        break;
    }
    return "not set";
}

// One configuration entry with what was learnt about it. A refused entry keeps its place in the
// list, with a null schedule and its error in record.ErrMsg, so the table can show it among the
// others.
struct Checked {
    CrontabTaskList record;
    RunControls controls;
    std::unique_ptr<const Schedule> schedule; // set exactly when the entry is accepted
};

// Every entry parsed as the Scheduler parses it, numbered in configuration order as a Scheduler
// that accepted them one after another would number them.
std::vector<Checked> checkEntries(const std::vector<CrontabCmdList>& entries,
                                  const ExpressionParser& parser, const RunSettings& run,
                                  bool clustered) {
    std::vector<Checked> checked;
    // Numbers go up only for accepted entries: if the second of three is refused, the first gets 1
    // and the third gets 2. The refused record keeps its default Id.
    TaskId lastId = 0;
    for (const CrontabCmdList& entry : entries) {
        Checked item;
        item.record.Cmd = entry.Cmd;
        item.record.Crontab = entry.Crontab;
        // Refused as registration refuses it: before the expression, using no number.
        const Expected<RunControls> controls = readRunControls(entry, run);
        if (!controls) {
            item.record.ErrMsg = controls.error();
            checked.push_back(std::move(item));
            continue;
        }
        item.controls = *controls;
        // With a cluster in use, the expression goes through parseForCluster, so an entry may be
        // refused here that the plain parser would accept.
        Expected<std::unique_ptr<const Schedule>> parsed =
            clustered ? parseForCluster(parser, entry.Crontab) : parser.parse(entry.Crontab);
        if (parsed) {
            item.record.Id = ++lastId;
            item.schedule = std::move(parsed.value());
        } else {
            item.record.ErrMsg = parsed.error();
        }
        checked.push_back(std::move(item));
    }
    return checked;
}

// The warnings of every entry, in configuration order, after a blank line; false when there are
// any.
bool addWarnings(BufferedOutput& report, const std::vector<CrontabCmdList>& entries,
                 ExpressionParser::Form form) {
    std::string lines;
    // Warnings give the position in the configuration, counted from 1 and including refused
    // entries. It can differ from the task number in the table: after one refusal, entry 3 may be
    // task 2.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        for (const std::string& warning : expressionWarnings(entries[i].Crontab, form)) {
            lines += "warning: entry " + std::to_string(i + 1) + " (" +
                     oneLine(entries[i].Crontab) + "): " + oneLine(warning) + "\n";
        }
    }
    // No blank line is added when there is nothing to warn about.
    if (lines.empty()) {
        return true;
    }
    report.add("\n" + lines);
    return false;
}

// The exec_mode line; false when vantrel would stop at the first activation.
bool addInterpreter(BufferedOutput& report, const RunSettings& settings) {
    std::string line = "exec_mode: " + describeMode(settings.execModeValue);
    // Three cases are held here: an error for an exec_mode that cannot be used, an empty optional
    // when no interpreter is named, and the named interpreter. The error has to be handled before
    // the optional is looked at.
    const Expected<std::optional<Interpreter>>& named = settings.interpreter;
    if (!named) {
        report.add(line + ": " + named.error().message() + "\n");
        return false;
    }
    const std::string_view program = named->value_or(k_cmdInterpreter).program;
    // Not named: the line says which interpreter vantrel takes.
    if (!named->has_value()) {
        line += " (" + std::string(program) + ")";
    }
    // The program is looked up in the search environment of this process, so the result holds for
    // a vantrel started with the same environment.
    const std::optional<std::string> path = findProgram(program, currentSearchEnvironment());
    if (!path) {
        report.add(line + ": " + notFoundText(program, searchPathName()) + "\n");
        return false;
    }
    report.add(line + " -> " + *path + "\n");
    return true;
}

} // namespace

std::string_view configCommandUsage() {
    return k_usage;
}

std::string_view configCommandDescription() {
    return k_description;
}

int runConfigCommand(std::span<const std::string_view> arguments, const Zone& local) {
    ActivationOptions options;
    bool notifyTest = false;
    // Usage problems are answered before the configuration is touched, so they give 2 whatever
    // state the file is in.
    if (const auto problem = readOptions(arguments, options, notifyTest)) {
        return usageError(*problem);
    }
    const Expected<Instant> start = activationStart(options, local);
    if (!start) {
        return usageError(start.error().message());
    }
    // One starting instant serves all tasks, so their activation lists can be compared.
    const Instant from = *start;

    Expected<ConfigFile> file = loadConfigFile(searchDirectory(local));
    if (!file) {
        writeStderr(file.error().message() + "\n");
        return 2;
    }
    // The store takes over the tree, and both the settings and the task entries are read from it.
    // It must be filled before either call.
    ConfigStore store;
    store.setTree(std::move(file->tree));

    const AppSettings settings = readAppSettings(store);
    const ExpressionParser parser(settings.expressionForm);
    // False both when app.cluster is absent and when its settings are wrong. In the second case
    // the entries are parsed as without a cluster, and addClusterReport still adds the error and
    // makes the result 1.
    const bool clustered = settings.cluster && settings.cluster->has_value();
    // vantrel reads the entries without a zone prefix in app.cluster.time_zone when it is set.
    const Zone& entryZone = clustered && (*settings.cluster)->timeZone != nullptr
                                ? *(*settings.cluster)->timeZone
                                : local;
    const std::vector<CrontabCmdList> entries = store.loadTaskEntries();
    const std::vector<Checked> checked = checkEntries(entries, parser, settings.run, clustered);
    bool allWell = true;
    // Widths as vantrel measures them, so that the table is the one it prints.
    TaskTable table(readEastAsianMode());
    for (const Checked& item : checked) {
        table.appendRecord(item.record);
        // A null schedule marks a refused entry, whether its controls or its expression failed.
        allWell = allWell && item.schedule != nullptr;
    }

    BufferedOutput report;
    report.add(table.render() + "\n");
    // The call stands on the left of && so that it runs even when allWell is already false. The
    // other way round, the first problem would suppress the later parts of the report. The same
    // order is kept for the interpreter, notify and cluster parts below.
    allWell = addWarnings(report, entries, parser.form()) && allWell;
    for (const Checked& item : checked) {
        // Refused entries have no schedule to list; their error is in the table above.
        if (item.schedule) {
            report.add("\ntask " + std::to_string(item.record.Id) + ": " +
                       oneLine(item.record.Crontab) + "\n");
            // The controls are listed only where they say something: an entry with no name, no
            // timeout, overlap allowed, no run_once and no ping gets just its heading and its
            // activations.
            if (!item.controls.name.empty()) {
                report.add("  name: " + oneLine(item.controls.name) + "\n");
            }
            if (item.controls.timeoutNanos != 0) {
                report.add("  timeout: " + durationText(item.controls.timeoutNanos) + "\n");
            }
            if (!item.controls.overlap) {
                report.add("  overlap: false\n");
            }
            if (item.controls.missed == MissedRuns::RunOnce) {
                report.add("  missed: run_once within " +
                           durationText(item.controls.missedWithinNanos) + "\n");
            }
            if (!item.controls.ping.empty()) {
                report.add("  ping: " + shownUrl(item.controls.ping) + "\n");
            }
            // Times are shown in the zone that applies to entries without a zone prefix, which is
            // the cluster's zone if it names one. Each activation takes its own line, indented by
            // two spaces.
            addActivations(report, *item.schedule, from, options.count, entryZone, "  ", '\n');
        }
    }
    report.add("\n");
    allWell = addInterpreter(report, settings.run) && allWell;
    // The limit is reported only if the configuration gives one. A bad value prints its error and
    // makes the result 1.
    if (settings.run.maxOutputGiven) {
        const Expected<std::size_t>& bytes = settings.run.maxOutput;
        report.add(bytes ? "max_output: " + std::to_string(*bytes) + " bytes\n"
                         : bytes.error().message() + "\n");
        allWell = allWell && bytes.ok();
    }
    allWell = addNotifyReport(report, settings.notify, notifyTest) && allWell;
    // The machine's zone is passed here, not entryZone, because the cluster report chooses between
    // the two itself and says which one it took.
    allWell = addClusterReport(report, settings.cluster, local) && allWell;
    return allWell ? 0 : 1;
}
