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

// nullopt without arguments: the program runs. Else the first request given is answered with
// status 0: the help for /?, -h or --help, "vantrel VERSION" for --version. Any other argument
// gives "vantrel takes no arguments: ARG" (status 2), naming the first such argument.
std::optional<ArgumentsAnswer> answerArguments(const std::vector<std::string>& arguments,
                                               std::string_view version);
