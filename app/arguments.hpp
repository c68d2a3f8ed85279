// vantrel's command line. It takes no arguments, but answers the usual requests for help and for
// its version, so that trying one never starts the scheduler and runs every job.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What to print instead of running, and the exit status.
struct ArgumentsAnswer {
    int status = 0;
    std::string out; // for standard output
    std::string err; // for standard error
};

// nullopt without arguments: the program runs. Else the help for /?, -h or --help and
// "vantrel VERSION" for --version (status 0), the first that is given; any other argument gives
// "vantrel takes no arguments: ARG" (status 2), the first such argument named.
std::optional<ArgumentsAnswer> answerArguments(const std::vector<std::string>& arguments,
                                               std::string_view version);
