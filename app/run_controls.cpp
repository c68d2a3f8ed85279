#include "app/run_controls.hpp"

#include <string>
#include <string_view>

#include "app/command_check.hpp"
#include "schedule/duration_reader.hpp"

namespace {

constexpr std::int64_t k_leastTimeout = 1'000'000'000;

std::string quoted(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

// An entry value as a message shows it: texts quoted, other values in their JSON form.
std::string shown(const EntryValue& value) {
    return value.kind == EntryValue::Kind::Text ? quoted(value.text) : value.text;
}

Expected<std::int64_t> readTimeout(const EntryValue& value) {
    const std::string prefix = "invalid timeout " + quoted(value.text) + ": ";
    const Expected<std::int64_t> nanos = readDuration(value.text);
    if (!nanos) {
        return Error(prefix + nanos.error().message());
    }
    // Anything else is read as the duration text it would be, so the message says what is wrong.
    if (value.kind != EntryValue::Kind::Text) {
        return Error(prefix + "a duration text such as \"90s\" is expected");
    }
    if (*nanos < k_leastTimeout) {
        return Error(prefix + "below the least time limit of 1s");
    }
    return *nanos;
}

} // namespace

Expected<RunControls> readRunControls(const CrontabCmdList& entry, const RunSettings& run) {
    RunControls controls;
    if (entry.Cmd.find('\0') != std::string::npos) {
        return Error("command text holds a NUL character (\\u0000)");
    }
    // An item that is not an object has neither: it keeps the parser's "empty spec string".
    if (!entry.Crontab.empty()) {
        if (Expected<void> command = checkCommandText(entry, runsThroughCmd(run)); !command) {
            return command.error();
        }
    }
    if (entry.Timeout) {
        const Expected<std::int64_t> timeout = readTimeout(*entry.Timeout);
        if (!timeout) {
            return timeout.error();
        }
        controls.timeoutNanos = *timeout;
    }
    if (entry.Overlap) {
        if (entry.Overlap->kind != EntryValue::Kind::Bool) {
            return Error("invalid overlap value: " + shown(*entry.Overlap));
        }
        controls.overlap = entry.Overlap->text == "true";
    }
    return controls;
}
