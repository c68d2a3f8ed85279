// The two record types that travel between configuration, registration and the task table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "base/error.hpp"
#include "base/text_place.hpp"

// An optional member of a task entry as written: a text, a truth value, or another kind of value
// (number, list, object) shown in its JSON form.
struct EntryValue {
    enum class Kind { Text, Bool, Other };
    Kind kind = Kind::Other;
    std::string text; // the text itself; "true" or "false"; or the JSON form
};

// A task entry as configured: the command text, its schedule expression, the name, run controls
// and health-check URL (Ping) when the entry sets them, and where the file put a control
// character into the command text through an escape.
struct CrontabCmdList {
    std::string Cmd;
    std::string Crontab;
    std::optional<EntryValue> Timeout = std::nullopt;
    std::optional<EntryValue> Overlap = std::nullopt;
    ControlEscape CmdControl = {};
    std::optional<EntryValue> Name = std::nullopt;
    std::optional<EntryValue> Missed = std::nullopt;
    std::optional<EntryValue> MissedWithin = std::nullopt;
    // An earlier entry of the list has the same name text; set by whoever reads the list.
    bool NameTaken = false;
    std::optional<EntryValue> Ping = std::nullopt;
    // The list item's position, from 1, when it is not an object; 0 for an object.
    std::size_t NotObjectAt = 0;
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
