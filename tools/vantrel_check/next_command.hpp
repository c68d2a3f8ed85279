// `vantrel-check next`: prints the activation times of a schedule expression.
#pragma once

#include <span>
#include <string_view>

class Zone;

// Runs the subcommand with the arguments after "next", showing times in local. Returns the exit
// status: 0 done, 1 the expression was rejected (its message on standard error), 2 bad usage.
int runNextCommand(std::span<const std::string_view> arguments, const Zone& local);

// One line of usage text for the subcommand.
std::string_view nextCommandUsage();
