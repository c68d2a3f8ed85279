// What a command text must be for its interpreter to run it as it was written. It is not empty.
// For cmd it holds no control character and stays within cmd's length limit. In a configuration
// file a control character comes from a Windows path whose backslash made an escape: "dir
// C:\temp" holds a tab.
#pragma once

#include <cstddef>

#include "base/error.hpp"
#include "base/task_record.hpp"

// The most characters cmd reads of a command (UTF-16 code units, as cmd counts them).
inline constexpr std::size_t k_cmdCommandLimit = 8191;

// Refuses entry.Cmd when it is empty or white space only ("the command is empty"). When
// throughCmd, it also refuses one that holds a control character or is longer than
// k_cmdCommandLimit. A control character is named by the escape that wrote it and its place
// (entry.CmdControl), as in "\t at line 4 column 12 looks like a path: write C:\\temp".
Expected<void> checkCommandText(const CrontabCmdList& entry, bool throughCmd);
