// What limits the runs of one entry (a time limit, no overlap) and all runs (the output kept), as
// read from the configuration, with the messages that refuse a value.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/error.hpp"
#include "base/task_record.hpp"
#include "config/config_value.hpp"

// The run controls of one entry; the defaults are the behaviour without them.
struct RunControls {
    std::int64_t timeoutNanos = 0; // 0: no time limit
    bool overlap = true;
};

// The controls an entry sets. Refuses a timeout that is not a duration text of at least one
// second (`invalid timeout "TEXT": ` and the duration reader's message, or "below the least time
// limit of 1s"), an overlap that is not true or false (`invalid overlap value: VALUE`), and a
// command text holding a NUL character, which would run only up to it.
Expected<RunControls> readRunControls(const CrontabCmdList& entry);

// The output a run keeps when app.max_output is not set: 256 MiB.
inline constexpr std::size_t k_defaultMaxOutput = std::size_t{256} << 20;

// The value of app.max_output (nullptr when absent): a text of a whole number and a unit, B, KiB,
// MiB, GiB or TiB (also KB, MB, GB, TB for the powers of 1000), such as "64MiB". Anything else is
// `invalid app.max_output VALUE: a size such as "64MiB" is expected`.
Expected<std::size_t> readMaxOutput(const ConfigValue* value);
