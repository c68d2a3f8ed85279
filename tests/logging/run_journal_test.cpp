/*
 * Checks the run journal, which records task starts, ends and skips as JSON lines, from formatting
 * through daily files to parsing. The append functions are tested first, against exact text in
 * fixed zones. RunJournal is then driven through a fake system, so that a day change and a failed
 * write can be staged without a disk. The last test feeds appended lines to readJournalLine, tying
 * writer and reader to one format. A change to field order, escaping or time layout therefore
 * breaks the expected strings here.
 */
#include "logging/run_journal.hpp"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/fake_system.hpp"
#include "tests/support/fake_zone.hpp"
#include "time/civil_time.hpp"

namespace {

using Op = FakeSystem::Op;

// The fields are taken as UTC, so a case's local time differs from them by its zone's offset.
std::int64_t at(int year, int month, int day, int hour, int minute, int second) {
    return secondsFromCivil(year, month, day, hour, minute, second);
}

// 2026-12-18 01:30:00 UTC, 09:30 in the +08:00 zone of the cases.
const Instant k_scheduled{at(2026, 12, 18, 1, 30, 0), 0};

// The task name, id 3, run 7 and empty node reappear literally in the expected lines below, so
// changing a value here means changing those strings too. Tests that need a node or another task
// name set it on the returned copy.
RunStart startAt(Instant started) {
    return RunStart{"nightly backup", 3, k_scheduled, started, 7, ""};
}

} // namespace

// Milliseconds are cut, not rounded: 999'999'999 ns shows as .999, where rounding would carry into
// the next second. The offset can also move the date: 02:00 on 1 January less 3:30 is 22:30 on 31
// December of the year before. Seconds appear in the offset only when it has some, as in
// +00:20:05.
TEST(RunJournal, TimesCarryTheLocalOffsetAndMilliseconds) {
    const FakeZone east("east", 8 * 3600);
    const FakeZone west("west", -(3 * 3600 + 30 * 60));
    const FakeZone odd("odd", 20 * 60 + 5);
    struct Case {
        // Held by reference so that each case uses the zone object itself and not a sliced copy of
        // its base; the zones are declared before the table and outlive it.
        const Zone& zone;
        Instant instant;
        const char* shown;
    };
    const Case cases[] = {
        {east, {at(2026, 12, 18, 1, 30, 0), 0}, "2026-12-18T09:30:00.000+08:00"},
        {east, {at(2026, 12, 31, 23, 59, 59), 999'999'999}, "2027-01-01T07:59:59.999+08:00"},
        {west, {at(2026, 1, 1, 2, 0, 0), 120'500'000}, "2025-12-31T22:30:00.120-03:30"},
        {*utcZone(), {at(2026, 6, 1, 0, 0, 0), 1'000'000}, "2026-06-01T00:00:00.001+00:00"},
        {odd, {at(2026, 6, 1, 0, 0, 0), 0}, "2026-06-01T00:20:05.000+00:20:05"},
    };
    for (const Case& c : cases) {
        // A fresh string for each case, because appendJournalTime adds to what is already there.
        std::string line;
        appendJournalTime(line, c.instant, c.zone);
        EXPECT_EQ(line, c.shown);
    }
}

TEST(RunJournal, EachEventIsOneWholeJsonLine) {
    const FakeZone zone("east", 8 * 3600);
    // The 4 ms here and 9 ms in the end time make the duration 2005 ms, which shows that it is
    // computed from the full instants and not from whole seconds.
    const Instant started{k_scheduled.seconds, 4'000'000};
    const Instant ended{k_scheduled.seconds + 2, 9'000'000};
    RunEnd failed{startAt(started), ended, RunOutcome::Failed, 3,
                  std::nullopt,     12,    "exit status 3",    std::nullopt};
    // The missed time lies 86'000 s, or 23:53:20, before the scheduled 09:30:00, which gives
    // 09:36:40 on the previous local day.
    RunEnd caughtUp{startAt(started),
                    ended,
                    RunOutcome::CaughtUp,
                    0,
                    std::nullopt,
                    0,
                    "",
                    Instant{k_scheduled.seconds - 86'000, 0}};
    caughtUp.start.node = "node-a";
    // With no exit code but a signal, the line keeps "exit_code":null and gains a "signal" field.
    RunEnd killed{startAt(started), ended,       RunOutcome::Failed, std::nullopt, 9, 0,
                  "signal: killed", std::nullopt};
    // Neither exit code nor signal is set: exit_code is still written as null, while signal and
    // the empty reason are left out altogether.
    RunEnd timedOut{
        startAt(started), ended, RunOutcome::TimedOut, std::nullopt, std::nullopt, 5000, "",
        std::nullopt};
    // Whatever the task is called, the line stays one valid JSON object.
    RunStart odd = startAt(started);
    odd.task = "a\"b\\c\n</x>";
    // Split off from the task field so that the oddly named task can share the same tail. The
    // comparison is on whole strings, so field order counts as well as content.
    const std::string afterTask = R"("id":3,"scheduled":"2026-12-18T09:30:00.000+08:00",)"
                                  R"("started":"2026-12-18T09:30:00.004+08:00","run":7)";
    const std::string common = R"("task":"nightly backup",)" + afterTask;
    const std::string endCommon =
        common + R"(,"ended":"2026-12-18T09:30:02.009+08:00","duration_ms":2005)";
    struct Case {
        std::string line;
        std::string expected;
    };
    std::string start, end1, end2, end3, end4, oddLine, skipped;
    appendStartLine(start, startAt(started), zone);
    appendEndLine(end1, failed, zone);
    appendEndLine(end2, caughtUp, zone);
    appendEndLine(end3, killed, zone);
    appendEndLine(end4, timedOut, zone);
    appendStartLine(oddLine, odd, zone);
    // A skipped line carries one "time" and a count in place of the scheduled, started and run
    // fields; the empty node is omitted here too.
    appendSkippedLine(skipped, "nightly backup", 3, ended, 4, "", zone);
    const Case cases[] = {
        {start, R"({"event":"start",)" + common + "}\n"},
        {end1,
         R"({"event":"end",)" + endCommon +
             R"(,"outcome":"failed","exit_code":3,"output_bytes":12,"reason":"exit status 3"})" +
             "\n"},
        {end2, R"({"event":"end",)" + endCommon +
                   R"(,"outcome":"caught_up","exit_code":0,"output_bytes":0,)"
                   R"("missed":"2026-12-17T09:36:40.000+08:00","node":"node-a"})" +
                   "\n"},
        {end3, R"({"event":"end",)" + endCommon +
                   R"(,"outcome":"failed","exit_code":null,"signal":9,"output_bytes":0,)"
                   R"("reason":"signal: killed"})" +
                   "\n"},
        {end4, R"({"event":"end",)" + endCommon +
                   R"(,"outcome":"timed_out","exit_code":null,"output_bytes":5000})" + "\n"},
        {oddLine, R"({"event":"start","task":"a\"b\\c\n\u003c/x\u003e",)" + afterTask + "}\n"},
        {skipped, R"({"event":"skipped","task":"nightly backup","id":3,)"
                  R"("time":"2026-12-18T09:30:02.009+08:00","count":4})"
                  "\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.line, c.expected);
    }
}

// The date in a file name follows the event's own instant in the journal's zone. The fake clock is
// set to 20:00 local on the 18th and the test never moves it, yet the end line lands in the file
// of the 19th.
TEST(RunJournal, WritesDailyFilesBesideTheLogAndAFailedWriteCostsOneLine) {
    FakeSystem system(Instant{at(2026, 12, 18, 12, 0, 0), 0});
    const FakeZone zone("east", 8 * 3600);
    std::string reported;
    auto file = RotatingLogFile::create(
        RotatingLogSettings{std::string(k_journalPattern), "", 7 * 24 * 3600, 24 * 3600}, system,
        zone, [&](std::string_view line) { reported += line; });
    ASSERT_TRUE(file.ok());
    // The journal takes over the opened file. Both callbacks append to the same string, which is
    // declared earlier and so outlives them.
    RunJournal journal(zone, std::move(file).value(),
                       [&](std::string_view line) { reported += line; });
    EXPECT_EQ(journal.nextRun(), 1u);
    EXPECT_EQ(journal.nextRun(), 2u);

    const Instant evening{at(2026, 12, 18, 15, 59, 59), 0}; // 23:59:59 local
    const Instant midnight{at(2026, 12, 18, 16, 0, 0), 0};  // the next local day
    journal.start(startAt(evening));
    int writes = 0;
    // Installed after the start line is written, so that line succeeds. The counter rises only for
    // Write operations, thanks to the short circuit, and only the first one from here on fails.
    system.failWhen([&](Op op, const std::string&) -> std::optional<std::string> {
        if (op == Op::Write && ++writes == 1) {
            return "No space left on device";
        }
        return std::nullopt;
    });
    // This call meets the failing write, so its line is the one lost; the end call after it must
    // still succeed.
    journal.skipped("nightly backup", 3, evening, 2, "");
    journal.end(
        RunEnd{startAt(evening), midnight, RunOutcome::Ok, 0, std::nullopt, 0, "", std::nullopt});
    const auto first = system.get("./logs/runs-2026-12-18.jsonl");
    const auto second = system.get("./logs/runs-2026-12-19.jsonl");
    ASSERT_TRUE(first && second);
    // Position 1 is just after the opening brace, so the start line is the first thing in the
    // file.
    EXPECT_EQ(first->content.find("\"event\":\"start\""), 1u);
    EXPECT_EQ(first->content.find("skipped"), std::string::npos);
    // Position 1 again: nothing precedes the end line, so the lost skipped line was not carried
    // over into the next day's file either.
    EXPECT_EQ(second->content.find("\"event\":\"end\""), 1u);
    EXPECT_NE(reported.find("Failed to write to run journal, "), std::string::npos) << reported;
    // The journal has no link of its own, and the log's link is not touched.
    EXPECT_EQ(system.count(Op::Symlink), 0);
    EXPECT_FALSE(system.get("./logs/vantrel.log"));
}

TEST(RunJournal, ReadsBackWhatItWritesAndRefusesOtherLines) {
    const FakeZone zone("east", 8 * 3600);
    const Instant started{k_scheduled.seconds, 4'000'000};
    const Instant ended{k_scheduled.seconds + 2, 9'000'000};
    RunStart odd = startAt(started);
    // Mixes multi-byte UTF-8 with characters that the writer escapes, so equality after reading
    // shows that unescaping undoes the escaping exactly.
    odd.task = "备份 \"a\"\n\xf0\x9f\x98\x80</x>";
    odd.node = "node-a";
    RunEnd end{odd,          ended, RunOutcome::CaughtUp, -1073741510,
               std::nullopt, 12,    "exit status 1",      Instant{k_scheduled.seconds - 3600, 0}};
    std::string startLine, endLine, skippedLine;
    appendStartLine(startLine, odd, zone);
    appendEndLine(endLine, end, zone);
    appendSkippedLine(skippedLine, "t", 2, ended, 5, "", zone);
    JournalLine line;
    ASSERT_TRUE(
        readJournalLine(std::string_view(startLine).substr(0, startLine.size() - 1), zone, line));
    EXPECT_EQ(line.event, JournalLine::Event::Start);
    EXPECT_EQ(line.task, odd.task);
    EXPECT_EQ(line.id, 3);
    EXPECT_EQ(line.run, 7u);
    EXPECT_EQ(line.scheduled, k_scheduled);
    // Exact equality works because the instants used hold whole milliseconds; anything finer would
    // be cut when written.
    EXPECT_EQ(line.started, started);
    // Passed with its final newline, whereas the start line had it removed: the reader accepts
    // both forms.
    ASSERT_TRUE(readJournalLine(endLine, zone, line));
    EXPECT_EQ(line.event, JournalLine::Event::End);
    EXPECT_EQ(line.task, odd.task);
    EXPECT_EQ(line.ended, ended);
    EXPECT_EQ(line.durationMs, 2005);
    EXPECT_EQ(line.outcome, RunOutcome::CaughtUp);
    EXPECT_EQ(line.exitCode, -1073741510);
    EXPECT_EQ(line.outputBytes, 12u);
    EXPECT_EQ(line.missed, (Instant{k_scheduled.seconds - 3600, 0}));
    ASSERT_TRUE(readJournalLine(skippedLine, zone, line));
    EXPECT_EQ(line.event, JournalLine::Event::Skipped);
    EXPECT_EQ(line.count, 5);
    EXPECT_EQ(line.time, ended);
    // A later line of the same shape leaves nothing of the one before.
    ASSERT_TRUE(readJournalLine(R"({"event":"end","task":"t","outcome":"ok","exit_code":null})",
                                zone, line));
    // The same object earlier held exit code -1073741510 and a missed time, and both must now be
    // empty. A null exit_code reads as no value, unlike the null id refused below.
    EXPECT_FALSE(line.exitCode.has_value());
    EXPECT_FALSE(line.missed.has_value());

    // Apart from the first three, the entries stay close to a valid line, so each pins down one
    // reason for refusal.
    const char* const refused[] = {
        "",
        "{}",
        "not json",
        R"({"event":"start","task":"t")",                        // cut short
        R"({"event":"start","task":"t"} x)",                     // more after the object
        R"({"event":"begin","task":"t"})",                       // unknown event
        R"({"event":"end","task":"t"})",                         // an end without its outcome
        R"({"event":"end","task":"t","outcome":"fine"})",        // unknown outcome
        R"({"event":"start"})",                                  // no task
        R"({"event":"start","task":"t","started":"yesterday"})", // a time that does not read
        R"({"event":"start","task":"t","run":"7"})",             // a number as a text
        R"({"event":"start","task":"t\ud800"})",                 // a lone surrogate
        R"({"event":"start","task":"t","id":null})",
    };
    for (const char* text : refused) {
        EXPECT_FALSE(readJournalLine(text, zone, line)) << text;
    }
}
