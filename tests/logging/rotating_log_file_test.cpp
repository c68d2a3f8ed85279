/*
 * Exercises a log file that changes with the local date, on a fake file system whose clock,
 * contents and failures the tests set, and on real files in a scratch directory. A write takes a
 * record and its instant; the instant picks the dated file, and a switch to a new name takes a
 * lock, points a fixed link at the file and has old files purged on another thread. Trouble with
 * lock or link goes to the reporter and the record is still written, whereas a switch that finds
 * no file makes write fail. Tests that look for purged files must first wait for the purge.
 */
#include "logging/logger.hpp"
#include "logging/rotating_log_file.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

#include "tests/support/fake_system.hpp"
#include "tests/support/fake_zone.hpp"
#include "tests/support/temp_directory.hpp"
#include "time/civil_time.hpp"

namespace {

namespace fs = std::filesystem;

using Op = FakeSystem::Op;
using Kind = FakeSystem::Kind;

// The third value is the age in seconds at which files are purged: seven days, 604800 seconds,
// which the purge test works out again for its cut-off.
const RotatingLogSettings k_settings{"./logs/vantrel-%Y-%m-%d.log", "./logs/vantrel.log",
                                     7 * 24 * 3600, 24 * 3600};

// Noon by default, so that a test that names only a date stays well away from either midnight.
std::int64_t at(int year, int month, int day, int hour = 12, int minute = 0, int second = 0) {
    return secondsFromCivil(year, month, day, hour, minute, second);
}

// log is made by calling make in its initialiser, so it must stay declared after system and
// reported, which make uses. The order also destroys the log before the system it writes to.
struct Fixture {
    FakeSystem system{Instant{at(2021, 3, 4), 0}};
    std::string reported;
    std::unique_ptr<RotatingLogFile> log = make(k_settings);

    std::unique_ptr<RotatingLogFile> make(const RotatingLogSettings& settings) {
        auto created = RotatingLogFile::create(settings, system, *utcZone(),
                                               [this](std::string_view line) { reported += line; });
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot stand in a
        // function that has to return one. A failed creation gives nullptr.
        EXPECT_TRUE(created.ok());
        return created ? std::move(created).value() : nullptr;
    }
    // A missing file reads as "<missing>", so that a comparison can tell it from an empty one.
    std::string content(const std::string& path) {
        const auto entry = system.get(path);
        return entry ? entry->content : "<missing>";
    }
    // Moving the clock switches nothing by itself; the log learns of the new day from the instant
    // passed to its next write.
    void setDay(std::int64_t seconds) { system.setWall(Instant{seconds, 0}); }
};

constexpr const char* k_today = "./logs/vantrel-2021-03-04.log";

TEST(RotatingLogFile, FirstWriteCreatesTheFileLinksItAndRemovesTheLock) {
    Fixture f;
    EXPECT_EQ(f.system.count(Op::Mkdir), 0); // creation touches nothing
    ASSERT_TRUE(f.log->write("one\n", f.system.wallNow()).ok());
    ASSERT_TRUE(f.log->write("two\n", f.system.wallNow()).ok());
    EXPECT_EQ(f.content(k_today), "one\ntwo\n");
    const auto link = f.system.get("./logs/vantrel.log");
    ASSERT_TRUE(link.has_value());
    EXPECT_EQ(link->kind, Kind::Link);
    // The target is the bare file name, which is resolved from the link's own directory. With
    // "./logs/" in front it would point to logs/logs.
    EXPECT_EQ(link->target, "vantrel-2021-03-04.log");
    EXPECT_FALSE(f.system.get("./logs/vantrel-2021-03-04.log_lock").has_value());
    // The link is made under this temporary name and then renamed into place, so the name must be
    // gone after a switch that worked.
    EXPECT_FALSE(f.system.get("./logs/vantrel-2021-03-04.log_symlink").has_value());
    EXPECT_TRUE(f.system.removed().size() == 1);       // only the lock file
    EXPECT_EQ(f.system.count(Op::OpenForAppend), 1);   // the file, once
    EXPECT_EQ(f.system.count(Op::CreateExclusive), 1); // and the lock
    EXPECT_EQ(f.reported, "");
}

TEST(RotatingLogFile, NamesTheFileByTheLocalDate) {
    // Central European rules in miniature: +1 h, then +2 h from 2021-03-28 01:00 UTC.
    const FakeZone zone("Test/Steps", 3600, {{at(2021, 3, 28, 1), 7200}});
    struct Case {
        std::int64_t utc;
        const char* name;
    };
    // Local midnight falls at 23:00 UTC on 3 March, and at 22:00 UTC on 28 March, after the
    // change. The two cases around the change share one file, since the jump from 02:00 to 03:00
    // stays within the date. The last case shows the year padded to four digits.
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
        // With nearly a full second of fraction, a time rounded up would turn 22:59:59 UTC into
        // local midnight and pick the next day's name.
        FakeSystem system(Instant{c.utc, 999'999'999});
        auto created = RotatingLogFile::create(k_settings, system, zone, [](std::string_view) {});
        ASSERT_TRUE(created.ok());
        ASSERT_TRUE(created.value()->write("r\n", system.wallNow()).ok());
        const auto file = system.get(c.name);
        EXPECT_TRUE(file && file->content == "r\n") << c.utc;
    }
}

TEST(RotatingLogFile, AFileOpenAcrossADaylightSavingChangeSwitchesAtLocalMidnight) {
    // +1 h, then +2 h from 2021-03-28 01:00 UTC: that local date ends at 22:00 UTC, not 23:00.
    const FakeZone zone("Test/Steps", 3600, {{at(2021, 3, 28, 1), 7200}});
    FakeSystem system(Instant{at(2021, 3, 28, 0, 30), 0});
    auto created = RotatingLogFile::create(k_settings, system, zone, [](std::string_view) {});
    ASSERT_TRUE(created.ok());
    // A file whose end was worked out once, from the +1 h in force when it was opened, would last
    // until 23:00 UTC and wrongly take the third record, stamped 22:00 UTC.
    const std::int64_t steps[] = {
        at(2021, 3, 28, 0, 30),      // 01:30 local, before the change
        at(2021, 3, 28, 21, 59, 59), // 23:59:59 local, after it
        at(2021, 3, 28, 22, 0, 0),   // local midnight
    };
    for (const std::int64_t utc : steps) {
        system.setWall(Instant{utc, 0});
        // Each record is its own time in seconds, so the contents show which step landed in which
        // file.
        ASSERT_TRUE(created.value()->write(std::to_string(utc) + "\n", Instant{utc, 0}).ok());
    }
    const auto first = system.get("./logs/vantrel-2021-03-28.log");
    const auto second = system.get("./logs/vantrel-2021-03-29.log");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->content, std::to_string(steps[0]) + "\n" + std::to_string(steps[1]) + "\n");
    EXPECT_EQ(second->content, std::to_string(steps[2]) + "\n");
}

TEST(RotatingLogFile, ChangeOfDateSwitchesFilesAndClosesTheOldOne) {
    Fixture f;
    f.setDay(at(2021, 3, 4, 23, 59, 59));
    ASSERT_TRUE(f.log->write("late\n", f.system.wallNow()).ok());
    f.setDay(at(2021, 3, 5, 0, 0, 0));
    ASSERT_TRUE(f.log->write("early\n", f.system.wallNow()).ok());
    EXPECT_EQ(f.content(k_today), "late\n");
    EXPECT_EQ(f.content("./logs/vantrel-2021-03-05.log"), "early\n");
    // Two would mean that the old handle stayed open after the switch, and a long-running program
    // would gather one more with each day.
    EXPECT_EQ(f.system.openFiles(), 1);
    EXPECT_EQ(f.system.get("./logs/vantrel.log")->target, "vantrel-2021-03-05.log");
    // Days without records get no file; setting the clock back continues the older file.
    f.setDay(at(2021, 3, 9));
    ASSERT_TRUE(f.log->write("later\n", f.system.wallNow()).ok());
    f.setDay(at(2021, 3, 4));
    ASSERT_TRUE(f.log->write("back\n", f.system.wallNow()).ok());
    // The older file is opened for appending, so its first record is still there.
    EXPECT_EQ(f.content(k_today), "late\nback\n");
    EXPECT_FALSE(f.system.get("./logs/vantrel-2021-03-06.log").has_value());
    EXPECT_EQ(f.system.openFiles(), 1);
}

TEST(RotatingLogFile, PurgeRemovesByModificationTimeAtOrBeforeTheCutOff) {
    Fixture f;
    const Instant now = f.system.wallNow();
    // The limit belongs to the purge: the file stamped exactly at this instant goes, as does the
    // one a second older, while the one a nanosecond younger stays.
    const Instant cutOff{now.seconds - 7 * 24 * 3600, 0};
    f.system.put("./logs/vantrel-2021-02-25.log", {Kind::File, "", cutOff, {}});
    f.system.put("./logs/vantrel-2021-02-24.log", {Kind::File, "", {cutOff.seconds - 1, 0}, {}});
    f.system.put("./logs/vantrel-2021-02-26.log", {Kind::File, "", {cutOff.seconds, 1}, {}});
    // The date in the name does not count. This one is fresh and stays, while x-y-z, which is no
    // date at all, fits the search pattern vantrel-*-*-*.log, is old, and goes.
    f.system.put("./logs/vantrel-1999-01-01.log", {Kind::File, "", now, {}}); // recent
    f.system.put("./logs/vantrel-x-y-z.log", {Kind::File, "", {0, 0}, {}});   // name shape only
    // This file and the next are as old as x-y-z but do not fit the pattern, so they must stay.
    f.system.put("./logs/vantrel-2021-01-01.txt", {Kind::File, "", {0, 0}, {}});
    f.system.put("./logs/other.log", {Kind::File, "", {0, 0}, {}});
    // The link's own old time does not condemn it: its target is missing, so there is no time to
    // judge it by, and it stays.
    f.system.put("./logs/vantrel-a-b-c.log", {Kind::Link, "", {0, 0}, "gone.log"}); // dangling
    f.system.put("./logs/vantrel-o-l-d.log", {Kind::Link, "", now, "vantrel-x-y-z.log"});
    ASSERT_TRUE(f.log->write("r\n", f.system.wallNow()).ok());
    const std::vector<std::string> expected = {
        "./logs/vantrel-2021-03-04.log_lock", // the step's own lock, removed as it ends
        "./logs/vantrel-2021-02-24.log",      "./logs/vantrel-2021-02-25.log",
        "./logs/vantrel-o-l-d.log", // a link is judged by its target's time
        "./logs/vantrel-x-y-z.log",
    };
    // The purge runs beside the writing task, so the list of removed names is complete only after
    // this wait.
    ASSERT_TRUE(f.system.awaitRemoved(expected.size()));
    std::vector<std::string> removed = f.system.removed();
    // The lock goes on the writing task, the purge on its own: compare the purge in order.
    const auto lock = std::find(removed.begin(), removed.end(), expected[0]);
    ASSERT_NE(lock, removed.end());
    removed.erase(lock);
    // The comparison relies on the purge going through the names in sorted order: 02-24, 02-25,
    // o-l-d, x-y-z.
    EXPECT_EQ(removed, std::vector<std::string>(expected.begin() + 1, expected.end()));
    EXPECT_EQ(f.content(k_today), "r\n");
}

// Where links cannot be made (Windows without the privilege) old files still go.
TEST(RotatingLogFile, RotationFailuresAreReportedAndOldFilesArePurgedAllTheSame) {
    struct Case {
        Op op;               // the operation that fails
        const char* message; // its system message
        const char* line;    // what the writer reports
        // Whether the _symlink name is still there afterwards: it is when the link was made but
        // could not be renamed, and is not when it could not be made at all.
        bool temporaryStays;
    };
    const Case cases[] = {
        {Op::Symlink, "Operation not permitted",
         "failed to rotate: failed to create new symlink: symlink vantrel-2021-03-04.log "
         "./logs/vantrel-2021-03-04.log_symlink: Operation not permitted\n",
         false},
        {Op::Rename, "Access is denied.",
         "failed to rotate: failed to rename new symlink: rename "
         "./logs/vantrel-2021-03-04.log_symlink ./logs/vantrel.log: Access is denied.\n",
         true},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.system.put("./logs/vantrel-2000-01-01.log", {Kind::File, "", {0, 0}, {}});
        f.system.failWhen([&](Op op, const std::string&) {
            return op == c.op ? std::optional<std::string>(c.message) : std::nullopt;
        });
        // write succeeds because the record reached its file; the trouble with the link goes only
        // to the reporter.
        ASSERT_TRUE(f.log->write("r\n", f.system.wallNow()).ok());
        EXPECT_EQ(f.reported, c.line);
        EXPECT_EQ(f.content(k_today), "r\n");
        ASSERT_TRUE(f.system.awaitRemoved(2)); // the lock and the old file
        EXPECT_FALSE(f.system.get("./logs/vantrel-2000-01-01.log").has_value());
        EXPECT_FALSE(f.system.get("./logs/vantrel-2021-03-04.log_lock").has_value());
        EXPECT_EQ(f.system.get("./logs/vantrel-2021-03-04.log_symlink").has_value(),
                  c.temporaryStays);
    }
}

TEST(RotatingLogFile, ALeftBehindTemporaryLinkIsReplacedButOtherEntriesOfThatNameAreNot) {
    {
        Fixture f;
        f.system.put("./logs/vantrel-2021-03-04.log_symlink", {Kind::Link, "", {0, 0}, "old.log"});
        ASSERT_TRUE(f.log->write("r\n", f.system.wallNow()).ok());
        EXPECT_EQ(f.reported, "");
        EXPECT_EQ(f.system.get("./logs/vantrel.log")->target, "vantrel-2021-03-04.log");
        EXPECT_FALSE(f.system.get("./logs/vantrel-2021-03-04.log_symlink").has_value());
    }
    Fixture f;
    f.system.put("./logs/vantrel-2021-03-04.log_symlink", {Kind::File, "someone's", {0, 0}, {}});
    ASSERT_TRUE(f.log->write("r\n", f.system.wallNow()).ok());
    // An ordinary file under the temporary name is not deleted to make room, so the link cannot be
    // made and the switch reports that.
    EXPECT_TRUE(f.reported.starts_with("failed to rotate: failed to create new symlink: "))
        << f.reported;
    EXPECT_EQ(f.content("./logs/vantrel-2021-03-04.log_symlink"), "someone's");
}

TEST(RotatingLogFile, AFileThatEndsInAPartLineGetsALineFeedBeforeTheFirstRecord) {
    struct Case {
        const char* before;
        const char* after;
    };
    // An empty file and one that ends in a line feed get nothing extra. The third ends inside a
    // record; without the added line feed the new record would run on from it and both would be
    // unreadable.
    const Case cases[] = {
        {"", "r\n"},
        {"whole\n", "whole\nr\n"},
        {"{\"level\":\"info\",\"msg\":\"cut", "{\"level\":\"info\",\"msg\":\"cut\nr\n"},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.system.put(k_today, {Kind::File, c.before, f.system.wallNow(), {}});
        ASSERT_TRUE(f.log->write("r\n", f.system.wallNow()).ok());
        EXPECT_EQ(f.content(k_today), c.after) << c.before;
    }
}

TEST(RotatingLogFile, ARecordLandsInTheFileOfItsOwnTime) {
    Fixture f;
    f.setDay(at(2021, 3, 5, 0, 0, 1));
    ASSERT_TRUE(f.log->write("new day\n", f.system.wallNow()).ok());
    // Stamped a moment before midnight, written after the first record of the new day: it goes
    // to its own day's file, and the current file and the link stay.
    ASSERT_TRUE(f.log->write("late\n", Instant{at(2021, 3, 4, 23, 59, 59), 900'000'000}).ok());
    // Goes to the file of 5 March again, which shows that the late record did not make its own day
    // the current one.
    ASSERT_TRUE(f.log->write("next\n", f.system.wallNow()).ok());
    EXPECT_EQ(f.content(k_today), "late\n");
    EXPECT_EQ(f.content("./logs/vantrel-2021-03-05.log"), "new day\nnext\n");
    EXPECT_EQ(f.system.get("./logs/vantrel.log")->target, "vantrel-2021-03-05.log");
    // One link for three records: writing the late one was not a switch.
    EXPECT_EQ(f.system.count(Op::Symlink), 1);
    // The older day's file was opened for that one record and closed again.
    EXPECT_EQ(f.system.openFiles(), 1);
}

TEST(RotatingLogFile, ADeletedFileIsCreatedAgainAndTheLinkWaitsForTheNextSwitch) {
    Fixture f;
    ASSERT_TRUE(f.log->write("a\n", f.system.wallNow()).ok());
    f.system.erase(k_today);
    f.system.erase("./logs/vantrel.log");
    // The log has to notice that its name is gone. Going on with the open handle alone would put
    // the record into a file that can no longer be reached by name.
    ASSERT_TRUE(f.log->write("b\n", f.system.wallNow()).ok());
    EXPECT_EQ(f.content(k_today), "b\n");
    EXPECT_EQ(f.reported, "");
    EXPECT_FALSE(f.system.get("./logs/vantrel.log").has_value());
    EXPECT_EQ(f.system.openFiles(), 1);

    // While it cannot be made, the records go on into the open file, reported once.
    f.system.erase(k_today);
    // The hook reads blocked by reference, so clearing it further down lifts the failure without a
    // new hook.
    bool blocked = true;
    f.system.failWhen([&](Op op, const std::string&) {
        return blocked && op == Op::Mkdir ? std::optional<std::string>("Not a directory")
                                          : std::nullopt;
    });
    ASSERT_TRUE(f.log->write("c\n", f.system.wallNow()).ok());
    ASSERT_TRUE(f.log->write("d\n", f.system.wallNow()).ok());
    EXPECT_EQ(f.reported, "failed to re-create log file: failed to create directory logs: mkdir "
                          "logs: Not a directory\n");
    blocked = false;
    ASSERT_TRUE(f.log->write("e\n", f.system.wallNow()).ok());
    // Only e is here: c and d were accepted into the erased file, whose handle was still open.
    EXPECT_EQ(f.content(k_today), "e\n");
    // A new date is a switch of names, and with it the link comes back.
    f.setDay(at(2021, 3, 5));
    ASSERT_TRUE(f.log->write("f\n", f.system.wallNow()).ok());
    EXPECT_EQ(f.system.get("./logs/vantrel.log")->target, "vantrel-2021-03-05.log");
}

TEST(RotatingLogFile, ALeftBehindLockReportsTheLockFailureForThatNameOnly) {
    Fixture f;
    f.system.put("./logs/vantrel-2021-03-04.log_lock", {});
    ASSERT_TRUE(f.log->write("a\n", f.system.wallNow()).ok());
    EXPECT_EQ(f.reported,
              "failed to rotate: open ./logs/vantrel-2021-03-04.log_lock: File exists\n");
    EXPECT_EQ(f.content(k_today), "a\n");
    // The log removes only a lock it has made itself. One it finds may belong to another process,
    // and taking it away would let two of them switch at once.
    EXPECT_TRUE(f.system.get("./logs/vantrel-2021-03-04.log_lock").has_value()) << "not ours";
    // Without the lock the switch stops before the link, although the record has been written.
    EXPECT_FALSE(f.system.get("./logs/vantrel.log").has_value());
    f.reported.clear();
    // The date is part of the lock's name, so the lock left from 4 March does not stand in the way
    // of this switch.
    f.setDay(at(2021, 3, 5));
    ASSERT_TRUE(f.log->write("b\n", f.system.wallNow()).ok());
    EXPECT_EQ(f.reported, "");
    EXPECT_EQ(f.system.get("./logs/vantrel.log")->target, "vantrel-2021-03-05.log");
}

TEST(RotatingLogFile, ASwitchThatFindsNoFileFailsAndIsTriedAgain) {
    struct Case {
        Op op;
        const char* error;
    };
    const Case cases[] = {
        {Op::Mkdir, "no log file to write to: failed to create directory logs: mkdir logs: Not a "
                    "directory"},
        {Op::OpenForAppend,
         "no log file to write to: failed to open file ./logs/vantrel-2021-03-05.log: "
         "open ./logs/vantrel-2021-03-05.log: Not a directory"},
    };
    for (const Case& c : cases) {
        Fixture f;
        ASSERT_TRUE(f.log->write("day one\n", f.system.wallNow()).ok());
        f.setDay(at(2021, 3, 5));
        // Set only after the first record, so that the failure meets a log that already has a
        // current file.
        bool failing = true;
        f.system.failWhen([&](Op op, const std::string&) {
            return failing && op == c.op ? std::optional<std::string>("Not a directory")
                                         : std::nullopt;
        });
        // Tried twice, because a failed switch must not count as done: the second record has to
        // try again and fail with the same cause.
        for (int i = 0; i < 2; ++i) {
            const auto written = f.log->write("lost\n", f.system.wallNow());
            // A file that cannot be re-created on the same day lets records go on into the open
            // one. At a change of date that would put them under the wrong day, so write fails.
            ASSERT_FALSE(written.ok());
            EXPECT_EQ(written.error().message(), c.error);
        }
        EXPECT_EQ(f.system.openFiles(), 1) << "the previous file stays current";
        failing = false;
        ASSERT_TRUE(f.log->write("day two\n", f.system.wallNow()).ok());
        EXPECT_EQ(f.content("./logs/vantrel-2021-03-05.log"), "day two\n");
        // The lost records must not have slipped into the previous day's file either.
        EXPECT_EQ(f.content(k_today), "day one\n");
        EXPECT_EQ(f.system.openFiles(), 1);
    }
}

TEST(RotatingLogFile, AFailedWriteIsReturnedUnchangedAndTheNextIsTriedAfresh) {
    Fixture f;
    bool full = true;
    f.system.failWhen([&](Op op, const std::string&) {
        return full && op == Op::Write ? std::optional<std::string>("No space left on device")
                                       : std::nullopt;
    });
    const auto written = f.log->write("a\n", f.system.wallNow());
    ASSERT_FALSE(written.ok());
    // The message names the operation, the path and the cause and has no prefix from the log; the
    // Logger puts its own in front.
    EXPECT_EQ(written.error().message(),
              "write ./logs/vantrel-2021-03-04.log: No space left on device");
    full = false;
    ASSERT_TRUE(f.log->write("b\n", f.system.wallNow()).ok());
    EXPECT_EQ(f.content(k_today), "b\n");
    EXPECT_EQ(f.system.count(Op::Symlink), 1) << "no second switch for the same name";
}

TEST(RotatingLogFile, DerivesTheSearchPatternAndRejectsMalformedPatterns) {
    struct Case {
        const char* pattern;
        const char* search; // nullptr: rejected
    };
    // Each directive becomes a star, %% included, and neighbouring stars merge, so %Y%m%d gives a
    // single one. Refused are an hour directive, a lone % at the end and a directive in the
    // directory part.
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
        FakeSystem system;
        auto created = RotatingLogFile::create({c.pattern, "./logs/l", 1, 1}, system, *utcZone(),
                                               [](std::string_view) {});
        ASSERT_EQ(created.ok(), c.search != nullptr) << c.pattern;
        if (created) {
            EXPECT_EQ(deriveSearchPattern(c.pattern), c.search);
        }
    }
    FakeSystem system;
    // With an age of 0 the cut-off would be the present moment and a file just written would
    // already be old enough to purge, so creation must refuse it.
    EXPECT_FALSE(RotatingLogFile::create({"./logs/%Y", "./logs/l", 0, 86400}, system, *utcZone(),
                                         [](std::string_view) {})
                     .ok());
}

// Reads in binary, so that a carriage return before a line feed is not lost on Windows. A missing
// file gives an empty string, so tests that care about the difference ask fs::exists.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The machine's files at the fake's time.
struct RealFixture {
    // Declared first and so destroyed last, after the system that works in it. The log is not a
    // member: a test makes it after the fixture, so that it closes its files before the directory
    // is removed.
    TempDirectory scratch;
    FakeSystem system{Instant{at(2021, 3, 4), 0}, FakeSystem::Files::OnDisk};
    std::string reported;

    std::unique_ptr<RotatingLogFile> make() {
        auto created = RotatingLogFile::create(
            {scratch.generic() + "/logs/vantrel-%Y-%m-%d.log",
             scratch.generic() + "/logs/vantrel.log", 7 * 24 * 3600, 24 * 3600},
            system, *utcZone(), [this](std::string_view line) { reported += line; });
        EXPECT_TRUE(created.ok());
        return std::move(created).value();
    }
    fs::path logs() const { return scratch.path() / "logs"; }
    void setDay(std::int64_t seconds) { system.setWall(Instant{seconds, 0}); }
};

// Where the platform can make links (POSIX, or Windows with the right) the link is in place;
// where it cannot (wine creates nothing), the switch says so and goes on.
void expectLinkedOrReported(const RealFixture& f, const char* fileName) {
    // The report decides which outcome is demanded: silence requires a correct link, and a report
    // must be about the link. Silence without a link fails, and so does a report about the lock.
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
    ASSERT_TRUE(log->write("{\"a\":1}\n", f.system.wallNow()).ok());
    EXPECT_EQ(readFile(f.logs() / "vantrel-2021-03-04.log"), "{\"a\":1}\n");
    EXPECT_FALSE(fs::exists(f.logs() / "vantrel-2021-03-04.log_lock"));
    expectLinkedOrReported(f, "vantrel-2021-03-04.log");
    EXPECT_TRUE(fs::exists(f.logs() / "vantrel-2021-03-04.log")) << "not purged";
}

TEST(RotatingLogFileOnDisk, RestartOnTheSameDayAppends) {
    RealFixture f;
    fs::create_directories(f.logs());
    // The unnamed stream is closed at the end of the statement, so the text is on disk and the
    // file is not held open when the log comes to it.
    std::ofstream(f.logs() / "vantrel-2021-03-04.log", std::ios::binary) << "earlier\n";
    auto log = f.make();
    ASSERT_TRUE(log->write("later\n", f.system.wallNow()).ok());
    f.setDay(at(2021, 3, 5));
    ASSERT_TRUE(log->write("next day\n", f.system.wallNow()).ok());
    EXPECT_EQ(readFile(f.logs() / "vantrel-2021-03-04.log"), "earlier\nlater\n");
    EXPECT_EQ(readFile(f.logs() / "vantrel-2021-03-05.log"), "next day\n");
}

TEST(RotatingLogFileOnDisk, ALeftBehindLockIsReportedAndLeftAlone) {
    RealFixture f;
    fs::create_directories(f.logs());
    std::ofstream(f.logs() / "vantrel-2021-03-04.log_lock", std::ios::binary) << "";
    auto log = f.make();
    ASSERT_TRUE(log->write("r\n", f.system.wallNow()).ok());
    const std::string lock = f.scratch.generic() + "/logs/vantrel-2021-03-04.log_lock";
    // Only the beginning is compared, since the system's wording after the path differs between
    // platforms.
    EXPECT_TRUE(f.reported.starts_with("failed to rotate: open " + lock + ": ")) << f.reported;
    // One line feed means one report: the missing link is not told as a second failure.
    EXPECT_EQ(std::count(f.reported.begin(), f.reported.end(), '\n'), 1);
    EXPECT_EQ(readFile(f.logs() / "vantrel-2021-03-04.log"), "r\n");
    EXPECT_TRUE(fs::exists(f.logs() / "vantrel-2021-03-04.log_lock"));
    // symlink_status looks at the link itself. A plain exists follows it and would also say no to
    // a link whose target is missing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(f.logs() / "vantrel.log")));
}

TEST(RotatingLogFileOnDisk, LogsBeingAFileFailsEveryRecordWithTheDirectoryCause) {
    RealFixture f;
    // A plain file under the directory's name makes mkdir fail. The log must not replace it, which
    // the last check of the test confirms.
    std::ofstream(f.logs(), std::ios::binary) << "in the way";
    auto log = f.make();
    const std::string directory = f.scratch.generic() + "/logs";
    for (int i = 0; i < 2; ++i) {
        const auto written = log->write("x\n", f.system.wallNow());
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
    // With an error code create_symlink does not throw where links are forbidden. The is_symlink
    // check after it catches a platform that reports success and creates nothing.
    std::error_code error;
    fs::create_symlink(outside, f.logs() / "vantrel-1-2-3.log", error);
    if (error || !fs::is_symlink(f.logs() / "vantrel-1-2-3.log")) {
        GTEST_SKIP() << "symbolic links cannot be made here";
    }
    // Old by its target's time, judged against a clock that reads the real time.
    const auto now = std::chrono::system_clock::now();
    // 200 hours lie beyond the seven days, 168 hours, that files are kept.
    fs::last_write_time(outside, std::chrono::file_clock::from_sys(now - std::chrono::hours(200)));
    // Seen from the fixture's date in 2021 the target would lie in the future, and the link would
    // stay.
    f.setDay(std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count());
    auto log = f.make();
    ASSERT_TRUE(log->write("r\n", f.system.wallNow()).ok());
    // The lock file, then the link on the purge's own thread.
    ASSERT_TRUE(f.system.awaitRemoved(2));
    EXPECT_FALSE(fs::exists(fs::symlink_status(f.logs() / "vantrel-1-2-3.log")));
    EXPECT_EQ(readFile(outside), "keep me");
    EXPECT_EQ(f.reported, "");
}

TEST(RotatingLogFileOnDisk, ADeviceUnderTheNameIsNeverWrittenTo) {
    if (!fs::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full here";
    }
    RealFixture f;
    fs::create_directories(f.logs());
    // /dev/full can be opened, but a write to it fails for lack of space. The message about a
    // regular file therefore shows that the log refused the device before writing to it.
    fs::create_symlink("/dev/full", f.logs() / "vantrel-2021-03-04.log");
    auto log = f.make();
    const std::string name = f.scratch.generic() + "/logs/vantrel-2021-03-04.log";
    for (int i = 0; i < 2; ++i) {
        const auto written = log->write("x\n", f.system.wallNow());
        ASSERT_FALSE(written.ok());
        EXPECT_EQ(written.error().message(), "no log file to write to: failed to open file " +
                                                 name + ": open " + name + ": not a regular file");
    }
}

} // namespace

namespace {

TEST(RotatingLogFile, ThroughTheLoggerARecordStampedBeforeMidnightLandsInThatDaysFile) {
    // A second later at every reading: the file is chosen by the record's own reading.
    FakeSystem system(Instant{at(2021, 3, 4, 23, 59, 59), 0});
    system.tickEachReading(1'000'000'000);
    auto created = RotatingLogFile::create(k_settings, system, *utcZone(), [](std::string_view) {});
    ASSERT_TRUE(created.ok());
    // The Logger passes the instant it stamped on the record to write, so the time field and the
    // file name cannot fall on different days.
    Logger logger(system, *utcZone(), std::move(created).value(), [](std::string_view) {});
    logger.log(LogLevel::Info, {"x"});
    const auto file = system.get(k_today);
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
    ASSERT_TRUE(log->write("a\n", f.system.wallNow()).ok());
    EXPECT_EQ(readFile(today), "{\"level\":\"info\",\"msg\":\"cut\na\n");
    // The log still has this file open, so whether the name goes at once depends on the platform.
    fs::remove(today);
    if (fs::exists(today)) {
        // Where a file open elsewhere goes only with its last handle (wine, Windows without
        // POSIX delete semantics) the name stays ours; the end-to-end test deletes it from
        // outside, as a user would.
        GTEST_SKIP() << "the deleted name stays while the file is open";
    }
    ASSERT_TRUE(log->write("b\n", f.system.wallNow()).ok());
    EXPECT_EQ(readFile(today), "b\n");
    // Takes the directory away as well, so the next write has to make it again before it can
    // create the file.
    fs::remove_all(f.logs());
    ASSERT_TRUE(log->write("c\n", f.system.wallNow()).ok());
    EXPECT_EQ(readFile(today), "c\n");
    // Both re-creations worked, so none may be reported as failed. Other reports are let through,
    // because the platform may be unable to make the link.
    EXPECT_EQ(f.reported.find("re-create"), std::string::npos) << f.reported;
}

TEST(RotatingLogFileOnDisk, ThroughTheLoggerLostRecordsAreAllTold) {
    RealFixture f;
    std::ofstream(f.logs(), std::ios::binary) << "in the way";
    // Declared before the logger, whose callback appends to it, so that it is still there while
    // the logger is destroyed.
    std::string lines;
    Logger logger(f.system, *utcZone(), f.make(), [&](std::string_view line) { lines += line; });
    logger.log(LogLevel::Error, {"a"});
    logger.printLine({"b"});
    logger.printLine({"c"});
    // The clock stands still, so the lines for b and c are held back after the one for a, and
    // close has to bring them out for the count below.
    logger.close(std::chrono::milliseconds(0));
    const std::string directory = f.scratch.generic() + "/logs";
    const std::string prefix = "Failed to write to log, no log file to write to: failed to create "
                               "directory " +
                               directory + ": mkdir " + directory + ": ";
    ASSERT_TRUE(lines.starts_with(prefix)) << lines;
    // At most one line a second; the lines held back are counted in the line after them, or at
    // the close.
    std::size_t told = 0;
    std::size_t start = 0;
    while (start < lines.size()) {
        const std::size_t end = lines.find('\n', start);
        // Besides checking the last line, this keeps the loop finite: end + 1 with npos would set
        // start back to 0.
        ASSERT_NE(end, std::string::npos);
        const std::string line = lines.substr(start, end - start);
        EXPECT_TRUE(line.starts_with(prefix)) << line;
        const std::size_t more = line.find(" (");
        // A line counts for itself plus the number in its brackets: the plain line gives 1 and the
        // one with "(1 more" gives 2, together 3. Adding 2 skips the space and the bracket, and
        // stoul stops at the first character that is not a digit.
        told += 1 + (more == std::string::npos ? 0 : std::stoul(line.substr(more + 2)));
        start = end + 1;
    }
    EXPECT_EQ(told, 3u) << lines;
}

TEST(InitLog, TouchesNothingBeforeTheFirstRecordThenWritesTodaysFile) {
    TempDirectory scratch;
    // The log goes to logs under the working directory, so the test moves into the scratch
    // directory and must move back before that directory is removed.
    const fs::path previous = fs::current_path();
    fs::current_path(scratch.path());
    // Inside the block the findings are only collected. An ASSERT that failed there would return
    // with the working directory still in the scratch directory.
    bool createdEarly = false;
    std::vector<std::string> files;
    {
        RealSystem system;
        Logger logger = initLog(system, *localZone());
        createdEarly = fs::exists("logs");
        logger.log(LogLevel::Error, {Error("exit status 1")});
        logger.printLine({"执行命令：", "echo <a> & b", "输出：", "a\r\n"});
        for (const auto& entry : fs::directory_iterator("logs")) {
            files.push_back(entry.path().filename().string());
        }
        // The file goes with the Logger, before the scratch directory.
    }
    fs::current_path(previous);

    EXPECT_FALSE(createdEarly);
    // The order of a directory listing is unspecified, and vantrel.log may stand beside the dated
    // file. Sorting puts the dated name first, because '-' comes before '.'.
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty());
    const std::string& name = files[0];
    // Dated names have a fixed length, so any date will do for the comparison.
    ASSERT_EQ(name.size(), std::string("vantrel-2021-03-04.log").size()) << name;
    ASSERT_TRUE(name.starts_with("vantrel-") && name.ends_with(".log")) << name;
    const std::string text = readFile(scratch.path() / "logs" / name);
    const std::size_t first = text.find('\n');
    ASSERT_NE(first, std::string::npos);
    // The prefix "vantrel-" has 8 characters and the date 10, so vantrel-2021-03-04.log gives
    // 2021-03-04.
    const std::string date = name.substr(8, 10);
    // The record's date is compared with the file's name and not with a fresh look at the clock,
    // which might already show the next day.
    EXPECT_TRUE(
        text.starts_with("{\"level\":\"error\",\"msg\":\"exit status 1\",\"time\":\"" + date))
        << text;
    // The spaces are those printLine puts between its operands; the angle brackets, the ampersand
    // and the line end inside the last operand appear escaped.
    const std::string message =
        "\"msg\":\"执行命令： echo \\u003ca\\u003e \\u0026 b 输出： a\\r\\n\"";
    EXPECT_NE(text.find(message), std::string::npos) << text;
    // Two records, two line feeds: the one inside the last operand must not have split its record.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
}

} // namespace
