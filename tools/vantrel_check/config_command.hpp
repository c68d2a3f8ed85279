// `vantrel-check` without a mode: reads the configuration file as vantrel does, registers nothing
// and runs nothing, and reports what vantrel would do with it: the task table, the next
// activations of every accepted task and the interpreter that app.exec_mode leads to.
#pragma once

#include <span>
#include <string_view>

class Zone;

// Runs the check with the given options in the working directory, showing times in local. Returns
// the exit status: 0 all entries accepted and the interpreter found, 1 otherwise, 2 bad usage or
// a configuration file that vantrel could not load (vantrel's own message on standard error).
int runConfigCommand(std::span<const std::string_view> arguments, const Zone& local);

// The usage line of the check.
std::string_view configCommandUsage();

// A few lines on what the check reports and its exit statuses.
std::string_view configCommandDescription();
