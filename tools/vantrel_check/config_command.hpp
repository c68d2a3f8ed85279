// `vantrel-check` without a mode reads the configuration file as vantrel does and runs nothing.
// It reports what vantrel would do with it: the task table, the next activations of every
// accepted task, and the interpreter that app.exec_mode leads to.
#pragma once

#include <span>
#include <string_view>

class Zone;

// Runs the check with the given options in the working directory, showing times in local.
// Returns the exit status: 0 when all entries are accepted and the interpreter is found, else 1.
// Bad usage gives 2, and so does a file vantrel could not load, with vantrel's message on stderr.
int runConfigCommand(std::span<const std::string_view> arguments, const Zone& local);

// The usage line of the check.
std::string_view configCommandUsage();

// A few lines on what the check reports and its exit statuses.
std::string_view configCommandDescription();
