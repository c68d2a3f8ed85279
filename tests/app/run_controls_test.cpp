/*
 * Feeds readRunControls one entry per table row and checks either the exact refusal text or the
 * name, missed-run policy and window it gives back. A row's optional fields are copied into an
 * entry whose command and schedule stay the same, so the outcome depends on the row alone. Rows
 * with an error text end at the message check; the others go on to compare the values, the window
 * in nanoseconds.
 */
#include "app/run_controls.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// Returns an optional so that a row can hold either a value or std::nullopt, which stands for no
// value at all.
std::optional<EntryValue> text(std::string value) {
    return EntryValue{EntryValue::Kind::Text, std::move(value)};
}

// Makes a value whose kind is not text but which still carries its written form: other("7") is
// refused as `invalid name 7`, without the quotes a text gets.
std::optional<EntryValue> other(std::string value) {
    return EntryValue{EntryValue::Kind::Other, std::move(value)};
}

} // namespace

TEST(RunControls, ReadsTheNameAndTheMissedRuns) {
    struct Case {
        std::optional<EntryValue> name;
        bool nameTaken;
        std::optional<EntryValue> missed;
        std::optional<EntryValue> within;
        const char* error;       // nullptr when accepted
        const char* shownName;   // when accepted
        MissedRuns missedRuns;   // when accepted
        std::int64_t withinSecs; // when accepted
    };
    const std::string hundred(100, 'x');
    // The character takes three bytes in UTF-8, so this name is 300 bytes long and would be
    // refused by a limit on bytes.
    std::string hundredWide;
    for (int i = 0; i < 100; ++i) {
        hundredWide += "备";
    }
    const Case cases[] = {
        {std::nullopt, false, std::nullopt, std::nullopt, nullptr, "", MissedRuns::Skip, 86400},
        {text("nightly backup"), false, text("run_once"), text("90m"), nullptr, "nightly backup",
         MissedRuns::RunOnce, 5400},
        {text(hundred), false, text("skip"), std::nullopt, nullptr, hundred.c_str(),
         MissedRuns::Skip, 86400},
        // The limit counts characters, not bytes.
        {text(hundredWide), false, std::nullopt, std::nullopt, nullptr, hundredWide.c_str(),
         MissedRuns::Skip, 86400},
        {text(hundred + "x"), false, std::nullopt, std::nullopt,
         "invalid name: longer than 100 characters", nullptr, MissedRuns::Skip, 0},
        {text(""), false, std::nullopt, std::nullopt, "invalid name \"\": a name must not be empty",
         nullptr, MissedRuns::Skip, 0},
        {other("7"), false, std::nullopt, std::nullopt, "invalid name 7: a text is expected",
         nullptr, MissedRuns::Skip, 0},
        {text("backup"), true, std::nullopt, std::nullopt,
         "duplicate name \"backup\": an earlier entry has it", nullptr, MissedRuns::Skip, 0},
        {std::nullopt, false, text("yes"), std::nullopt,
         "invalid missed value \"yes\": \"skip\" or \"run_once\" is expected", nullptr,
         MissedRuns::Skip, 0},
        {std::nullopt, false, other("true"), std::nullopt,
         "invalid missed value true: \"skip\" or \"run_once\" is expected", nullptr,
         MissedRuns::Skip, 0},
        {std::nullopt, false, text("run_once"), text("a day"),
         "invalid missed_within \"a day\": time: invalid duration \"a day\"", nullptr,
         MissedRuns::Skip, 0},
        {std::nullopt, false, text("run_once"), text("-1h"),
         "invalid missed_within \"-1h\": the window must be longer than 0s", nullptr,
         MissedRuns::Skip, 0},
        {std::nullopt, false, text("run_once"), other("24"),
         "invalid missed_within \"24\": a duration text such as \"24h\" is expected", nullptr,
         MissedRuns::Skip, 0},
    };
    for (const Case& c : cases) {
        CrontabCmdList entry{"echo a", "* * * * *"};
        entry.Name = c.name;
        entry.NameTaken = c.nameTaken;
        entry.Missed = c.missed;
        entry.MissedWithin = c.within;
        const Expected<RunControls> controls = readRunControls(entry, RunSettings{});
        const std::string label = c.name ? c.name->text : "-";
        if (c.error != nullptr) {
            ASSERT_FALSE(controls) << label;
            EXPECT_EQ(controls.error().message(), c.error);
            // A refused result holds no value, so the reads below must not be reached.
            continue;
        }
        ASSERT_TRUE(controls) << label << ": " << controls.error().message();
        EXPECT_EQ(controls->name, c.shownName);
        EXPECT_EQ(controls->missed, c.missedRuns) << label;
        // A window of "90m" is 5400 seconds and must come back as 5,400,000,000,000 nanoseconds;
        // with no window given the rows expect a day, 86400 seconds.
        EXPECT_EQ(controls->missedWithinNanos, c.withinSecs * 1'000'000'000) << label;
    }
}
