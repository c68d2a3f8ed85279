#include "config/config_store.hpp"

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "config/config_file.hpp"
#include "tests/config/render_value.hpp"

namespace {

ConfigStore storeFrom(std::string_view text) {
    ConfigStore store;
    Expected<ConfigValue> tree = parseConfigText(text);
    EXPECT_TRUE(tree.ok()) << text;
    if (tree) {
        store.setTree(std::move(tree).value());
    }
    return store;
}

std::vector<CrontabCmdList> takenEntries(ConfigStore&& store) {
    const ConfigStore::TaskEntries entries = store.takeTaskEntries();
    std::vector<CrontabCmdList> taken;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        taken.push_back(entries.at(i));
    }
    return taken;
}

std::vector<CrontabCmdList> takenEntries(ConfigStore& store) {
    return takenEntries(std::move(store));
}

std::string lookedUp(const ConfigStore& store, std::string_view key) {
    const ConfigValue* value = store.lookup(key);
    return value == nullptr ? "absent" : renderValue(*value);
}

} // namespace

TEST(ConfigStoreLookup, SearchesLongestDottedNamesFirst) {
    struct Case {
        std::string_view file;
        std::string_view key;
        std::string_view expected;
    };
    const Case cases[] = {
        {R"({"App":{"Model":"s"}})", "app.model", R"("s")"},
        {R"({"App":{"Model":"s"}})", "APP.MODEL", R"("s")"},
        {R"({"APP.MODEL":"s"})", "app.model", R"("s")"},
        {R"({"APP.MODEL":"s"})", "App.Model", R"("s")"},
        {R"({"app.model":"x","app":{"model":"s"}})", "app.model", R"("x")"},
        {R"({"app":{"model":"s"},"app.model":"x"})", "app.model", R"("x")"},
        // A null member is absent, and the shorter names are not tried after it.
        {R"({"app.model":null,"app":{"model":"s"}})", "app.model", "absent"},
        {R"({"app":{"model":null}})", "app.model", "absent"},
        {R"({"app":null})", "app", "absent"},
        // Values come back as they are, containers included.
        {R"({"app":{"model":5}})", "app.model", "5"},
        {R"({"app":{"model":"s"}})", "app", R"({"model":"s"})"},
        {R"({"app":{"crontab_cmd":[{"Cmd":"x"}]}})", "app.crontab_cmd", R"([{"Cmd":"x"}])"},
        {R"({"app":"text"})", "app.model", "absent"},
        {R"({"app":{}})", "app.model", "absent"},
        {R"({})", "app.model", "absent"},
        // Deeper keys: every split of the parts is considered, longest first, at every level.
        {R"({"a.b":{"c":1},"a":{"b":{"c":2}}})", "a.b.c", "1"},
        {R"({"a.b":{"x":1},"a":{"b":{"c":2}}})", "a.b.c", "2"},
        {R"({"a.b":5,"a":{"b":{"c":2}}})", "a.b.c", "2"},
        {R"({"a.b":{"c":null},"a":{"b":{"c":2}}})", "a.b.c", "2"},
        {R"({"a":{"b.c":3,"b":{"c":4}}})", "a.b.c", "3"},
        {R"({"a.b.c":0,"a":{"b.c":3}})", "a.b.c", "0"},
        {R"({"a":{"b":{"c":4}}})", "a.b", R"({"c":4})"},
        {R"({"a":{"b":{"c":4}}})", "a.b.c.d", "absent"},
        // Letter case beyond ASCII in the key and in the file.
        {"{\"\xC3\x89T\xC3\x89\":{\"X\":1}}", "\xC3\xA9t\xC3\xA9.x", "1"},
        {"{\"\xC3\xA9t\xC3\xA9\":{\"x\":1}}", "\xC3\x89T\xC3\x89.X", "1"},
        // Empty parts are names too.
        {R"({"":{"":1}})", ".", "1"},
        {R"({"a":{"":1}})", "a.", "1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lookedUp(storeFrom(c.file), c.key), c.expected) << c.file << " " << c.key;
    }
}

TEST(ConfigStoreLookup, EmptyStoreHasNothing) {
    const ConfigStore store;
    EXPECT_EQ(store.lookup("app.model"), nullptr);
    EXPECT_TRUE(store.loadTaskEntries().empty());
}

TEST(ConfigStoreLookup, ConcurrentReadersSeeTheSameValues) {
    const ConfigStore store = storeFrom(R"({"app":{"exec_mode":"bash"},"app.model":"s"})");
    std::vector<std::thread> readers;
    std::vector<int> found(8, 0);
    for (std::size_t t = 0; t < found.size(); ++t) {
        readers.emplace_back([&store, &found, t] {
            for (int i = 0; i < 2000; ++i) {
                const ConfigValue* mode = store.lookup("APP.EXEC_MODE");
                const ConfigValue* model = store.lookup("app.model");
                found[t] += mode != nullptr && mode->text == "bash" && model != nullptr;
            }
        });
    }
    for (std::thread& reader : readers) {
        reader.join();
    }
    for (int count : found) {
        EXPECT_EQ(count, 2000);
    }
}

TEST(ConfigStoreTaskEntries, OneEntryPerListItem) {
    struct Entry {
        std::string cmd;
        std::string crontab;
        bool operator==(const Entry&) const = default;
    };
    struct Case {
        std::string_view file;
        std::vector<Entry> expected;
    };
    const Case cases[] = {
        {R"({"app":{"crontab_cmd":[{"cmd":"echo hello","crontab":"*/10 * * * * *"},
                                   {"Cmd":"dir C:\\","CRONTAB":"0 30 9 * * 1-5"}]}})",
         {{"echo hello", "*/10 * * * * *"}, {"dir C:\\", "0 30 9 * * 1-5"}}},
        {R"({"app":{"crontab_cmd":[{"CMD":"echo a","crontab":"* * * * *"}]}})",
         {{"echo a", "* * * * *"}}},
        // Fields of the wrong kind leave the field empty, the rest of the item still counts.
        {R"({"app":{"crontab_cmd":[{"cmd":5,"crontab":"* * * * *"}]}})", {{"", "* * * * *"}}},
        {R"({"app":{"crontab_cmd":[{"cmd":null,"crontab":["x"]},{"cmd":{},"crontab":true}]}})",
         {{"", ""}, {"", ""}}},
        // Items that are not objects give empty entries; they are not dropped.
        {R"({"app":{"crontab_cmd":[5,"echo",null,true,[],{},{"cmd":"x","crontab":"y"}]}})",
         {{"", ""}, {"", ""}, {"", ""}, {"", ""}, {"", ""}, {"", ""}, {"x", "y"}}},
        // Several spellings of one field: applied in byte order of the names, last text wins.
        {R"({"app":{"crontab_cmd":[{"Cmd":"a","cmd":"b"}]}})", {{"b", ""}}},
        {R"({"app":{"crontab_cmd":[{"cmd":"b","Cmd":"a"}]}})", {{"b", ""}}},
        {R"({"app":{"crontab_cmd":[{"Cmd":"a","cmd":5}]}})", {{"a", ""}}},
        {R"({"app":{"crontab_cmd":[{"CRONTAB":"1 * * * *","Crontab":"2 * * * *"}]}})",
         {{"", "2 * * * *"}}},
        // Only the ASCII letters' case is ignored, and only names of the same length match.
        {R"({"app":{"crontab_cmd":[{"cMd":"x","Cmd ":"y","command":"z","cmds":"w"}]}})",
         {{"x", ""}}},
        {"{\"app\":{\"crontab_cmd\":[{\"\xEF\xBC\xA3md\":\"x\",\"crontab\":\"y\"}]}}", {{"", "y"}}},
        // The list is found through every spelling and dotted form.
        {R"({"App":{"Crontab_Cmd":[{"cmd":"x","crontab":"y"}]}})", {{"x", "y"}}},
        {R"({"APP.CRONTAB_CMD":[{"cmd":"x","crontab":"y"}]})", {{"x", "y"}}},
        // Absent, null or not a list: no entries.
        {R"({"app":{"crontab_cmd":{"cmd":"x","crontab":"y"}}})", {}},
        {R"({"app":{"crontab_cmd":"echo"}})", {}},
        {R"({"app":{"crontab_cmd":null}})", {}},
        {R"({"app":{"crontab_cmd":[]}})", {}},
        {R"({"app":{}})", {}},
        {"null", {}},
    };
    for (const Case& c : cases) {
        std::vector<Entry> got;
        for (const CrontabCmdList& entry : storeFrom(c.file).loadTaskEntries()) {
            got.push_back({entry.Cmd, entry.Crontab});
        }
        EXPECT_EQ(got.size(), c.expected.size()) << c.file;
        EXPECT_TRUE(got == c.expected) << c.file;
        // Taken out of the store for registration, the same entries.
        std::vector<Entry> taken;
        for (const CrontabCmdList& entry : takenEntries(storeFrom(c.file))) {
            taken.push_back({entry.Cmd, entry.Crontab});
        }
        EXPECT_TRUE(taken == c.expected) << c.file;
    }
}

TEST(ConfigStoreTaskEntries, ItemsThatAreNotObjectsKeepTheirPosition) {
    const std::string file =
        R"({"app":{"crontab_cmd":[5,{"cmd":"x","crontab":"y"},"echo",null,true,[],{},)"
        R"({"timeout":"1s"},{"crontab":"z"},[{"cmd":"a"}]]}})";
    const std::vector<std::size_t> expected = {1, 0, 3, 4, 5, 6, 0, 0, 0, 10};
    for (const std::vector<CrontabCmdList>& entries :
         {storeFrom(file).loadTaskEntries(), takenEntries(storeFrom(file))}) {
        std::vector<std::size_t> positions;
        for (const CrontabCmdList& entry : entries) {
            positions.push_back(entry.NotObjectAt);
        }
        EXPECT_EQ(positions, expected);
    }
}

TEST(ConfigStoreTaskEntries, TakingThemLeavesTheRestOfTheConfiguration) {
    ConfigStore store = storeFrom(
        R"({"app":{"exec_mode":"bash","crontab_cmd":[{"cmd":"a","crontab":"b"},{"cmd":"","crontab":""},
            {"cmd":"任务\n二","crontab":"@daily","timeout":"1s"}],"max_output":5}})");
    const std::vector<CrontabCmdList> taken = takenEntries(store);
    ASSERT_EQ(taken.size(), 3u);
    EXPECT_EQ(taken[1].Cmd, "");
    EXPECT_EQ(taken[2].Cmd, "任务\n二");
    EXPECT_EQ(taken[2].Crontab, "@daily");
    ASSERT_TRUE(taken[2].Timeout.has_value());
    EXPECT_EQ(taken[2].Timeout->text, "1s");
    EXPECT_FALSE(taken[0].Timeout.has_value());
    // What is read later stays; the list itself is gone.
    ASSERT_NE(store.lookup("app.exec_mode"), nullptr);
    EXPECT_EQ(store.lookup("app.exec_mode")->text, "bash");
    ASSERT_NE(store.lookup("app.max_output"), nullptr);
    EXPECT_TRUE(store.loadTaskEntries().empty());
}

TEST(ConfigStoreTaskEntries, KeepsTheRunControlsAsWritten) {
    // How an optional member reads: "-" for absent, else its kind (t text, b truth value, o other)
    // and its text.
    const auto shown = [](const std::optional<EntryValue>& value) -> std::string {
        if (!value) {
            return "-";
        }
        const char* kind = value->kind == EntryValue::Kind::Text   ? "t:"
                           : value->kind == EntryValue::Kind::Bool ? "b:"
                                                                   : "o:";
        return kind + value->text;
    };
    struct Case {
        std::string_view item;
        const char* timeout;
        const char* overlap;
    };
    const Case cases[] = {
        {R"({"cmd":"x"})", "-", "-"},
        {R"({"timeout":"10m","overlap":false})", "t:10m", "b:false"},
        {R"({"TimeOut":"90s","OVERLAP":true})", "t:90s", "b:true"},
        // A value of another kind is kept, to be refused at registration; null counts as absent.
        {R"({"timeout":90,"overlap":"no"})", "o:90", "t:no"},
        {R"({"timeout":1.5,"overlap":0})", "o:1.5", "o:0"},
        {R"({"timeout":["1s",{"a\"":null}],"overlap":{}})", R"(o:["1s",{"a\"":null}])", "o:{}"},
        {R"({"timeout":null,"overlap":null})", "-", "-"},
        // Several spellings: byte order of the names, the last one that is not null wins.
        {R"({"timeout":"2s","Timeout":"1s"})", "t:2s", "-"},
        {R"({"Timeout":"1s","timeout":null})", "t:1s", "-"},
        {R"({"timeouts":"1s","over lap":true})", "-", "-"},
    };
    for (const Case& c : cases) {
        const std::string file = "{\"app\":{\"crontab_cmd\":[" + std::string(c.item) + "]}}";
        for (const std::vector<CrontabCmdList>& entries :
             {storeFrom(file).loadTaskEntries(), takenEntries(storeFrom(file))}) {
            ASSERT_EQ(entries.size(), 1u) << c.item;
            EXPECT_EQ(shown(entries[0].Timeout), c.timeout) << c.item;
            EXPECT_EQ(shown(entries[0].Overlap), c.overlap) << c.item;
        }
    }
}

// Registration refuses a Windows path that an escape turned into a control character, and names
// the escape's place in the file: the entries carry it from the tree.
TEST(ConfigStoreTaskEntries, KeepWhereAnEscapePutAControlCharacterIntoTheCommand) {
    const std::string file = "{\"app\":{\"crontab_cmd\":[\n"
                             "{\"cmd\":\"dir C:\\temp\",\"crontab\":\"\\t* * * * *\"},\n"
                             "{\"cmd\":\"dir C:\\\\temp\"},\n"
                             "{\"Cmd\":\"a\\nb\",\"cmd\":\"c\\u000dd\",\"timeout\":\"1s\"}\n"
                             "]}}";
    for (const std::vector<CrontabCmdList>& entries :
         {storeFrom(file).loadTaskEntries(), takenEntries(storeFrom(file))}) {
        ASSERT_EQ(entries.size(), 3u);
        EXPECT_EQ(placeText(entries[0].CmdControl.place), "line 2 column 15");
        EXPECT_EQ(entries[0].CmdControl.letter, 't');
        EXPECT_FALSE(entries[1].CmdControl.known());
        // The spelling that wins brings its own place.
        EXPECT_EQ(entries[2].Cmd, "c\rd");
        EXPECT_EQ(placeText(entries[2].CmdControl.place), "line 4 column 23");
        EXPECT_EQ(entries[2].CmdControl.letter, 'u');
    }
}

TEST(ConfigStoreTaskEntries, KeepsTheNameAndMissedRunsAndMarksARepeatedName) {
    const std::string file = R"({"app":{"crontab_cmd":[
        {"cmd":"a","NAME":"backup","Missed":"run_once","missed_WITHIN":"2h"},
        {"cmd":"b","name":"other"},
        {"cmd":"c","Name":"backup"},
        {"cmd":"d","name":7,"missed":true},
        {"cmd":"e"}]}})";
    for (const std::vector<CrontabCmdList>& entries :
         {storeFrom(file).loadTaskEntries(), takenEntries(storeFrom(file))}) {
        ASSERT_EQ(entries.size(), 5u);
        ASSERT_TRUE(entries[0].Name && entries[0].Missed && entries[0].MissedWithin);
        EXPECT_EQ(entries[0].Name->text, "backup");
        EXPECT_EQ(entries[0].Missed->text, "run_once");
        EXPECT_EQ(entries[0].MissedWithin->text, "2h");
        // Only the later of two entries with one name is marked; a name of another kind is kept.
        const bool taken[] = {false, false, true, false, false};
        for (std::size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(entries[i].NameTaken, taken[i]) << i;
        }
        ASSERT_TRUE(entries[3].Name && entries[3].Missed);
        EXPECT_EQ(entries[3].Name->kind, EntryValue::Kind::Other);
        EXPECT_EQ(entries[3].Missed->kind, EntryValue::Kind::Bool);
        EXPECT_FALSE(entries[4].Name || entries[4].Missed || entries[4].MissedWithin);
    }
}
