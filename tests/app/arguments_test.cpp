/*
 * Runs answerArguments on argument lists and compares the exit status and the texts for standard
 * output and standard error. Help and version give status 0, an unknown argument gives status 2
 * with a message naming it, and an empty list gives no answer. The version is passed in, so the
 * expected text stays fixed.
 */
#include "app/arguments.hpp"

#include <gtest/gtest.h>

TEST(Arguments, AnswersHelpAndVersionAndRefusesTheRest) {
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string_view out; // "help": the help text
        std::string_view err;
    };
    // When help and version are both given, the first one decides. Spelling is exact: "/?" is
    // known, but "-?" and "--HELP" are refused.
    const Case cases[] = {
        {{"/?"}, 0, "help", ""},
        {{"-h"}, 0, "help", ""},
        {{"--help"}, 0, "help", ""},
        {{"--version"}, 0, "vantrel 1.2.3\n", ""},
        {{"--version", "--help"}, 0, "vantrel 1.2.3\n", ""},
        {{"--help", "--version"}, 0, "help", ""},
        {{"run"}, 2, "", "vantrel takes no arguments: run\n"},
        {{"/h"}, 2, "", "vantrel takes no arguments: /h\n"},
        {{"-?"}, 2, "", "vantrel takes no arguments: -?\n"},
        {{"--HELP"}, 2, "", "vantrel takes no arguments: --HELP\n"},
        {{"config.json"}, 2, "", "vantrel takes no arguments: config.json\n"},
        {{""}, 2, "", "vantrel takes no arguments: \n"},
        // Nothing runs when any argument is unknown, whatever stands before it.
        {{"--help", "x"}, 2, "", "vantrel takes no arguments: x\n"},
        {{"--version", "-v"}, 2, "", "vantrel takes no arguments: -v\n"},
    };
    for (const Case& c : cases) {
        const std::optional<ArgumentsAnswer> answer = answerArguments(c.arguments, "1.2.3");
        // The labels use front(), which needs at least one argument; the empty list is therefore
        // checked after the loop.
        ASSERT_TRUE(answer.has_value()) << c.arguments.front();
        EXPECT_EQ(answer->status, c.status) << c.arguments.front();
        // The marker stands for the long help text, of which just the opening is compared.
        if (c.out == "help") {
            EXPECT_TRUE(answer->out.starts_with("vantrel: runs the commands of config.json"));
        } else {
            EXPECT_EQ(answer->out, c.out) << c.arguments.front();
        }
        EXPECT_EQ(answer->err, c.err) << c.arguments.front();
    }
    // No arguments at all differs from one empty argument, which the table expects to be refused.
    EXPECT_FALSE(answerArguments({}, "1.2.3").has_value());
}

// The help says what a user needs to start and find things: where the configuration and the logs
// are, how vantrel stops, and the checking tool.
TEST(Arguments, HelpNamesTheConfigurationTheStopTheLogsAndTheCheck) {
    const std::string help = answerArguments({"--help"}, "1.2.3")->out;
    for (const std::string_view part :
         {"config.json", "working directory", "until a", "line is entered",
          "vantrel-YYYY-MM-DD.log", "vantrel-check", "当前目录的 config.json"}) {
        EXPECT_NE(help.find(part), std::string::npos) << part;
    }
}
