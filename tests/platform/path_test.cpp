/*
 * Runs path joining, cleaning and relating over tables of texts, passing the style for joins
 * explicitly so that the Windows rows are checked on POSIX hosts too.
 */
#include "platform/path.hpp"

#include <gtest/gtest.h>

TEST(Path, JoinsInEitherStyle) {
    struct Case {
        const char* directory;
        const char* name;
        PathStyle style;
        const char* joined;
    };
    // In the Windows style a slash or a backslash already ends the directory, and nothing is added
    // after "C:", because C:\b would name the drive's root instead of its current directory. In
    // the POSIX style a backslash or a colon is an ordinary character.
    const Case cases[] = {
        {"", "config.json", PathStyle::Posix, "config.json"},
        {"/srv", "config.json", PathStyle::Posix, "/srv/config.json"},
        {"/srv/", "config.json", PathStyle::Posix, "/srv/config.json"},
        {"a\\", "b", PathStyle::Posix, "a\\/b"},
        {"C:", "b", PathStyle::Posix, "C:/b"},
        {"", "config.json", PathStyle::Windows, "config.json"},
        {"C:\\srv", "config.json", PathStyle::Windows, "C:\\srv\\config.json"},
        {"C:\\srv\\", "b", PathStyle::Windows, "C:\\srv\\b"},
        {"C:/srv/", "b", PathStyle::Windows, "C:/srv/b"},
        {"C:", "b", PathStyle::Windows, "C:b"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(joinPath(c.directory, c.name, c.style), c.joined) << c.directory << " " << c.name;
    }
    EXPECT_EQ(joinPath("d", "n"), joinPath("d", "n", hostPathStyle()));
}

TEST(Path, CleansLexically) {
    struct Case {
        const char* path;
        const char* cleaned;
    };
    // A ".." cannot climb above the root, but at the front of a relative path it has to stay.
    const Case cases[] = {{"./logs", "logs"},     {"logs/", "logs"},      {".", "."},  {"", "."},
                          {"/a//b/../c", "/a/c"}, {"../x/./y", "../x/y"}, {"/..", "/"}};
    for (const Case& c : cases) {
        EXPECT_EQ(cleanPath(c.path), c.cleaned) << c.path;
    }
}

TEST(Path, ExpressesAPathRelativeToADirectory) {
    struct Case {
        const char* path;
        const char* base;
        const char* relative;
    };
    // From /var/run/x to /var/log/a the shared part is /var: two steps up leave x and run, then
    // log/a follows.
    const Case cases[] = {
        {"./logs/vantrel-2021-03-04.log", "./logs", "vantrel-2021-03-04.log"},
        {"logs/a.log", ".", "logs/a.log"},
        {"logs/a.log", "links", "../logs/a.log"},
        {"/var/log/a", "/var/run/x", "../../log/a"},
        {"a/b", "a/b", "."},
        {"a", "a/b/c", "../.."},
        // No relative form: the cleaned path stays.
        {"/var/log/a", "logs", "/var/log/a"},
        {"logs/a", "/var", "logs/a"},
        {"./a//b", "../up", "a/b"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(relativeTo(c.path, c.base), c.relative) << c.path << " from " << c.base;
    }
}
