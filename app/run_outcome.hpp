// How a run ended, as the job sees it at its end, and the observer told of each run's start and
// end. The notifier is one such observer; the outcomes are the run journal's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "logging/run_journal.hpp" // RunOutcome, the journal's outcomes

// What a run reports at its end.
struct RunReport {
    RunOutcome outcome = RunOutcome::Ok;
    std::optional<std::int64_t> exitCode;
    std::string outputTail; // the last bytes of the output kept, cut on a character boundary
};

// The most output a notice carries: the last 2 KiB.
inline constexpr std::size_t k_noticeTailBytes = 2048;

// The end of text, at most maxBytes, starting on a UTF-8 character boundary.
std::string_view utf8Tail(std::string_view text, std::size_t maxBytes);

inline constexpr std::int64_t k_neverStarted = -1;

class RunObserver {
  public:
    virtual ~RunObserver() = default;
    // A run of the task (its command text) starts; ping is the entry's health-check URL (empty:
    // none). The value is handed back to runEnded.
    virtual std::int64_t runStarted(const std::string& task, const std::string& ping) = 0;
    // The run that started at started ended (started is k_neverStarted for a run skipped before
    // its start); never blocks on anything slow.
    virtual void runEnded(const std::string& task, const std::string& ping, std::int64_t started,
                          const RunReport& report) = 0;
};
