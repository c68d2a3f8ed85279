// What limits the runs of one entry (a time limit, no overlap), as read from its entry, with the
// messages that refuse a value. The output all runs keep is a setting (see RunSettings).
#pragma once

#include <cstdint>

#include "app/app_settings.hpp"
#include "base/error.hpp"
#include "base/task_record.hpp"

// The run controls of one entry; the defaults are the behaviour without them.
struct RunControls {
    std::int64_t timeoutNanos = 0; // 0: no time limit
    bool overlap = true;
};

// The controls an entry sets, its runs going as run says. Refuses a command text holding a NUL
// character, which would run only up to it, one that checkCommandText refuses for the interpreter
// (not looked at in an entry without expression, which the parser refuses), a timeout that is
// not a duration text of at least one second (`invalid timeout "TEXT": ` and the duration
// reader's message, or "below the least time limit of 1s"), and an overlap that is not true or
// false (`invalid overlap value: VALUE`).
Expected<RunControls> readRunControls(const CrontabCmdList& entry, const RunSettings& run);
