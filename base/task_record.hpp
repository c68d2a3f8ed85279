// The two record types that travel between configuration, registration and the task table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/error.hpp"

// A task entry as configured: the command text and its schedule expression.
struct CrontabCmdList {
    std::string Cmd;
    std::string Crontab;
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
