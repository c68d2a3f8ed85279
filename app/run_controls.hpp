// What limits the runs of one entry (a time limit, no overlap), read from the entry, and the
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

// The controls an entry sets, its runs going as run says. An entry whose list item is not an
// object is refused (`task entry N is not an object`, N its position from 1). A timeout must be a
// duration text of at least one second, an overlap true or false, a ping an http:// or https://
// URL; the refusal shows the value. A command text is refused when it holds a NUL character, as it
// would run only up to it. So is one that checkCommandText refuses for the interpreter; an entry
// without expression is not looked at, as the parser refuses it. A name must be a text of 1 to
// k_nameLimit code points that no earlier entry has. missed must be "skip" or "run_once",
// missed_within a positive duration text.
Expected<RunControls> readRunControls(const CrontabCmdList& entry, const RunSettings& run);

// The text of a missed setting: "skip" or "run_once".
std::string_view missedText(MissedRuns missed);
