/*
 * Checks, each step on its own, how a bare program name becomes a file to start: the search path
 * is split into directories, the extension list is read, both are combined into candidates in
 * order, and the first one a predicate accepts wins.
 */
#include "platform/program_search.hpp"

#include <gtest/gtest.h>

using Strings = std::vector<std::string>;

TEST(ProgramSearch, SplitsSearchPaths) {
    struct Case {
        std::string_view path;
        PathStyle style;
        Strings directories;
    };
    // Windows quotes protect a semicolon and are then removed, while in the POSIX style quotes and
    // semicolons stay as part of the name. Empty entries are dropped in both.
    const Case cases[] = {
        {"C:\\a;C:\\b", PathStyle::Windows, {"C:\\a", "C:\\b"}},
        {";C:\\a;;C:\\b;", PathStyle::Windows, {"C:\\a", "C:\\b"}},
        {"\"C:\\x;y\";C:\\z", PathStyle::Windows, {"C:\\x;y", "C:\\z"}},
        {"C:\\Program \"Files\"\\q", PathStyle::Windows, {"C:\\Program Files\\q"}},
        {"\"\";C:\\a", PathStyle::Windows, {"C:\\a"}},
        {"", PathStyle::Windows, {}},
        {"/usr/bin:/bin", PathStyle::Posix, {"/usr/bin", "/bin"}},
        {":/usr/bin::/bin:", PathStyle::Posix, {"/usr/bin", "/bin"}},
        {"/a;b:\"c\"", PathStyle::Posix, {"/a;b", "\"c\""}},
        {"", PathStyle::Posix, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(searchDirectories(c.path, c.style), c.directories) << c.path;
    }
}

TEST(ProgramSearch, ReadsExecutableExtensions) {
    struct Case {
        std::optional<std::string> pathext;
        Strings extensions;
    };
    const Strings defaults{".com", ".exe", ".bat", ".cmd"};
    // Unset and empty both mean the defaults, but ";" is a set list without entries and gives
    // none.
    const Case cases[] = {
        {std::nullopt, defaults},         {"", defaults}, {".EXE;.Bat", {".exe", ".bat"}},
        {"exe;;.CMD;", {".exe", ".cmd"}}, {";", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(executableExtensions(c.pathext), c.extensions) << c.pathext.value_or("(unset)");
    }
}

TEST(ProgramSearch, BuildsCandidatesInOrder) {
    // The directory is the outer order: both extensions are tried in one directory before the
    // next.
    EXPECT_EQ(programCandidates("cmd", {"C:\\w", "D:\\x\\", "E:/y/"}, {".com", ".exe"},
                                PathStyle::Windows),
              (Strings{"C:\\w\\cmd.com", "C:\\w\\cmd.exe", "D:\\x\\cmd.com", "D:\\x\\cmd.exe",
                       "E:/y/cmd.com", "E:/y/cmd.exe"}));
    // The POSIX style ignores the extension list.
    EXPECT_EQ(programCandidates("bash", {"/usr/bin", "/bin/"}, {".exe"}, PathStyle::Posix),
              (Strings{"/usr/bin/bash", "/bin/bash"}));
}

TEST(ProgramSearch, TakesTheFirstCandidateThatCounts) {
    const Strings candidates{"a", "b", "c"};
    // "c" would pass too, so the order decides.
    EXPECT_EQ(firstCandidate(candidates, [](const std::string& name) { return name != "a"; }), "b");
    EXPECT_EQ(firstCandidate(candidates, [](const std::string&) { return false; }), std::nullopt);
}
