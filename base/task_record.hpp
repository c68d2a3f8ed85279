// The two record types that travel between configuration, registration and the task table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/error.hpp"

// An optional member of a task entry as written: a text, a truth value, or another kind of value
// (number, list, object) shown in its JSON form.
struct EntryValue {
    enum class Kind { Text, Bool, Other };
    Kind kind = Kind::Other;
    std::string text; // the text itself; "true" or "false"; or the JSON form
};

// A task entry as configured: the command text, its schedule expression, and the run controls
// Timeout and Overlap when the entry sets them.
struct CrontabCmdList {
    std::string Cmd;
    std::string Crontab;
    std::optional<EntryValue> Timeout = std::nullopt;
    std::optional<EntryValue> Overlap = std::nullopt;
};

// TaskId given by the Scheduler; 0 means the expression was rejected.
using TaskId = std::int32_t;

// The outcome of registering one entry. Id is 0 exactly when ErrMsg is set.
struct CrontabTaskList {
    TaskId Id = 0;
    std::string Cmd;
    std::string Crontab;
    std::optional<Error> ErrMsg;
};
