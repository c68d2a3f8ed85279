/*
 * Checks that quoteArgument and buildCommandLine write command lines that split back into the same
 * arguments. Two independent splitters read the lines: referenceSplit runs on every platform,
 * while systemSplitCommandLines asks Windows and gives nullopt elsewhere, which turns the tests
 * built on it into skips. Fixed tables pin the exact quoting, including the different form for cmd
 * /c, and generatedArgumentLists feeds the same 3000 lists to both splitters. The last test
 * compares the two splitters with each other, since the reference one is all that other systems
 * have.
 */
#include "platform/command_line.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <random>

#ifdef _WIN32
#include "platform/win32/wide.hpp"
#include "platform/win32/windows_api.hpp"
#endif

namespace {

// The system's own split of each command line, to check the quoting against: CommandLineToArgvW,
// loaded on demand so that only the tests import shell32; nullopt where the system hands children
// an argument vector or a call fails.
#ifdef _WIN32

using SplitFunction = LPWSTR*(WINAPI*)(LPCWSTR, int*);

// Gives one argument vector per line, in the order of lines, so that callers can compare by index.
// A single failed split drops the whole batch instead of leaving a gap that would shift the
// results after it.
std::optional<std::vector<std::vector<std::string>>>
splitAll(SplitFunction split, const std::vector<std::string>& lines) {
    std::vector<std::vector<std::string>> results;
    for (const std::string& line : lines) {
        int count = 0;
        LPWSTR* parts = split(toWide(line).c_str(), &count);
        if (parts == nullptr) {
            return std::nullopt;
        }
        std::vector<std::string>& arguments = results.emplace_back();
        for (int i = 0; i < count; ++i) {
            arguments.push_back(fromWide(parts[i]));
        }
        // The pointers and the strings they lead to share one block, so a single LocalFree
        // releases them all, and the arguments must be copied out before it.
        LocalFree(parts);
    }
    return results;
}

std::optional<std::vector<std::vector<std::string>>>
systemSplitCommandLines(const std::vector<std::string>& lines) {
    HMODULE shell = LoadLibraryW(L"shell32.dll");
    if (shell == nullptr) {
        return std::nullopt;
    }
    const auto split = reinterpret_cast<SplitFunction>(
        reinterpret_cast<void*>(GetProcAddress(shell, "CommandLineToArgvW")));
    std::optional<std::vector<std::vector<std::string>>> results;
    if (split != nullptr) {
        results = splitAll(split, lines);
    }
    // split points into the library, so its last call has to come before this. The results are
    // std::string copies and outlive the library.
    FreeLibrary(shell);
    return results;
}
#else
std::optional<std::vector<std::vector<std::string>>>
systemSplitCommandLines(const std::vector<std::string>&) {
    return std::nullopt;
}
#endif

// Splits a command line by Microsoft's documented rules for CommandLineToArgvW: the program name
// runs to the first blank, or between double quotes without escapes; after it, blanks separate
// arguments, double quotes switch quoting, 2n backslashes before a double quote give n backslashes
// and a switch, 2n+1 give n backslashes and a literal double quote, other backslashes are literal.
std::vector<std::string> referenceSplit(std::string_view line) {
    std::vector<std::string> arguments;
    std::size_t i = 0;
    std::string name;
    // Backslashes have no special meaning in the program name, and a missing closing quote lets
    // the name run to the end of the line.
    if (i < line.size() && line[i] == '"') {
        ++i;
        while (i < line.size() && line[i] != '"') {
            name.push_back(line[i++]);
        }
        if (i < line.size()) {
            ++i;
        }
    } else {
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
            name.push_back(line[i++]);
        }
    }
    // Pushed even when empty, so the result has at least one element, for an empty line too.
    arguments.push_back(name);

    for (;;) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) {
            ++i;
        }
        // Checked after skipping blanks, so trailing blanks add no argument. An empty argument has
        // to be written as two double quotes, which the loop below consumes.
        if (i == line.size()) {
            return arguments;
        }
        std::string argument;
        bool quoted = false;
        while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
            if (line[i] == '\\') {
                std::size_t backslashes = 0;
                while (i < line.size() && line[i] == '\\') {
                    ++backslashes;
                    ++i;
                }
                if (i < line.size() && line[i] == '"') {
                    // With three backslashes before a double quote, 3 / 2 gives one backslash, and
                    // the odd one makes the quote literal and consumes it here. With two, one
                    // backslash is added and the quote stays for the next pass, where it switches
                    // quoting.
                    argument.append(backslashes / 2, '\\');
                    if (backslashes % 2 == 1) {
                        argument.push_back('"');
                        ++i;
                    }
                } else {
                    argument.append(backslashes, '\\');
                }
            } else if (line[i] == '"') {
                quoted = !quoted;
                ++i;
            } else {
                argument.push_back(line[i++]);
            }
        }
        arguments.push_back(argument);
    }
}

std::vector<std::vector<std::string>> generatedArgumentLists() {
    // Every character that matters to the split, plus ordinary and non-ASCII text.
    const std::string_view pieces[] = {
        "a", "Z", " ", "\t", "\\", "\"", "/", "&", "\xE4\xBB\xBB", "\\\\", "\\\""};
    // The fixed seed makes each call return the same lists within one build, so a failure repeats
    // and both round-trip tests see the same input. No piece contains the letter c, so no argument
    // can become /c, whose text is written without escapes and would not always split back.
    std::mt19937 random(20261218);
    std::uniform_int_distribution<std::size_t> piece(0, std::size(pieces) - 1);
    std::uniform_int_distribution<int> length(0, 12);
    std::uniform_int_distribution<int> count(1, 4);
    std::vector<std::vector<std::string>> lists;
    for (int n = 0; n < 3000; ++n) {
        std::vector<std::string> arguments{"cmd"};
        const int argumentCount = count(random);
        for (int a = 0; a < argumentCount; ++a) {
            std::string argument;
            const int pieceCount = length(random);
            for (int p = 0; p < pieceCount; ++p) {
                argument += pieces[piece(random)];
            }
            arguments.push_back(argument);
        }
        lists.push_back(arguments);
    }
    return lists;
}

} // namespace

TEST(CommandLine, QuotesOneArgument) {
    struct Case {
        std::string_view argument;
        std::string_view quoted;
    };
    const Case cases[] = {
        {"", "\"\""},
        {"/c", "/c"},
        {"C:\\dir\\", "C:\\dir\\"},
        {"echo hello", "\"echo hello\""},
        {"a\tb", "\"a\tb\""},
        {"type \"my file.txt\"", "\"type \\\"my file.txt\\\"\""},
        {"say\"hi\"", "say\\\"hi\\\""},
        {"dir C:\\a b\\", "\"dir C:\\a b\\\\\""},
        {"dir C:\\a b\\\\", "\"dir C:\\a b\\\\\\\\\""},
        {"x\\\"y z", "\"x\\\\\\\"y z\""},
        {"a\\b c", "\"a\\b c\""},
        {"end\\\"", "end\\\\\\\""},
        {" ", "\" \""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(quoteArgument(c.argument), c.quoted) << c.argument;
    }
}

TEST(CommandLine, JoinsArgumentsWithOneSpace) {
    EXPECT_EQ(buildCommandLine({"bash", "-c", "true"}), "bash -c true");
    EXPECT_EQ(buildCommandLine({"bash", "-c", "echo \"a b\\\""}),
              "bash -c \"echo \\\"a b\\\\\\\"\"");
    // With more than one argument after /c, each is quoted on its own by the ordinary rules; the
    // as-typed form below has exactly one.
    EXPECT_EQ(buildCommandLine({"cmd", "/c", "a", "b c"}), "cmd /c a \"b c\"");
}

// cmd takes the text after /c as typed: no backslash added or doubled.
TEST(CommandLine, GivesCmdTheTextAsTyped) {
    struct Case {
        std::string_view text;
        std::string_view line;
    };
    // A blank, a tab or a double quote in the text brings one outer pair of quotes, and the inner
    // quotes stay unescaped. The path with & has no blank, yet gets a second pair because it
    // already contains quotes.
    const Case cases[] = {
        {"echo hello", "cmd /c \"echo hello\""},
        {"", "cmd /c \"\""},
        {"dir", "cmd /c dir"},
        {"echo trail\\", "cmd /c \"echo trail\\\""},
        {"echo \"quoted\"", "cmd /c \"echo \"quoted\"\""},
        {"\"C:\\Program Files\\app\\tool.exe\" one \"two words\"",
         "cmd /c \"\"C:\\Program Files\\app\\tool.exe\" one \"two words\"\""},
        {"\"C:\\x\\a&b.exe\"", "cmd /c \"\"C:\\x\\a&b.exe\"\""},
        {"type\tC:\\a\\", "cmd /c \"type\tC:\\a\\\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(buildCommandLine({"cmd", "/c", std::string(c.text)}), c.line) << c.text;
    }
    // The program name and the switch are recognised in either case and written back as given.
    EXPECT_EQ(buildCommandLine({"CMD", "/C", "dir C:\\"}), "CMD /C \"dir C:\\\"");
}

TEST(CommandLine, ReferenceSplitGivesGeneratedArgumentsBack) {
    for (const std::vector<std::string>& arguments : generatedArgumentLists()) {
        const std::string line = buildCommandLine(arguments);
        // Stops at the first mismatch, so one broken quoting rule does not print thousands of
        // failures.
        ASSERT_EQ(referenceSplit(line), arguments) << line;
    }
}

// Under wine this is the real CommandLineToArgvW.
TEST(CommandLine, SystemSplitGivesGeneratedArgumentsBack) {
    const std::vector<std::vector<std::string>> lists = generatedArgumentLists();
    std::vector<std::string> lines;
    for (const std::vector<std::string>& arguments : lists) {
        lines.push_back(buildCommandLine(arguments));
    }
    const std::optional<std::vector<std::vector<std::string>>> split =
        systemSplitCommandLines(lines);
    if (!split) {
        GTEST_SKIP() << "this system hands children an argument vector";
    }
    // The loop indexes both vectors with i, so their sizes must match before it starts.
    ASSERT_EQ(split->size(), lists.size());
    for (std::size_t i = 0; i < lists.size(); ++i) {
        ASSERT_EQ((*split)[i], lists[i]) << lines[i];
    }
}

TEST(CommandLine, ReferenceSplitAgreesWithSystemSplitOnHandWrittenLines) {
    // The first line should give a\\\b, then c d, then e\f g, then h"i: backslashes count as
    // escapes just before a double quote. The last line leaves a quote open, so its argument a\"bc
    // runs to the end.
    const std::vector<std::string> lines = {
        "cmd a\\\\\\b \"c d\" e\\\\\"f g\" h\\\"i",
        "\"C:\\Program Files\\x.exe\" \"\" a",
        "cmd  \t a\\\\\\\"b\"c",
    };
    const std::optional<std::vector<std::vector<std::string>>> split =
        systemSplitCommandLines(lines);
    if (!split) {
        GTEST_SKIP() << "this system hands children an argument vector";
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ((*split)[i], referenceSplit(lines[i])) << lines[i];
    }
}
