// `vantrel-check status`: what the run journal of the working directory says about each
// configured entry, as a table or as JSON.
#pragma once

#include <span>
#include <string_view>

class Zone;

// Runs the subcommand with the arguments after "status", showing times in local. Returns the exit
// status: 0 no entry's last run failed, 1 one did, 2 bad usage or no configuration.
int runStatusCommand(std::span<const std::string_view> arguments, const Zone& local);

// One line of usage text for the subcommand.
std::string_view statusCommandUsage();
