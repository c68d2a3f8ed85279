// What a command text must be for its interpreter to run it as it was written: not empty, and for
// cmd free of control characters (in a configuration file they come from a Windows path whose
// backslash made an escape: "dir C:\temp" holds a tab) and within cmd's length limit.
#pragma once

#include <cstddef>

#include "base/error.hpp"
#include "base/task_record.hpp"

// The most characters cmd reads of a command (UTF-16 code units, as cmd counts them).
inline constexpr std::size_t k_cmdCommandLimit = 8191;

// Refuses entry.Cmd when it is empty or white space only ("the command is empty"), and, when
// throughCmd, when it holds a control character or is longer than k_cmdCommandLimit. A control
// character is named by the escape that wrote it and its place (entry.CmdControl), such as
// "\t at line 4 column 12 looks like a path: write C:\\temp".
Expected<void> checkCommandText(const CrontabCmdList& entry, bool throughCmd);
