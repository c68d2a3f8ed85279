#include "logging/rotating_log_file.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>

#include "tests/logging/log_test_support.hpp"
#include "tests/support/temp_directory.hpp"
#include "tests/support/wait_until.hpp"
#include "time/civil_time.hpp"

namespace {

namespace fs = std::filesystem;

// An in-memory directory tree, keyed by the paths exactly as the writer passes them, that can
// be told to fail any operation and records what was removed.
class FakeFileSystem : public LogFileSystem {
  public:
    enum class Kind { File, Directory, Link };
    struct Entry {
        Kind kind = Kind::File;
        std::string content;
        Instant modified;
        std::string target; // links: relative to ./logs
        int id = 0;         // the file behind the name; a new file gets a new one
    };
    // Answers the system message for an operation on a path, or nothing to let it succeed.
    using Failure =
        std::function<std::optional<std::string>(std::string_view op, const std::string& path)>;

    explicit FakeFileSystem(std::shared_ptr<FakeClock> clock) : m_clock(std::move(clock)) {}

    void setFailure(Failure failure) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_failure = std::move(failure);
    }
    void put(const std::string& path, Entry entry) {
        std::lock_guard<std::mutex> guard(m_lock);
        entry.id = ++m_lastId;
        m_entries[path] = std::move(entry);
    }
    // Removes an entry behind the writer's back, as a user deleting a file would.
    void erase(const std::string& path) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_entries.erase(path);
    }
    std::optional<Entry> get(const std::string& path) {
        std::lock_guard<std::mutex> guard(m_lock);
        const auto found = m_entries.find(path);
        return found == m_entries.end() ? std::nullopt : std::optional<Entry>(found->second);
    }
    std::vector<std::string> removed() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_removed;
    }
    // Waits until count entries in all have been removed (the purge runs on a thread of its own).
    bool awaitRemoved(std::size_t count) {
        std::unique_lock<std::mutex> guard(m_lock);
        return m_removedMore.wait_for(guard, std::chrono::seconds(20),
                                      [&] { return m_removed.size() >= count; });
    }
    int openFiles() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_openFiles;
    }
    int count(std::string_view op) {
        std::lock_guard<std::mutex> guard(m_lock);
        return static_cast<int>(std::count(m_calls.begin(), m_calls.end(), op));
    }

    Expected<void> createDirectories(const std::string& path) override {
        std::lock_guard<std::mutex> guard(m_lock);
        if (auto failed = fail("mkdir", path)) {
            return *failed;
        }
        m_entries[path].kind = Kind::Directory;
        return {};
    }
    Expected<std::unique_ptr<LogFile>> openForAppend(const std::string& path) override {
        std::lock_guard<std::mutex> guard(m_lock);
        if (auto failed = fail("open", path)) {
            return *failed;
        }
        if (!m_entries.contains(path)) {
            m_entries[path] = Entry{Kind::File, {}, m_clock->now(), {}, ++m_lastId};
        }
        return open(path);
    }
    Expected<std::unique_ptr<LogFile>> createExclusive(const std::string& path) override {
        std::lock_guard<std::mutex> guard(m_lock);
        if (auto failed = fail("open", path)) {
            return *failed;
        }
        if (m_entries.contains(path)) {
            return Error("open " + path + ": File exists");
        }
        m_entries[path] = Entry{Kind::File, {}, m_clock->now(), {}, ++m_lastId};
        return open(path);
    }
    Expected<Instant> modificationTime(const std::string& path, bool followLinks) override {
        std::lock_guard<std::mutex> guard(m_lock);
        auto found = m_entries.find(path);
        if (found != m_entries.end() && followLinks && found->second.kind == Kind::Link) {
            found = m_entries.find("./logs/" + found->second.target);
        }
        if (found == m_entries.end()) {
            return Error("stat " + path + ": No such file or directory");
        }
        return found->second.modified;
    }
    Expected<std::vector<std::string>> listDirectory(const std::string& path) override {
        std::lock_guard<std::mutex> guard(m_lock);
        if (auto failed = fail("list", path)) {
            return *failed;
        }
        std::vector<std::string> names;
        const std::string prefix = path + "/";
        for (const auto& [name, entry] : m_entries) {
            if (name.starts_with(prefix) && name.find('/', prefix.size()) == std::string::npos) {
                names.push_back(name.substr(prefix.size()));
            }
        }
        std::shuffle(names.begin(), names.end(), std::mt19937(7)); // listings are unordered
        return names;
    }
    Expected<void> createSymlink(const std::string& target, const std::string& link) override {
        std::lock_guard<std::mutex> guard(m_lock);
        if (auto failed = fail("symlink", target + " " + link)) {
            return *failed;
        }
        if (m_entries.contains(link)) {
            return Error("symlink " + target + " " + link + ": File exists");
        }
        m_entries[link] = Entry{Kind::Link, {}, m_clock->now(), target};
        return {};
    }
    Expected<void> renameReplacing(const std::string& from, const std::string& to) override {
        std::lock_guard<std::mutex> guard(m_lock);
        if (auto failed = fail("rename", from + " " + to)) {
            return *failed;
        }
        const auto found = m_entries.find(to);
        if (found != m_entries.end() && found->second.kind == Kind::Directory) {
            return Error("rename " + from + " " + to + ": Is a directory");
        }
        m_entries[to] = m_entries.at(from);
        m_entries.erase(from);
        return {};
    }
    bool isLink(const std::string& path) override {
        std::lock_guard<std::mutex> guard(m_lock);
        const auto found = m_entries.find(path);
        return found != m_entries.end() && found->second.kind == Kind::Link;
    }
    Expected<void> removeEntry(const std::string& path) override {
        std::lock_guard<std::mutex> guard(m_lock);
        m_calls.push_back("remove");
        if (m_entries.erase(path) == 0) {
            return Error("remove " + path + ": No such file or directory");
        }
        m_removed.push_back(path);
        m_removedMore.notify_all();
        return {};
    }

  private:
    class File : public LogFile {
      public:
        File(FakeFileSystem& owner, std::string path)
            : m_owner(owner), m_path(std::move(path)), m_id(m_owner.m_entries[m_path].id) {}
        ~File() override {
            std::lock_guard<std::mutex> guard(m_owner.m_lock);
            --m_owner.m_openFiles;
        }
        Expected<std::size_t> write(std::string_view bytes) override {
            std::lock_guard<std::mutex> guard(m_owner.m_lock);
            if (auto failed = m_owner.fail("write", m_path)) {
                return *failed;
            }
            Entry* entry = m_owner.named(m_path, m_id);
            // A file deleted while open takes the bytes where nobody sees them.
            Entry& target = entry != nullptr ? *entry : m_owner.m_unnamed;
            target.content.append(bytes);
            target.modified = m_owner.m_clock->now();
            return bytes.size();
        }
        Expected<std::optional<char>> lastByte() override {
            std::lock_guard<std::mutex> guard(m_owner.m_lock);
            const Entry* entry = m_owner.named(m_path, m_id);
            if (entry == nullptr || entry->content.empty()) {
                return std::optional<char>();
            }
            return std::optional<char>(entry->content.back());
        }
        bool isNamed(const std::string& path) override {
            std::lock_guard<std::mutex> guard(m_owner.m_lock);
            return m_owner.named(path, m_id) != nullptr;
        }

      private:
        FakeFileSystem& m_owner;
        std::string m_path;
        int m_id;
    };

    Entry* named(const std::string& path, int id) {
        const auto found = m_entries.find(path);
        return found != m_entries.end() && found->second.id == id ? &found->second : nullptr;
    }

    std::unique_ptr<LogFile> open(const std::string& path) {
        ++m_openFiles;
        return std::make_unique<File>(*this, path);
    }

    std::optional<Error> fail(std::string_view op, const std::string& path) {
        m_calls.emplace_back(op);
        if (m_failure) {
            if (auto message = m_failure(op, path)) {
                return Error(std::string(op) + " " + path + ": " + *message);
            }
        }
        return std::nullopt;
    }

    std::mutex m_lock;
    std::shared_ptr<FakeClock> m_clock;
    std::map<std::string, Entry> m_entries;
    std::vector<std::string> m_calls;
    std::vector<std::string> m_removed;
    std::condition_variable m_removedMore;
    Failure m_failure;
    int m_openFiles = 0;
    int m_lastId = 0;
    Entry m_unnamed;
};

const RotatingLogSettings k_settings{"./logs/vantrel-%Y-%m-%d.log", "./logs/vantrel.log",
                                     7 * 24 * 3600, 24 * 3600};

std::int64_t at(int year, int month, int day, int hour = 12, int minute = 0, int second = 0) {
    return secondsFromCivil(year, month, day, hour, minute, second);
}

struct Fixture {
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(Instant{at(2021, 3, 4), 0});
    std::shared_ptr<FakeFileSystem> files = std::make_shared<FakeFileSystem>(clock);
    std::string reported;
    std::unique_ptr<RotatingLogFile> log = make(k_settings);

    std::unique_ptr<RotatingLogFile> make(const RotatingLogSettings& settings) {
        auto created = RotatingLogFile::create(settings, clock, files,
                                               [this](std::string_view line) { reported += line; });
        EXPECT_TRUE(created.ok());
        return created ? std::move(created).value() : nullptr;
    }
    std::string content(const std::string& path) {
        const auto entry = files->get(path);
        return entry ? entry->content : "<missing>";
    }
};

constexpr const char* k_today = "./logs/vantrel-2021-03-04.log";

TEST(RotatingLogFile, FirstWriteCreatesTheFileLinksItAndRemovesTheLock) {
    Fixture f;
    EXPECT_EQ(f.files->count("mkdir"), 0); // creation touches nothing
    ASSERT_TRUE(f.log->write("one\n", f.clock->now()).ok());
    ASSERT_TRUE(f.log->write("two\n", f.clock->now()).ok());
    EXPECT_EQ(f.content(k_today), "one\ntwo\n");
    const auto link = f.files->get("./logs/vantrel.log");
    ASSERT_TRUE(link.has_value());
    EXPECT_EQ(link->kind, FakeFileSystem::Kind::Link);
    EXPECT_EQ(link->target, "vantrel-2021-03-04.log");
    EXPECT_FALSE(f.files->get("./logs/vantrel-2021-03-04.log_lock").has_value());
    EXPECT_FALSE(f.files->get("./logs/vantrel-2021-03-04.log_symlink").has_value());
    EXPECT_TRUE(f.files->removed().size() == 1); // only the lock file
    EXPECT_EQ(f.files->count("open"), 2);        // the file and the lock, once
    EXPECT_EQ(f.reported, "");
}

TEST(RotatingLogFile, NamesTheFileByTheLocalDate) {
    // Central European rules in miniature: +1 h, then +2 h from 2021-03-28 01:00 UTC.
    const auto zone = std::make_shared<FakeZone>(
        "Test/Steps", 3600, std::vector<FakeZone::Change>{{at(2021, 3, 28, 1), 7200}});
    struct Case {
        std::int64_t utc;
        const char* name;
    };
    const Case cases[] = {
        {at(2021, 3, 3, 22, 59, 59), "./logs/vantrel-2021-03-03.log"},
        {at(2021, 3, 3, 23, 0, 0), "./logs/vantrel-2021-03-04.log"},
        {at(2021, 3, 27, 22, 59, 59), "./logs/vantrel-2021-03-27.log"},
        {at(2021, 3, 28, 0, 59, 59), "./logs/vantrel-2021-03-28.log"}, // 01:59:59 before the jump
        {at(2021, 3, 28, 1, 0, 0), "./logs/vantrel-2021-03-28.log"},   // 03:00 after it
        {at(2021, 3, 28, 21, 59, 59), "./logs/vantrel-2021-03-28.log"},
        {at(2021, 3, 28, 22, 0, 0), "./logs/vantrel-2021-03-29.log"},
        {at(999, 12, 31, 12), "./logs/vantrel-0999-12-31.log"},
    };
    for (const Case& c : cases) {
        auto clock = std::make_shared<FakeClock>(Instant{c.utc, 999'999'999}, zone);
        auto files = std::make_shared<FakeFileSystem>(clock);
        auto created = RotatingLogFile::create(k_settings, clock, files, [](std::string_view) {});
        ASSERT_TRUE(created.ok());
        ASSERT_TRUE(created.value()->write("r\n", clock->now()).ok());
        const auto file = files->get(c.name);
        EXPECT_TRUE(file && file->content == "r\n") << c.utc;
    }
}

TEST(RotatingLogFile, ChangeOfDateSwitchesFilesAndClosesTheOldOne) {
    Fixture f;
    f.clock->set(at(2021, 3, 4, 23, 59, 59));
    ASSERT_TRUE(f.log->write("late\n", f.clock->now()).ok());
    f.clock->set(at(2021, 3, 5, 0, 0, 0));
    ASSERT_TRUE(f.log->write("early\n", f.clock->now()).ok());
    EXPECT_EQ(f.content(k_today), "late\n");
    EXPECT_EQ(f.content("./logs/vantrel-2021-03-05.log"), "early\n");
    EXPECT_EQ(f.files->openFiles(), 1);
    EXPECT_EQ(f.files->get("./logs/vantrel.log")->target, "vantrel-2021-03-05.log");
    // Days without records get no file; setting the clock back continues the older file.
    f.clock->set(at(2021, 3, 9));
    ASSERT_TRUE(f.log->write("later\n", f.clock->now()).ok());
    f.clock->set(at(2021, 3, 4));
    ASSERT_TRUE(f.log->write("back\n", f.clock->now()).ok());
    EXPECT_EQ(f.content(k_today), "late\nback\n");
    EXPECT_FALSE(f.files->get("./logs/vantrel-2021-03-06.log").has_value());
    EXPECT_EQ(f.files->openFiles(), 1);
}

TEST(RotatingLogFile, PurgeRemovesByModificationTimeAtOrBeforeTheCutOff) {
    Fixture f;
    const Instant now = f.clock->now();
    const Instant cutOff{now.seconds - 7 * 24 * 3600, 0};
    using Kind = FakeFileSystem::Kind;
    f.files->put("./logs/vantrel-2021-02-25.log", {Kind::File, "", cutOff, {}});
    f.files->put("./logs/vantrel-2021-02-24.log", {Kind::File, "", {cutOff.seconds - 1, 0}, {}});
    f.files->put("./logs/vantrel-2021-02-26.log", {Kind::File, "", {cutOff.seconds, 1}, {}});
    f.files->put("./logs/vantrel-1999-01-01.log", {Kind::File, "", now, {}}); // recent
    f.files->put("./logs/vantrel-x-y-z.log", {Kind::File, "", {0, 0}, {}});   // name shape only
    f.files->put("./logs/vantrel-2021-01-01.txt", {Kind::File, "", {0, 0}, {}});
    f.files->put("./logs/other.log", {Kind::File, "", {0, 0}, {}});
    f.files->put("./logs/vantrel-a-b-c.log", {Kind::Link, "", {0, 0}, "gone.log"}); // dangling
    f.files->put("./logs/vantrel-o-l-d.log", {Kind::Link, "", now, "vantrel-x-y-z.log"});
    ASSERT_TRUE(f.log->write("r\n", f.clock->now()).ok());
    const std::vector<std::string> expected = {
        "./logs/vantrel-2021-03-04.log_lock", // the step's own lock, removed as it ends
        "./logs/vantrel-2021-02-24.log",      "./logs/vantrel-2021-02-25.log",
        "./logs/vantrel-o-l-d.log", // a link is judged by its target's time
        "./logs/vantrel-x-y-z.log",
    };
    ASSERT_TRUE(f.files->awaitRemoved(expected.size()));
    std::vector<std::string> removed = f.files->removed();
    // The lock goes on the writing task, the purge on its own: compare the purge in order.
    const auto lock = std::find(removed.begin(), removed.end(), expected[0]);
    ASSERT_NE(lock, removed.end());
    removed.erase(lock);
    EXPECT_EQ(removed, std::vector<std::string>(expected.begin() + 1, expected.end()));
    EXPECT_EQ(f.content(k_today), "r\n");
}

// Where links cannot be made (Windows without the privilege) old files still go.
TEST(RotatingLogFile, RotationFailuresAreReportedAndOldFilesArePurgedAllTheSame) {
    struct Case {
        const char* op;      // the operation that fails
        const char* message; // its system message
        const char* line;    // what the writer reports
        bool temporaryStays;
    };
    const Case cases[] = {
        {"symlink", "Operation not permitted",
         "failed to rotate: failed to create new symlink: symlink vantrel-2021-03-04.log "
         "./logs/vantrel-2021-03-04.log_symlink: Operation not permitted\n",
         false},
        {"rename", "Access is denied.",
         "failed to rotate: failed to rename new symlink: rename "
         "./logs/vantrel-2021-03-04.log_symlink ./logs/vantrel.log: Access is denied.\n",
         true},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.files->put("./logs/vantrel-2000-01-01.log", {FakeFileSystem::Kind::File, "", {0, 0}, {}});
        f.files->setFailure([&](std::string_view op, const std::string&) {
            return op == c.op ? std::optional<std::string>(c.message) : std::nullopt;
        });
        ASSERT_TRUE(f.log->write("r\n", f.clock->now()).ok());
        EXPECT_EQ(f.reported, c.line);
        EXPECT_EQ(f.content(k_today), "r\n");
        ASSERT_TRUE(f.files->awaitRemoved(2)); // the lock and the old file
        EXPECT_FALSE(f.files->get("./logs/vantrel-2000-01-01.log").has_value());
        EXPECT_FALSE(f.files->get("./logs/vantrel-2021-03-04.log_lock").has_value());
        EXPECT_EQ(f.files->get("./logs/vantrel-2021-03-04.log_symlink").has_value(),
                  c.temporaryStays);
    }
}

TEST(RotatingLogFile, ALeftBehindTemporaryLinkIsReplacedButOtherEntriesOfThatNameAreNot) {
    using Kind = FakeFileSystem::Kind;
    {
        Fixture f;
        f.files->put("./logs/vantrel-2021-03-04.log_symlink", {Kind::Link, "", {0, 0}, "old.log"});
        ASSERT_TRUE(f.log->write("r\n", f.clock->now()).ok());
        EXPECT_EQ(f.reported, "");
        EXPECT_EQ(f.files->get("./logs/vantrel.log")->target, "vantrel-2021-03-04.log");
        EXPECT_FALSE(f.files->get("./logs/vantrel-2021-03-04.log_symlink").has_value());
    }
    Fixture f;
    f.files->put("./logs/vantrel-2021-03-04.log_symlink", {Kind::File, "someone's", {0, 0}, {}});
    ASSERT_TRUE(f.log->write("r\n", f.clock->now()).ok());
    EXPECT_TRUE(f.reported.starts_with("failed to rotate: failed to create new symlink: "))
        << f.reported;
    EXPECT_EQ(f.content("./logs/vantrel-2021-03-04.log_symlink"), "someone's");
}

TEST(RotatingLogFile, AFileThatEndsInAPartLineGetsALineFeedBeforeTheFirstRecord) {
    struct Case {
        const char* before;
        const char* after;
    };
    const Case cases[] = {
        {"", "r\n"},
        {"whole\n", "whole\nr\n"},
        {"{\"level\":\"info\",\"msg\":\"cut", "{\"level\":\"info\",\"msg\":\"cut\nr\n"},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.files->put(k_today, {FakeFileSystem::Kind::File, c.before, f.clock->now(), {}});
        ASSERT_TRUE(f.log->write("r\n", f.clock->now()).ok());
        EXPECT_EQ(f.content(k_today), c.after) << c.before;
    }
}

TEST(RotatingLogFile, ARecordLandsInTheFileOfItsOwnTime) {
    Fixture f;
    f.clock->set(at(2021, 3, 5, 0, 0, 1));
    ASSERT_TRUE(f.log->write("new day\n", f.clock->now()).ok());
    // Stamped a moment before midnight, written after the first record of the new day: it goes
    // to its own day's file, and the current file and the link stay.
    ASSERT_TRUE(f.log->write("late\n", Instant{at(2021, 3, 4, 23, 59, 59), 900'000'000}).ok());
    ASSERT_TRUE(f.log->write("next\n", f.clock->now()).ok());
    EXPECT_EQ(f.content(k_today), "late\n");
    EXPECT_EQ(f.content("./logs/vantrel-2021-03-05.log"), "new day\nnext\n");
    EXPECT_EQ(f.files->get("./logs/vantrel.log")->target, "vantrel-2021-03-05.log");
    EXPECT_EQ(f.files->count("symlink"), 1);
    EXPECT_EQ(f.files->openFiles(), 1);
}

TEST(RotatingLogFile, ADeletedFileIsCreatedAgainAndTheLinkWaitsForTheNextSwitch) {
    Fixture f;
    ASSERT_TRUE(f.log->write("a\n", f.clock->now()).ok());
    f.files->erase(k_today);
    f.files->erase("./logs/vantrel.log");
    ASSERT_TRUE(f.log->write("b\n", f.clock->now()).ok());
    EXPECT_EQ(f.content(k_today), "b\n");
    EXPECT_EQ(f.reported, "");
    EXPECT_FALSE(f.files->get("./logs/vantrel.log").has_value());
    EXPECT_EQ(f.files->openFiles(), 1);

    // While it cannot be made, the records go on into the open file, reported once.
    f.files->erase(k_today);
    bool blocked = true;
    f.files->setFailure([&](std::string_view op, const std::string&) {
        return blocked && op == "mkdir" ? std::optional<std::string>("Not a directory")
                                        : std::nullopt;
    });
    ASSERT_TRUE(f.log->write("c\n", f.clock->now()).ok());
    ASSERT_TRUE(f.log->write("d\n", f.clock->now()).ok());
    EXPECT_EQ(f.reported, "failed to re-create log file: failed to create directory logs: mkdir "
                          "logs: Not a directory\n");
    blocked = false;
    ASSERT_TRUE(f.log->write("e\n", f.clock->now()).ok());
    EXPECT_EQ(f.content(k_today), "e\n");
    f.clock->set(at(2021, 3, 5));
    ASSERT_TRUE(f.log->write("f\n", f.clock->now()).ok());
    EXPECT_EQ(f.files->get("./logs/vantrel.log")->target, "vantrel-2021-03-05.log");
}

TEST(RotatingLogFile, ALeftBehindLockReportsTheLockFailureForThatNameOnly) {
    Fixture f;
    f.files->put("./logs/vantrel-2021-03-04.log_lock", {});
    ASSERT_TRUE(f.log->write("a\n", f.clock->now()).ok());
    EXPECT_EQ(f.reported,
              "failed to rotate: open ./logs/vantrel-2021-03-04.log_lock: File exists\n");
    EXPECT_EQ(f.content(k_today), "a\n");
    EXPECT_TRUE(f.files->get("./logs/vantrel-2021-03-04.log_lock").has_value()) << "not ours";
    EXPECT_FALSE(f.files->get("./logs/vantrel.log").has_value());
    f.reported.clear();
    f.clock->set(at(2021, 3, 5));
    ASSERT_TRUE(f.log->write("b\n", f.clock->now()).ok());
    EXPECT_EQ(f.reported, "");
    EXPECT_EQ(f.files->get("./logs/vantrel.log")->target, "vantrel-2021-03-05.log");
}

TEST(RotatingLogFile, ASwitchThatFindsNoFileFailsAndIsTriedAgain) {
    struct Case {
        const char* op;
        const char* error;
    };
    const Case cases[] = {
        {"mkdir", "no log file to write to: failed to create directory logs: mkdir logs: Not a "
                  "directory"},
        {"open", "no log file to write to: failed to open file ./logs/vantrel-2021-03-05.log: "
                 "open ./logs/vantrel-2021-03-05.log: Not a directory"},
    };
    for (const Case& c : cases) {
        Fixture f;
        ASSERT_TRUE(f.log->write("day one\n", f.clock->now()).ok());
        f.clock->set(at(2021, 3, 5));
        bool failing = true;
        f.files->setFailure([&](std::string_view op, const std::string&) {
            return failing && op == c.op ? std::optional<std::string>("Not a directory")
                                         : std::nullopt;
        });
        for (int i = 0; i < 2; ++i) {
            const auto written = f.log->write("lost\n", f.clock->now());
            ASSERT_FALSE(written.ok());
            EXPECT_EQ(written.error().message(), c.error);
        }
        EXPECT_EQ(f.files->openFiles(), 1) << "the previous file stays current";
        failing = false;
        ASSERT_TRUE(f.log->write("day two\n", f.clock->now()).ok());
        EXPECT_EQ(f.content("./logs/vantrel-2021-03-05.log"), "day two\n");
        EXPECT_EQ(f.content(k_today), "day one\n");
        EXPECT_EQ(f.files->openFiles(), 1);
    }
}

TEST(RotatingLogFile, AFailedWriteIsReturnedUnchangedAndTheNextIsTriedAfresh) {
    Fixture f;
    bool full = true;
    f.files->setFailure([&](std::string_view op, const std::string&) {
        return full && op == "write" ? std::optional<std::string>("No space left on device")
                                     : std::nullopt;
    });
    const auto written = f.log->write("a\n", f.clock->now());
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().message(),
              "write ./logs/vantrel-2021-03-04.log: No space left on device");
    full = false;
    ASSERT_TRUE(f.log->write("b\n", f.clock->now()).ok());
    EXPECT_EQ(f.content(k_today), "b\n");
    EXPECT_EQ(f.files->count("symlink"), 1) << "no second switch for the same name";
}

TEST(RotatingLogFile, DerivesTheSearchPatternAndRejectsMalformedPatterns) {
    struct Case {
        const char* pattern;
        const char* search; // nullptr: rejected
    };
    const Case cases[] = {
        {"./logs/vantrel-%Y-%m-%d.log", "./logs/vantrel-*-*-*.log"},
        {"./logs/a%Y%m%d.log", "./logs/a*.log"},
        {"./logs/100%%-%Y.log", "./logs/100*-*.log"},
        {"./logs/x.log", "./logs/x.log"},
        {"./logs/%H.log", nullptr},
        {"./logs/x%", nullptr},
        {"./%Y/x.log", nullptr},
    };
    for (const Case& c : cases) {
        auto clock = std::make_shared<FakeClock>(Instant{0, 0});
        auto created = RotatingLogFile::create({c.pattern, "./logs/l", 1, 1}, clock,
                                               std::make_shared<FakeFileSystem>(clock),
                                               [](std::string_view) {});
        ASSERT_EQ(created.ok(), c.search != nullptr) << c.pattern;
        if (created) {
            EXPECT_EQ(deriveSearchPattern(c.pattern), c.search);
        }
    }
    auto clock = std::make_shared<FakeClock>(Instant{0, 0});
    EXPECT_FALSE(RotatingLogFile::create({"./logs/%Y", "./logs/l", 0, 86400}, clock,
                                         std::make_shared<FakeFileSystem>(clock),
                                         [](std::string_view) {})
                     .ok());
}

TEST(RotatingLogFile, WildcardsAndCleanPaths) {
    struct Match {
        const char* pattern;
        const char* name;
        bool matches;
    };
    const Match matches[] = {
        {"vantrel-*-*-*.log", "vantrel-2021-03-04.log", true},
        {"vantrel-*-*-*.log", "vantrel---.log", true},
        {"vantrel-*-*-*.log", "vantrel.log", false},
        {"vantrel-*-*-*.log", "vantrel-2021-03-04.log_lock", false},
        {"vantrel-*-*-*.log", "Vantrel-2021-03-04.log", false},
        {"vantrel-*-*-*.log", "vantrel-2021-03.log", false},
        {"*", "", true},
    };
    for (const Match& m : matches) {
        EXPECT_EQ(matchWildcard(m.pattern, m.name), m.matches) << m.pattern << " " << m.name;
    }
    struct Clean {
        const char* path;
        const char* cleaned;
    };
    const Clean cleans[] = {{"./logs", "logs"},     {"logs/", "logs"},      {".", "."},  {"", "."},
                            {"/a//b/../c", "/a/c"}, {"../x/./y", "../x/y"}, {"/..", "/"}};
    for (const Clean& c : cleans) {
        EXPECT_EQ(cleanPath(c.path), c.cleaned) << c.path;
    }
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct RealFixture {
    TempDirectory scratch;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(Instant{at(2021, 3, 4), 0});
    std::string reported;

    std::unique_ptr<RotatingLogFile> make() {
        auto created = RotatingLogFile::create(
            {scratch.generic() + "/logs/vantrel-%Y-%m-%d.log",
             scratch.generic() + "/logs/vantrel.log", 7 * 24 * 3600, 24 * 3600},
            clock, systemLogFileSystem(), [this](std::string_view line) { reported += line; });
        EXPECT_TRUE(created.ok());
        return std::move(created).value();
    }
    fs::path logs() const { return scratch.path() / "logs"; }
};

// Where the platform can make links (POSIX, or Windows with the right) the link is in place;
// where it cannot (wine creates nothing), the switch says so and goes on.
void expectLinkedOrReported(const RealFixture& f, const char* fileName) {
    if (f.reported.empty()) {
        ASSERT_TRUE(fs::is_symlink(f.logs() / "vantrel.log"));
        EXPECT_EQ(fs::read_symlink(f.logs() / "vantrel.log").generic_string(), fileName);
    } else {
        EXPECT_TRUE(f.reported.starts_with("failed to rotate: failed to create new symlink: ") ||
                    f.reported.starts_with("failed to rotate: failed to rename new symlink: "))
            << f.reported;
    }
}

TEST(RotatingLogFileOnDisk, FirstRecordCreatesTheDirectoryAndTheFile) {
    RealFixture f;
    auto log = f.make();
    EXPECT_FALSE(fs::exists(f.logs())) << "creation touches nothing";
    ASSERT_TRUE(log->write("{\"a\":1}\n", f.clock->now()).ok());
    EXPECT_EQ(readFile(f.logs() / "vantrel-2021-03-04.log"), "{\"a\":1}\n");
    EXPECT_FALSE(fs::exists(f.logs() / "vantrel-2021-03-04.log_lock"));
    expectLinkedOrReported(f, "vantrel-2021-03-04.log");
    EXPECT_TRUE(fs::exists(f.logs() / "vantrel-2021-03-04.log")) << "not purged";
}

TEST(RotatingLogFileOnDisk, RestartOnTheSameDayAppends) {
    RealFixture f;
    fs::create_directories(f.logs());
    std::ofstream(f.logs() / "vantrel-2021-03-04.log", std::ios::binary) << "earlier\n";
    auto log = f.make();
    ASSERT_TRUE(log->write("later\n", f.clock->now()).ok());
    f.clock->set(at(2021, 3, 5));
    ASSERT_TRUE(log->write("next day\n", f.clock->now()).ok());
    EXPECT_EQ(readFile(f.logs() / "vantrel-2021-03-04.log"), "earlier\nlater\n");
    EXPECT_EQ(readFile(f.logs() / "vantrel-2021-03-05.log"), "next day\n");
}

TEST(RotatingLogFileOnDisk, ALeftBehindLockIsReportedAndLeftAlone) {
    RealFixture f;
    fs::create_directories(f.logs());
    std::ofstream(f.logs() / "vantrel-2021-03-04.log_lock", std::ios::binary) << "";
    auto log = f.make();
    ASSERT_TRUE(log->write("r\n", f.clock->now()).ok());
    const std::string lock = f.scratch.generic() + "/logs/vantrel-2021-03-04.log_lock";
    EXPECT_TRUE(f.reported.starts_with("failed to rotate: open " + lock + ": ")) << f.reported;
    EXPECT_EQ(std::count(f.reported.begin(), f.reported.end(), '\n'), 1);
    EXPECT_EQ(readFile(f.logs() / "vantrel-2021-03-04.log"), "r\n");
    EXPECT_TRUE(fs::exists(f.logs() / "vantrel-2021-03-04.log_lock"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(f.logs() / "vantrel.log")));
}

TEST(RotatingLogFileOnDisk, LogsBeingAFileFailsEveryRecordWithTheDirectoryCause) {
    RealFixture f;
    std::ofstream(f.logs(), std::ios::binary) << "in the way";
    auto log = f.make();
    const std::string directory = f.scratch.generic() + "/logs";
    for (int i = 0; i < 2; ++i) {
        const auto written = log->write("x\n", f.clock->now());
        ASSERT_FALSE(written.ok());
        EXPECT_TRUE(written.error().message().starts_with(
            "no log file to write to: failed to create directory " + directory + ": mkdir " +
            directory + ": "))
            << written.error().message();
    }
    EXPECT_EQ(readFile(f.logs()), "in the way");
}

TEST(RotatingLogFileOnDisk, PurgeRemovesALinkButNotItsTargetOutside) {
    RealFixture f;
    fs::create_directories(f.logs());
    const fs::path outside = f.scratch.path() / "precious.txt";
    std::ofstream(outside, std::ios::binary) << "keep me";
    std::error_code error;
    fs::create_symlink(outside, f.logs() / "vantrel-1-2-3.log", error);
    if (error || !fs::is_symlink(f.logs() / "vantrel-1-2-3.log")) {
        GTEST_SKIP() << "symbolic links cannot be made here";
    }
    // Old by its target's time, judged against a clock that reads the real time.
    const auto now = std::chrono::system_clock::now();
    fs::last_write_time(outside, std::chrono::file_clock::from_sys(now - std::chrono::hours(200)));
    f.clock->set(std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count());
    auto log = f.make();
    ASSERT_TRUE(log->write("r\n", f.clock->now()).ok());
    EXPECT_TRUE(
        waitUntil([&] { return !fs::exists(fs::symlink_status(f.logs() / "vantrel-1-2-3.log")); }));
    EXPECT_EQ(readFile(outside), "keep me");
    EXPECT_EQ(f.reported, "");
}

TEST(RotatingLogFileOnDisk, AFullDiskReturnsTheWriteError) {
    if (!fs::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full here";
    }
    RealFixture f;
    fs::create_directories(f.logs());
    fs::create_symlink("/dev/full", f.logs() / "vantrel-2021-03-04.log");
    auto log = f.make();
    for (int i = 0; i < 2; ++i) {
        const auto written = log->write("x\n", f.clock->now());
        ASSERT_FALSE(written.ok());
        EXPECT_EQ(written.error().message(),
                  "write " + f.scratch.generic() +
                      "/logs/vantrel-2021-03-04.log: " + std::string(std::strerror(ENOSPC)));
    }
}

} // namespace

namespace {

TEST(RotatingLogFile, ThroughTheLoggerARecordStampedBeforeMidnightLandsInThatDaysFile) {
    auto clock = std::make_shared<TickingClock>(at(2021, 3, 4, 23, 59, 59));
    auto fakeClock = std::make_shared<FakeClock>(Instant{at(2021, 3, 4), 0});
    auto files = std::make_shared<FakeFileSystem>(fakeClock);
    auto created = RotatingLogFile::create(k_settings, clock, files, [](std::string_view) {});
    ASSERT_TRUE(created.ok());
    Logger logger(clock, [](std::string_view) {});
    logger.configure(JsonRecordFormatter{},
                     std::shared_ptr<RotatingLogFile>(std::move(created).value()));
    logger.log(LogLevel::Info, {"x"});
    const auto file = files->get(k_today);
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->content,
              "{\"level\":\"info\",\"msg\":\"x\",\"time\":\"2021-03-04 23:59:59\"}\n");
}

TEST(RotatingLogFileOnDisk, APartLineIsEndedAndADeletedFileIsCreatedAgain) {
    RealFixture f;
    fs::create_directories(f.logs());
    const fs::path today = f.logs() / "vantrel-2021-03-04.log";
    std::ofstream(today, std::ios::binary) << "{\"level\":\"info\",\"msg\":\"cut";
    auto log = f.make();
    ASSERT_TRUE(log->write("a\n", f.clock->now()).ok());
    EXPECT_EQ(readFile(today), "{\"level\":\"info\",\"msg\":\"cut\na\n");
    fs::remove(today);
    if (fs::exists(today)) {
        // Where a file open elsewhere goes only with its last handle (wine, Windows without
        // POSIX delete semantics) the name stays ours; the end-to-end test deletes it from
        // outside, as a user would.
        GTEST_SKIP() << "the deleted name stays while the file is open";
    }
    ASSERT_TRUE(log->write("b\n", f.clock->now()).ok());
    EXPECT_EQ(readFile(today), "b\n");
    fs::remove_all(f.logs());
    ASSERT_TRUE(log->write("c\n", f.clock->now()).ok());
    EXPECT_EQ(readFile(today), "c\n");
    EXPECT_EQ(f.reported.find("re-create"), std::string::npos) << f.reported;
}

TEST(RotatingLogFileOnDisk, ThroughTheLoggerEachLostRecordGivesOneLine) {
    RealFixture f;
    std::ofstream(f.logs(), std::ios::binary) << "in the way";
    std::string lines;
    Logger logger(f.clock, [&](std::string_view line) { lines += line; });
    logger.configure(JsonRecordFormatter{}, std::shared_ptr<RotatingLogFile>(f.make()));
    logger.log(LogLevel::Error, {"a"});
    logger.printLine({"b"});
    const std::string directory = f.scratch.generic() + "/logs";
    const std::string prefix = "Failed to write to log, no log file to write to: failed to create "
                               "directory " +
                               directory + ": mkdir " + directory + ": ";
    ASSERT_TRUE(lines.starts_with(prefix)) << lines;
    const std::size_t end = lines.find('\n');
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(lines, lines.substr(0, end + 1) + lines.substr(0, end + 1));
}

TEST(InitLog, TouchesNothingBeforeTheFirstRecordThenWritesTodaysFile) {
    TempDirectory scratch;
    const fs::path previous = fs::current_path();
    fs::current_path(scratch.path());
    initLog();
    const bool createdEarly = fs::exists("logs");
    logRecord(LogLevel::Error, {Error("exit status 1")});
    logPrintLine({"执行命令：", "echo <a> & b", "输出：", "a\r\n"});
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator("logs")) {
        files.push_back(entry.path().filename().string());
    }
    // Release the file before the scratch directory goes.
    processLogger().configure(JsonRecordFormatter{}, nullptr);
    fs::current_path(previous);

    EXPECT_FALSE(createdEarly);
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty());
    const std::string& name = files[0];
    ASSERT_EQ(name.size(), std::string("vantrel-2021-03-04.log").size()) << name;
    ASSERT_TRUE(name.starts_with("vantrel-") && name.ends_with(".log")) << name;
    const std::string text = readFile(scratch.path() / "logs" / name);
    const std::size_t first = text.find('\n');
    ASSERT_NE(first, std::string::npos);
    const std::string date = name.substr(8, 10);
    EXPECT_TRUE(
        text.starts_with("{\"level\":\"error\",\"msg\":\"exit status 1\",\"time\":\"" + date))
        << text;
    const std::string message =
        "\"msg\":\"执行命令： echo \\u003ca\\u003e \\u0026 b 输出： a\\r\\n\"";
    EXPECT_NE(text.find(message), std::string::npos) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
}

} // namespace
