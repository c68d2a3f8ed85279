/*
 * Drives Logger on a fake system and compares the exact bytes that reach its output and the lines
 * given to its failure reporter. A record passes the level threshold, has its operands joined and
 * escaped, and goes out as one JSON line stamped with the clock's time in the given zone.
 * LoggerFixture ties these parts together; tests that need another zone, another output or a write
 * that blocks build them on their own. The tests of close order their threads by events and joins,
 * so they do not rest on sleeping for long enough.
 */
#include "logging/logger.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "logging/rotating_log_file.hpp"
#include "tests/support/capture_log.hpp"
#include "tests/support/fake_system.hpp"
#include "tests/support/fake_zone.hpp"
#include "tests/support/test_event.hpp"
#include "time/civil_time.hpp"

namespace {

using Op = FakeSystem::Op;

// The order of the members matters: capture takes system, and logger takes both. The callback
// keeps this, so a fixture must not be copied or moved.
struct LoggerFixture {
    // 2021-03-04 05:06:07.999 UTC
    FakeSystem system{Instant{secondsFromCivil(2021, 3, 4, 5, 6, 7), 999'999'999}};
    CaptureLog capture{system};
    std::string reported;
    Logger logger{system, *utcZone(), capture.output(),
                  [this](std::string_view line) { reported += line; }};
};

// The end shared by the fixture's records. The clock stands a nanosecond short of 05:06:08, so a
// time that was rounded and not cut would fail here.
const std::string k_time = "\"time\":\"2021-03-04 05:06:07\"}\n";

TEST(Logger, WritesTheRecordFormatOfTheExample) {
    LoggerFixture f;
    f.logger.log(LogLevel::Error, {Error("exit status 1")});
    EXPECT_EQ(f.capture.text(), "{\"level\":\"error\",\"msg\":\"exit status 1\"," + k_time);
    // The whole record, line feed included, goes out in a single write.
    EXPECT_EQ(f.system.count(Op::Write), 1);
}

TEST(Logger, JoinsOperandsByTheRuleOfEachOperation) {
    const Error e1("e1");
    const Error e2("e2");
    struct Case {
        bool printLine;
        std::initializer_list<LogOperand> operands;
        const char* message;
    };
    // log puts a space between two neighbours only when neither is a string, so e1, e2, "x", e1
    // gives "e1 e2xe1". printLine puts one between all of them, so an empty last operand leaves a
    // space at the end.
    const Case cases[] = {
        {false, {"a", "b"}, "ab"},
        {false, {"a", e1}, "ae1"},
        {false, {e1, "a"}, "e1a"},
        {false, {e1, e2}, "e1 e2"},
        {false, {e1, e2, "x", e1}, "e1 e2xe1"},
        {false, {}, ""},
        {true, {"执行命令：", "echo 1", "输出：", ""}, "执行命令： echo 1 输出： "},
        {true, {"a", e1, e2}, "a e1 e2"},
        {true, {"out\r\n"}, "out\\r\\n"},
        {false, {"100% %d %v %s"}, "100% %d %v %s"},
    };
    for (const Case& c : cases) {
        LoggerFixture f;
        if (c.printLine) {
            f.logger.printLine(c.operands);
        } else {
            f.logger.log(LogLevel::Info, c.operands);
        }
        EXPECT_EQ(f.capture.text(),
                  std::string("{\"level\":\"info\",\"msg\":\"") + c.message + "\"," + k_time)
            << c.message;
    }
}

TEST(Logger, NamesLevelsAndDropsThoseAboveTheThreshold) {
    struct Case {
        unsigned level;
        const char* name; // nullptr: dropped
    };
    const Case cases[] = {
        {0, "panic"}, {1, "fatal"}, {2, "error"}, {3, "warning"},
        {4, "info"},  {5, nullptr}, {6, nullptr},
    };
    for (const Case& c : cases) {
        LoggerFixture f;
        // The cast lets the table name levels by number. The threshold lies at info, 4, so 5 and 6
        // must leave the output empty.
        f.logger.log(static_cast<LogLevel>(c.level), {"m"});
        const std::string expected = c.name == nullptr ? ""
                                                       : std::string("{\"level\":\"") + c.name +
                                                             "\",\"msg\":\"m\"," + k_time;
        EXPECT_EQ(f.capture.text(), expected) << c.level;
    }
    // These levels are not written by this logger, so their names are asked for directly.
    EXPECT_EQ(levelName(LogLevel::Debug), "debug");
    EXPECT_EQ(levelName(LogLevel::Trace), "trace");
    EXPECT_EQ(levelName(static_cast<LogLevel>(7)), "unknown");
}

TEST(Logger, TimeIsLocalWallClockWithoutFraction) {
    // Two hours east of UTC; 23:59:59.9 UTC on 31 December reads 01:59:59 on 1 January.
    const FakeZone zone("Test/Steps", 7200);
    const std::int64_t utc = secondsFromCivil(2020, 12, 31, 23, 59, 59);
    FakeSystem system(Instant{utc, 900'000'000});
    CaptureLog capture(system, zone);
    Logger logger(system, zone, capture.output(), [](std::string_view) {});
    logger.log(LogLevel::Info, {"x"});
    EXPECT_EQ(capture.text(),
              "{\"level\":\"info\",\"msg\":\"x\",\"time\":\"2021-01-01 01:59:59\"}\n");
}

TEST(Logger, AFailedWriteReportsAtMostOneLineASecondAndTheNextRecordIsTriedAfresh) {
    LoggerFixture f;
    std::atomic<bool> full{true};
    f.system.failWhen([&](Op op, const std::string&) {
        return full && op == Op::Write ? std::optional<std::string>("No space left on device")
                                       : std::nullopt;
    });
    const std::string line =
        "Failed to write to log, write ./logs/records.log: No space left on device";
    f.logger.log(LogLevel::Error, {"a"});
    f.logger.log(LogLevel::Error, {"b"});
    f.logger.log(LogLevel::Error, {"c"});
    // The fake clock stands still, so b and c fall into the same second as a and their lines are
    // held back.
    EXPECT_EQ(f.reported, line + "\n");
    full = false;
    f.logger.log(LogLevel::Error, {"d"});
    EXPECT_EQ(f.capture.text(), "{\"level\":\"error\",\"msg\":\"d\"," + k_time);
    // Four records, four attempts: the limit holds for the reported lines, not for the writes.
    EXPECT_EQ(f.system.count(Op::Write), 4);
    // The lines held back are told at the close: the last of them, counting the one before.
    f.logger.close(std::chrono::milliseconds(0));
    // The first line told of a, the last one stands for c and counts b, so the three lost records
    // are accounted for.
    EXPECT_EQ(f.reported, line + "\n" + line + " (1 more like it dropped)\n");
}

TEST(Logger, WithoutOutputRecordsAreDropped) {
    FakeSystem system;
    std::string reported;
    Logger logger(system, *utcZone(), nullptr, [&](std::string_view line) { reported += line; });
    logger.log(LogLevel::Error, {"lost"});
    // Having no output is not a failure, so nothing is reported either.
    EXPECT_EQ(reported, "");
    EXPECT_EQ(system.count(Op::Write), 0);
}

TEST(Logger, ConcurrentRecordsAreWrittenWhole) {
    LoggerFixture f;
    const std::string big(20000, 'x');
    constexpr int k_records = 100;
    const auto run = [&](const char* tag) {
        for (int i = 0; i < k_records; ++i) {
            f.logger.printLine({tag, big});
        }
    };
    std::thread first(run, "A");
    std::thread second(run, "B");
    first.join();
    second.join();
    const std::string text = f.capture.text();
    const std::string lineA = "{\"level\":\"info\",\"msg\":\"A " + big + "\"," + k_time;
    const std::string lineB = "{\"level\":\"info\",\"msg\":\"B " + big + "\"," + k_time;
    std::size_t pos = 0;
    int a = 0;
    int b = 0;
    while (pos < text.size()) {
        if (text.compare(pos, lineA.size(), lineA) == 0) {
            ++a;
        } else if (text.compare(pos, lineB.size(), lineB) == 0) {
            ++b;
        } else {
            FAIL() << "torn line at " << pos;
        }
        // One length serves both lines because the tags A and B are one character each; tags of
        // different lengths would put the scan out of step.
        pos += lineA.size();
    }
    EXPECT_EQ(a, k_records);
    EXPECT_EQ(b, k_records);
}

TEST(Logger, OneClockReadingGivesTheRecordsTimeAndReachesTheOutput) {
    // A second later at every reading: two readings for one record would disagree.
    FakeSystem system(Instant{secondsFromCivil(2021, 3, 4, 23, 59, 59), 0});
    system.tickEachReading(1'000'000'000);
    auto file = RotatingLogFile::create(
        {"./logs/vantrel-%Y-%m-%d.log", "./logs/vantrel.log", 7 * 24 * 3600, 24 * 3600}, system,
        *utcZone(), [](std::string_view) {});
    ASSERT_TRUE(file.ok());
    Logger logger(system, *utcZone(), std::move(file).value(), [](std::string_view) {});
    logger.log(LogLevel::Info, {"x"});
    // The reading that gave the time chose the file: the day before midnight.
    const auto written = system.get("./logs/vantrel-2021-03-04.log");
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(written->content,
              "{\"level\":\"info\",\"msg\":\"x\",\"time\":\"2021-03-04 23:59:59\"}\n");
    // A second reading would have said 00:00:00 on 5 March and made this file.
    EXPECT_FALSE(system.get("./logs/vantrel-2021-03-05.log").has_value());
}

// Holds every write until opened; says when a write has begun.
struct GatedWrites {
    TestEvent entered;
    TestEvent opened;

    // Uses the failure hook as a gate: a write that has reached the hook is under way, waits there
    // for opened, and then succeeds because the hook returns nullopt. The hook keeps this, so the
    // gate must outlive the writes.
    void install(FakeSystem& system) {
        system.failWhen([this](Op op, const std::string&) -> std::optional<std::string> {
            if (op == Op::Write) {
                entered.set();
                // Bounded, so that a gate that is never opened delays the write but does not hang
                // it.
                opened.waitFor(std::chrono::seconds(30));
            }
            return std::nullopt;
        });
    }
};

TEST(Logger, CloseLetsTheRecordBeingWrittenFinishAndDropsLaterOnes) {
    FakeSystem system;
    CaptureLog capture(system);
    GatedWrites gate;
    gate.install(system);
    Logger logger(system, *utcZone(), capture.output(), [](std::string_view) {});
    std::thread writer([&] { logger.log(LogLevel::Info, {"under way"}); });
    // Only from here on is the record surely being written; a close that came earlier could drop
    // it.
    ASSERT_TRUE(gate.entered.waitFor(std::chrono::seconds(30)));
    const std::string line = "{\"level\":\"info\",\"msg\":\"under way\","
                             "\"time\":\"1970-01-01 00:00:00\"}\n";
    // What the file holds when close returns: the whole record, had close waited for it.
    std::string atClose;
    // close needs a thread of its own: it waits for a write that ends only once this thread opens
    // the gate.
    std::thread closer([&] {
        logger.close(std::chrono::seconds(60));
        atClose = capture.text();
    });
    // Whether close has begun by now is left open; in either case it may return only with the
    // record whole.
    gate.opened.set();
    writer.join();
    closer.join();
    EXPECT_EQ(atClose, line);
    logger.log(LogLevel::Info, {"after"});
    EXPECT_EQ(capture.text(), line);
}

TEST(Logger, CloseGivesUpOnAWriteThatOutlastsItsLimit) {
    FakeSystem system;
    CaptureLog capture(system);
    GatedWrites gate;
    gate.install(system);
    Logger logger(system, *utcZone(), capture.output(), [](std::string_view) {});
    std::thread writer([&] { logger.log(LogLevel::Info, {"stuck"}); });
    ASSERT_TRUE(gate.entered.waitFor(std::chrono::seconds(30)));
    logger.close(std::chrono::milliseconds(20)); // returns although the write goes on
    // Opened only after close has returned, so a close that ignored its limit would have sat out
    // the gate's 30 seconds.
    gate.opened.set();
    // The writer still uses the logger, the capture and the system, so it must end before they are
    // destroyed.
    writer.join();
}

} // namespace
