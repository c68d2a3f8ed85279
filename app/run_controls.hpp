// What limits the runs of one entry (a time limit, no overlap), as read from its entry, with the
// messages that refuse a value. The output all runs keep is a setting (see RunSettings).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/app_settings.hpp"
#include "base/error.hpp"
#include "base/task_record.hpp"

// What an entry does about activations that passed while vantrel was not running them.
enum class MissedRuns { Skip, RunOnce };

inline constexpr std::int64_t k_defaultMissedWithin = 24LL * 3600 * 1'000'000'000;

// The run controls of one entry; the defaults are the behaviour without them.
struct RunControls {
    std::int64_t timeoutNanos = 0; // 0: no time limit
    bool overlap = true;
    std::string name = {}; // empty: the entry has none
    MissedRuns missed = MissedRuns::Skip;
    std::int64_t missedWithinNanos = k_defaultMissedWithin;
    std::string ping = {}; // a health-check URL; empty: none
};

// Longest name of an entry, in code points.
inline constexpr std::size_t k_nameLimit = 100;

// The controls an entry sets, its runs going as run says. Refuses a command text holding a NUL
// character, which would run only up to it, one that checkCommandText refuses for the interpreter
// (not looked at in an entry without expression, which the parser refuses), a timeout that is
// not a duration text of at least one second (`invalid timeout "TEXT": ` and the duration
// reader's message, or "below the least time limit of 1s"), an overlap that is not true or
// false (`invalid overlap value: VALUE`), and a ping that is not an http:// or https:// URL
// (`invalid ping VALUE: ...`). A name must be a text of 1 to 100 code points that no earlier
// entry has; missed "skip" or "run_once"; missed_within a positive duration text.
Expected<RunControls> readRunControls(const CrontabCmdList& entry, const RunSettings& run);

// The text of a missed setting: "skip" or "run_once".
std::string_view missedText(MissedRuns missed);
