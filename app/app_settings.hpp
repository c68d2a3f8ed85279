// The settings under "app" besides the task list, read and checked once after the configuration
// is loaded, by vantrel and vantrel-check alike. A setting whose refusal is reported later than at
// start holds the refusal in place of its value, for the moment that reports it.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "app/cluster_settings.hpp"
#include "app/notify_settings.hpp"
#include "base/error.hpp"
#include "config/config_store.hpp"
#include "config/config_value.hpp"
#include "schedule/expression_parser.hpp"

// An interpreter: the program to find and the flag that precedes the command text.
struct Interpreter {
    std::string_view program;
    std::string_view flag;
};

// The interpreter execCmd runs, which app.exec_mode "cmd" names too.
inline constexpr Interpreter k_cmdInterpreter{"cmd", "/c"};

// The output a run keeps when app.max_output is not set.
inline constexpr std::size_t k_defaultMaxOutput = std::size_t{256} << 20;

// The refusal of an app.exec_mode that names no interpreter.
inline constexpr std::string_view k_unsupportedModeMessage = "只支持定义 bash 或 cmd 命令执行！";

// What every run of every entry reads.
struct RunSettings {
    // app.exec_mode as written, Null when absent; vantrel-check shows it.
    ConfigValue execModeValue;
    // The interpreter app.exec_mode names, compared byte for byte: "cmd" and "bash" name
    // themselves. Absent or "" give nullopt, which leaves the run to execCmd. Any other value is
    // refused with k_unsupportedModeMessage: a fatal stop at the first activation.
    Expected<std::optional<Interpreter>> interpreter = std::optional<Interpreter>();
    // app.max_output: a text of a whole number and a unit, such as "64MiB". The units are B, KiB,
    // MiB, GiB and TiB, and KB, MB, GB and TB for the powers of 1000. Anything else is refused with
    // a message that shows the value: a fatal stop at the first activation.
    Expected<std::size_t> maxOutput = k_defaultMaxOutput;
    bool maxOutputGiven = false;
};

struct AppSettings {
    // app.model: the six-field form only for a text that is exactly "s", else the five-field form.
    ExpressionParser::Form expressionForm = ExpressionParser::Form::FiveField;
    RunSettings run;
    // app.cluster (see readClusterSettings): nullopt for one machine. vantrel stops at start on a
    // refusal; vantrel-check reports it.
    Expected<std::optional<ClusterSettings>> cluster = std::optional<ClusterSettings>();
    // app.notify (see readNotifySettings): empty without it. vantrel stops at start on a
    // refusal; vantrel-check reports it.
    Expected<std::vector<NotifyTarget>> notify = std::vector<NotifyTarget>();
};

// Whether the runs go through cmd: app.exec_mode absent, "" or "cmd". False for a refused mode,
// with which no run starts.
bool runsThroughCmd(const RunSettings& run);

// Reads every setting from store. Never fails as a whole: each refusal stays with its setting.
AppSettings readAppSettings(const ConfigStore& store);
