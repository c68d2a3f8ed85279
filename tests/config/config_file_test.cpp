/*
 * Runs the search for a configuration file and its loading against real directories. Tests lay out
 * files in a temporary directory, let findConfigFile pick a candidate and loadConfigFile read and
 * parse it, then look into the tree directly or through a ConfigStore. Others give text straight
 * to parseConfigText, or check the warning printed when the working directory is unknown. Two
 * tests change the working directory, which the whole process shares, so they must put it back
 * before they can return.
 */
#include "config/config_file.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/config_store.hpp"
#include "platform/file.hpp"
#include "platform/path.hpp"
#include "tests/config/render_value.hpp"
#include "tests/support/fake_zone.hpp"
#include "tests/support/temp_directory.hpp"
#include "time/civil_time.hpp"
#include "time/zone.hpp"

namespace fs = std::filesystem;

namespace {

// What loadConfigFile makes of a directory: a tree, no usable candidate, or a candidate that was
// chosen but could not be read or parsed.
enum class Outcome { Loaded, NoFile, ReadError };

} // namespace

TEST(ConfigFile, FindsAndReadsTheFirstUsableCandidate) {
    struct Item {
        std::string_view name;
        std::optional<std::string_view> content; // none: a directory of that name
    };
    struct Case {
        std::string_view what;
        std::vector<Item> items;
        Outcome outcome;
        std::string_view found; // the candidate chosen, when one is
        std::string_view model; // app.model of the loaded tree
    };
    const std::string_view valid = R"({"app":{"model":"s"}})";
    const Case cases[] = {
        {"nothing", {}, Outcome::NoFile, "", ""},
        {"yaml only",
         {{"config.yaml", "app:\n  model: s\n"}},
         Outcome::ReadError,
         "config.yaml",
         ""},
        {"json beats toml",
         {{"config.toml", "[app]\nmodel = \"x\"\n"}, {"config.json", valid}},
         Outcome::Loaded,
         "config.json",
         R"("s")"},
        {"directory passed over",
         {{"config.json", std::nullopt}, {"config", valid}},
         Outcome::Loaded,
         "config",
         R"("s")"},
        {"only directories",
         {{"config.json", std::nullopt}, {"config.ini", std::nullopt}, {"config", std::nullopt}},
         Outcome::NoFile,
         "",
         ""},
        {"null file", {{"config.json", "null"}}, Outcome::Loaded, "config.json", "absent"},
        {"null with white space",
         {{"config.json", " null\r\n"}},
         Outcome::Loaded,
         "config.json",
         "absent"},
        {"byte-order mark",
         {{"config.json", "\xEF\xBB\xBF{\"app\":{\"model\":\"s\"}}"}},
         Outcome::ReadError,
         "config.json",
         ""},
        {"empty file", {{"config.json", ""}}, Outcome::ReadError, "config.json", ""},
        {"top-level list",
         {{"config.json", "[{\"app\":1}]"}},
         Outcome::ReadError,
         "config.json",
         ""},
        {"top-level text", {{"config.json", "\"s\""}}, Outcome::ReadError, "config.json", ""},
        {"text after the object",
         {{"config.json", "{}\n{}"}},
         Outcome::ReadError,
         "config.json",
         ""},
        {"syntax error", {{"config.json", "{\"app\":}"}}, Outcome::ReadError, "config.json", ""},
        {"a broken first file is not skipped",
         {{"config.json", "{"}, {"config.toml", valid}},
         Outcome::ReadError,
         "config.json",
         ""},
        {"JSON under another name",
         {{"config.ini", valid}},
         Outcome::Loaded,
         "config.ini",
         R"("s")"},
        {"folded names",
         {{"config.json", R"({"App":{"Model":"s"}})"}},
         Outcome::Loaded,
         "config.json",
         R"("s")"},
        {"dotted name",
         {{"config.json", R"({"APP.MODEL":"s"})"}},
         Outcome::Loaded,
         "config.json",
         R"("s")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what));
        // A new directory for each row, so no file of an earlier row can be picked.
        const TempDirectory dir;
        for (const Item& item : c.items) {
            if (item.content) {
                dir.writeFile(item.name, *item.content);
            } else {
                dir.makeDirectory(item.name);
            }
        }
        const Expected<std::string> found = findConfigFile(dir.text());
        // A file whose content is bad is still found: the ReadError rows name their candidate
        // here, and only the load below fails.
        if (c.found.empty()) {
            ASSERT_FALSE(found.ok());
            EXPECT_EQ(found.error().message(), k_noConfigFileMessage);
            EXPECT_TRUE(found.error().isNotFound());
        } else {
            ASSERT_TRUE(found.ok());
            EXPECT_EQ(*found, joinPath(dir.text(), c.found));
        }
        Expected<ConfigFile> loaded = loadConfigFile(dir.text());
        switch (c.outcome) {
        case Outcome::NoFile:
            ASSERT_FALSE(loaded.ok());
            EXPECT_EQ(loaded.error().message(), k_noConfigFileMessage);
            EXPECT_TRUE(loaded.error().isNotFound());
            break;
        case Outcome::ReadError:
            // The fixed message, then the file and its reason.
            ASSERT_FALSE(loaded.ok());
            // Only the start is compared, as the reason after the path differs from row to row.
            EXPECT_TRUE(loaded.error().message().starts_with(std::string(k_readConfigErrorMessage) +
                                                             "\n" + joinPath(dir.text(), c.found) +
                                                             ": "));
            // Tells a file that is there but bad from no file at all, which the search reports as
            // not found.
            EXPECT_FALSE(loaded.error().isNotFound());
            break;
        case Outcome::Loaded: {
            ASSERT_TRUE(loaded.ok());
            EXPECT_EQ(loaded->path, joinPath(dir.text(), c.found));
            ConfigStore store;
            store.setTree(std::move(loaded->tree));
            const ConfigValue* model = store.lookup("app.model");
            // The value is rendered as JSON, so the text s comes back with its quotes; "absent"
            // covers a null file, which loads but has no app.model.
            EXPECT_EQ(model == nullptr ? "absent" : renderValue(*model), c.model);
            EXPECT_EQ(store.lookup("app.exec_mode"), nullptr);
            EXPECT_TRUE(store.loadTaskEntries().empty());
            break;
        }
        }
    }
}

// What an editor's "save as" gets wrong is named, with the place of the first byte that is not
// UTF-8, before the reader sees it.
TEST(ConfigFile, NamesTheEncodingOfAFileThatIsNotUtf8) {
    struct Case {
        std::string_view text;
        std::string_view reason; // empty: read
    };
    const Case cases[] = {
        {"{\"app\": {\"crontab_cmd\": [{\"cmd\": \"echo \xE4\xBD\xA0\xE5\xA5\xBD\"}]}}", ""},
        {"\xEF\xBB\xBF{}", "byte-order mark at the start; save the file as UTF-8 without BOM"},
        {std::string_view("\xFF\xFE{\0}\0", 6), "the file is UTF-16; save it as UTF-8"},
        {std::string_view("{\0}\0", 4), "the file is UTF-16; save it as UTF-8"},
        // 你好 saved in GBK on the third line, after two Chinese characters in UTF-8.
        {"{\n  \"app\": {\n    \"crontab_cmd\": [{\"cmd\": \"\xE4\xBD\xA0\xE5\xA5\xBD "
         "\xC4\xE3\xBA\xC3\"}]}}",
         "the file is not UTF-8 (line 3 column 33); save it as UTF-8"},
        // Outside a string too, and a sequence that the end cuts off.
        {"{\"a\": 1}\xA1", "the file is not UTF-8 (line 1 column 9); save it as UTF-8"},
        {"{\"a\": \"\xE4\xBD", "the file is not UTF-8 (line 1 column 8); save it as UTF-8"},
    };
    for (const Case& c : cases) {
        const Expected<ConfigValue> tree = parseConfigText(c.text);
        // A text that is read gives an empty string here, to match the empty reason of its row.
        EXPECT_EQ(tree ? std::string() : tree.error().message(), c.reason) << c.text;
    }
}

TEST(ConfigFile, TriesTheCandidatesInOrder) {
    ASSERT_EQ(k_configCandidates.front(), "config.json");
    ASSERT_EQ(k_configCandidates.back(), "config");
    for (std::size_t first = 0; first < k_configCandidates.size(); ++first) {
        const TempDirectory dir;
        // Writes this candidate and all later ones, each holding its own index. With first at 2,
        // candidates 0 and 1 are missing and the tree must be {"n":2}, which shows both the order
        // and that the content came from the file named in the path.
        for (std::size_t i = first; i < k_configCandidates.size(); ++i) {
            dir.writeFile(k_configCandidates[i], "{\"n\":" + std::to_string(i) + "}");
        }
        Expected<ConfigFile> loaded = loadConfigFile(dir.text());
        ASSERT_TRUE(loaded.ok()) << first;
        EXPECT_EQ(loaded->path, joinPath(dir.text(), k_configCandidates[first]));
        EXPECT_EQ(renderValue(loaded->tree), "{\"n\":" + std::to_string(first) + "}");
    }
}

TEST(ConfigFile, BareNamesAndInitConfigUseTheWorkingDirectory) {
    const TempDirectory dir;
    dir.writeFile("config.json",
                  R"({"App":{"Model":"s","crontab_cmd":[{"cmd":"a","crontab":"b"}]}})");
    const fs::path saved = fs::current_path();
    fs::current_path(dir.path());
    // An empty directory gives the bare file name, with no separator in front, which resolves
    // against the working directory.
    const Expected<std::string> bare = findConfigFile("");
    const ConfigStore store = initConfig(*utcZone());
    // Goes back before the first assertion, since a failed ASSERT leaves the test at once and
    // later tests would run in the temporary directory.
    fs::current_path(saved);

    ASSERT_TRUE(bare.ok());
    EXPECT_EQ(*bare, "config.json");
    // The file spells the keys App and Model; the lookup finds them in lowercase.
    const ConfigValue* model = store.lookup("app.model");
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->text, "s");
    ASSERT_EQ(store.loadTaskEntries().size(), 1u);
}

TEST(ConfigFile, AbsolutePathWarningHasTwoStampedLines) {
    struct Case {
        std::int32_t offset;
        std::string_view expected;
    };
    // The moment is in UTC and the zone moves it: 07:08:09 plus 17 hours is 00:08:09 on the 6th,
    // minus 8 hours 23:08:09 on the 4th, so the date has to follow the offset too.
    const std::int64_t at = secondsFromCivil(2026, 3, 5, 7, 8, 9);
    const Case cases[] = {
        {0, "ERROR 2026/03/05 07:08:09 Couldn't discover absolute path\n"
            "ERROR 2026/03/05 07:08:09 getcwd: No such file or directory\n"},
        {17 * 3600, "ERROR 2026/03/06 00:08:09 Couldn't discover absolute path\n"
                    "ERROR 2026/03/06 00:08:09 getcwd: No such file or directory\n"},
        {-8 * 3600, "ERROR 2026/03/04 23:08:09 Couldn't discover absolute path\n"
                    "ERROR 2026/03/04 23:08:09 getcwd: No such file or directory\n"},
    };
    for (const Case& c : cases) {
        const FakeZone zone("Offset", c.offset);
        EXPECT_EQ(absolutePathWarning(Error("getcwd: No such file or directory"), at, zone),
                  c.expected);
    }
}

TEST(ConfigFile, UnknownWorkingDirectoryFallsBackToBareNames) {
    const fs::path saved = fs::current_path();
    // The random number keeps runs at the same time from sharing, and removing, one directory.
    const fs::path doomed =
        fs::temp_directory_path() / ("vantrel-gone-" + std::to_string(std::random_device()()));
    fs::create_directories(doomed);
    fs::current_path(doomed);
    std::error_code removal;
    // Removes the directory the process stands in; the form with an error code reports a refusal
    // by the system instead of throwing.
    fs::remove(doomed, removal);
    if (removal || currentDirectory().ok()) {
        // Systems that keep a working directory from being removed cannot lose it this way.
        fs::current_path(saved);
        // Tried again now that the process has left the directory.
        fs::remove(doomed, removal);
        GTEST_SKIP() << "the working directory cannot be removed here";
    }
    // The warning goes to standard output, so it is captured only around this call; the capture
    // has to be ended before another one starts.
    testing::internal::CaptureStdout();
    const std::string directory = searchDirectory(*utcZone());
    const std::string written = testing::internal::GetCapturedStdout();
    fs::current_path(saved);

    EXPECT_EQ(directory, "");
    const std::size_t lineEnd = written.find('\n');
    ASSERT_NE(lineEnd, std::string::npos) << written;
    const std::string first = written.substr(0, lineEnd);
    const std::string second = written.substr(lineEnd + 1);
    // "ERROR YYYY/MM/DD HH:MM:SS " is 26 bytes.
    ASSERT_GT(first.size(), 26u);
    EXPECT_EQ(first.substr(0, 6), "ERROR ");
    EXPECT_EQ(first.substr(26), "Couldn't discover absolute path");
    EXPECT_EQ(second.substr(0, 6), "ERROR ");
    // 26 bytes of stamp and the line feed make 27, so a reason must be there; its wording depends
    // on the system and is not checked.
    EXPECT_GT(second.size(), 27u);
    EXPECT_EQ(second.back(), '\n');
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 2);
}

TEST(ConfigFile, AFileOverTheLimitIsRefusedWithItsSizeBeforeItIsRead) {
    const TempDirectory dir;
    dir.writeFile("config.json", "{}");
    const std::string path = joinPath(dir.text(), "config.json");
    const std::string refused = std::string(k_readConfigErrorMessage) + "\n" + path + ": ";
    // Sparse: no 64 MiB are written.
    fs::resize_file(dir.path() / "config.json", k_maxConfigBytes + 1);
    // One byte over the limit of 64 × 1024 × 1024 = 67108864. The message names the limit, in
    // place of a parser's complaint about the content.
    const Expected<ConfigFile> over = loadConfigFile(dir.text());
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error().message(), refused + "larger than 67108864 bytes");
    // At the limit the file is read, and refused by the parser for the zeros it holds.
    fs::resize_file(dir.path() / "config.json", k_maxConfigBytes);
    const Expected<ConfigFile> atLimit = loadConfigFile(dir.text());
    ASSERT_FALSE(atLimit.ok());
    EXPECT_TRUE(atLimit.error().message().starts_with(refused)) << atLimit.error().message();
    // The limit itself is allowed, so the refusal must not speak of the size.
    EXPECT_EQ(atLimit.error().message().find("larger than"), std::string::npos);
}
