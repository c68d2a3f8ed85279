/*
 * Checks how schedule expressions in five-field and six-field form are parsed: the exact error
 * messages, the value sets of each field, the zone taken from a prefix, the rule for clock steps
 * and the delay of "@every". Most tests walk a table, parse each expression and cast the resulting
 * schedule to its concrete class to look inside. Expected sets are 64-bit masks built by two small
 * helpers, with one extra mark for a star. The last test feeds generated expressions to both forms
 * and checks general rules instead of exact results.
 */
#include "schedule/expression_parser.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "schedule/field_schedule.hpp"
#include "schedule/interval_schedule.hpp"

namespace {

using Form = ExpressionParser::Form;
constexpr Form k_five = Form::FiveField;
constexpr Form k_six = Form::SixField;
// A set carries this mark beside its values when the field was a plain "*" or "?". It tells "*"
// from "1-31/1", which has the same days but no mark, so expected sets must include it wherever
// the parser would.
constexpr std::uint64_t k_star = FieldSchedule::k_starMark;

// Builds a mask in which bit n stands for the value n: {1, 3, 5} gives 2 + 8 + 32 = 42. Values
// must lie in 0 to 63; the 64-bit one keeps shifts such as 59 valid. Duplicates fall together, and
// order does not matter.
std::uint64_t values(std::initializer_list<int> list) {
    std::uint64_t set = 0;
    for (const int value : list) {
        set |= std::uint64_t{1} << value;
    }
    return set;
}

// Same mask for a stepped range. The last value belongs to it only if a step lands there: 10 to 20
// by 3 gives 10, 13, 16 and 19. The step must be positive, or the loop would not end.
std::uint64_t span(int first, int last, int step = 1) {
    std::uint64_t set = 0;
    for (int value = first; value <= last; value += step) {
        set |= std::uint64_t{1} << value;
    }
    return set;
}

std::string parseError(Form form, std::string_view expression) {
    const auto parsed = ExpressionParser(form).parse(expression);
    // An accepted expression yields a marker text, so a table row that should fail shows up as a
    // plain mismatch, and the error is read only when there is one.
    return parsed ? std::string("<accepted>") : parsed.error().message();
}

// Gives null when the schedule is of another class, such as an interval. The pointer does not own
// the schedule, so the parse result must outlive it.
const FieldSchedule* asFields(const std::unique_ptr<const Schedule>& schedule) {
    return dynamic_cast<const FieldSchedule*>(schedule.get());
}

} // namespace

TEST(ExpressionParser, RejectsWithTheLanguagesMessages) {
    struct Case {
        Form form;
        const char* expression;
        const char* message;
    };
    // Several rows fix which error wins. Fields are judged from the left, so "99 99" reports the
    // minute, and "1x-2-3" fails on its start before the hyphens are counted. A single value with
    // a step runs to the field's maximum, so "70/5" is the range 70 to 59. Numbers must fit 32
    // bits: 2147483647 is read and then found too large for the field, while 2147483648 already
    // fails as a number. Month names work as range ends, but not as steps.
    const Case cases[] = {
        {k_five, "", "empty spec string"},
        {k_six, "", "empty spec string"},
        {k_five, "0 0 * * * *", "expected exactly 5 fields, found 6: [0 0 * * * *]"},
        {k_six, "0 0 * * *", "expected exactly 6 fields, found 5: [0 0 * * *]"},
        {k_five, "   ", "expected exactly 5 fields, found 0: []"},
        {k_five, "0 0 * *", "expected exactly 5 fields, found 4: [0 0 * *]"},
        {k_five, " @daily", "expected exactly 5 fields, found 1: [@daily]"},
        {k_five, "@daily ", "unrecognized descriptor: @daily "},
        {k_five, "@Daily", "unrecognized descriptor: @Daily"},
        {k_five, "@every", "unrecognized descriptor: @every"},
        {k_five, "@reboot", "unrecognized descriptor: @reboot"},
        {k_five, "TZ=UTC  @Daily ", "unrecognized descriptor: @Daily"},
        {k_five, "0 0 * * fri-mon", "beginning of range (5) beyond end of range (1): fri-mon"},
        {k_five, "0 24 * * *", "end of range (24) above maximum (23): 24"},
        {k_five, "70/5 * * * *", "beginning of range (70) beyond end of range (59): 70/5"},
        {k_five, "0 0 0 * *", "beginning of range (0) below minimum (1): 0"},
        {k_five, "0 0 * 0 *", "beginning of range (0) below minimum (1): 0"},
        {k_five, "0 0 * * 7", "end of range (7) above maximum (6): 7"},
        {k_five, "0 0 * 13 *", "end of range (13) above maximum (12): 13"},
        {k_five, "0 0 * 1-jan2 *",
         "failed to parse int from jan2: atoi: parsing \"jan2\": invalid syntax"},
        {k_five, "0 0 * January *",
         "failed to parse int from January: atoi: parsing \"January\": invalid syntax"},
        {k_five, "0 jan * * *",
         "failed to parse int from jan: atoi: parsing \"jan\": invalid syntax"},
        {k_five, "0 0 * */jan *",
         "failed to parse int from jan: atoi: parsing \"jan\": invalid syntax"},
        {k_five, "1-2-3 * * * *", "too many hyphens: 1-2-3"},
        {k_five, "*/2/3 * * * *", "too many slashes: */2/3"},
        {k_five, "*/0 * * * *", "step of range should be a positive number: */0"},
        {k_five, "*/-0 * * * *", "step of range should be a positive number: */-0"},
        {k_five, "*/-2 * * * *", "negative number (-2) not allowed: -2"},
        {k_five, "5/ * * * *", "failed to parse int from : atoi: parsing \"\": invalid syntax"},
        {k_five, "-5 * * * *", "failed to parse int from : atoi: parsing \"\": invalid syntax"},
        {k_five, "1x-2-3 * * * *",
         "failed to parse int from 1x: atoi: parsing \"1x\": invalid syntax"},
        {k_five, "** * * * *", "failed to parse int from **: atoi: parsing \"**\": invalid syntax"},
        {k_five, "99 99 * * *", "end of range (99) above maximum (59): 99"},
        {k_six, "60 99 * * * *", "end of range (60) above maximum (59): 60"},
        {k_five, "0x5 * * * *",
         "failed to parse int from 0x5: atoi: parsing \"0x5\": invalid syntax"},
        {k_five, "1_0 * * * *",
         "failed to parse int from 1_0: atoi: parsing \"1_0\": invalid syntax"},
        {k_five, "2147483648 * * * *",
         "failed to parse int from 2147483648: atoi: parsing \"2147483648\": value out of range"},
        {k_five, "*/99999999999999999999 * * * *",
         "failed to parse int from 99999999999999999999: atoi: parsing "
         "\"99999999999999999999\": value out of range"},
        {k_five, "2147483647 * * * *", "end of range (2147483647) above maximum (59): 2147483647"},
        {k_five, "*/-2147483648 * * * *", "negative number (-2147483648) not allowed: -2147483648"},
        {k_five, "*/-2147483649 * * * *",
         "failed to parse int from -2147483649: atoi: parsing \"-2147483649\": value out of range"},
        {k_five, "3-1 * * * *", "beginning of range (3) beyond end of range (1): 3-1"},
        {k_five, "1,2,x * * * *",
         "failed to parse int from x: atoi: parsing \"x\": invalid syntax"},
        {k_five, "@every 5x",
         "failed to parse duration @every 5x: time: unknown unit \"x\" in duration \"5x\""},
        {k_five, "@every 30",
         "failed to parse duration @every 30: time: missing unit in duration \"30\""},
        {k_five, "@every  5m",
         "failed to parse duration @every  5m: time: invalid duration \" 5m\""},
        {k_five, "@every 5m ",
         "failed to parse duration @every 5m : time: unknown unit \"m \" in duration \"5m \""},
        {k_five, "@every ", "failed to parse duration @every : time: invalid duration \"\""},
        {k_five, "TZ=Mars/Base 0 0 * * *",
         "provided bad location Mars/Base: unknown time zone Mars/Base"},
        {k_five, "CRON_TZ=Mars/Base 0 0 * * *",
         "provided bad location Mars/Base: unknown time zone Mars/Base"},
        {k_five, "TZ=../x 0 0 * * *", "provided bad location ../x: time: invalid location name"},
        {k_five, "TZ=\\\\server\\x 0 0 * * *",
         "provided bad location \\\\server\\x: time: invalid location name"},
        {k_five, "TZ=/etc/passwd 0 0 * * *",
         "provided bad location /etc/passwd: time: invalid location name"},
        {k_five, "TZ=Mars/Base @every 5m",
         "provided bad location Mars/Base: unknown time zone Mars/Base"},
        {k_five, "TZ=UTC\t0 0 * * *", "provided bad location UTC\t0: unknown time zone UTC\t0"},
        {k_five, "TZ=UTC 0 0 * *", "expected exactly 5 fields, found 4: [0 0 * *]"},
        {k_five, "TZ=UTC ", "expected exactly 5 fields, found 0: []"},
        // Field splitting knows Unicode white space beyond ASCII.
        {k_five, "0\u00A00\u3000*\u2028*", "expected exactly 5 fields, found 4: [0 0 * *]"},
    };
    // The rows also fix how blanks count. Without a prefix, "@daily " keeps its trailing blank and
    // is unknown; after a zone prefix the rest is trimmed first, as the message for "TZ=UTC
    // @Daily " shows. The zone is resolved before the rest is read, so a bad zone hides later
    // errors.
    for (const Case& c : cases) {
        EXPECT_EQ(parseError(c.form, c.expression), c.message) << c.expression;
    }
}

TEST(ExpressionParser, RejectsAZonePrefixWithoutASchedule) {
    // None of these has a space after the zone name, so no schedule follows it. Only a failure
    // with some message is required here; the wording is left open, unlike in the table above.
    for (const char* expression : {"TZ=UTC", "CRON_TZ=Europe/Berlin", "TZ="}) {
        const auto parsed = ExpressionParser(k_five).parse(expression);
        ASSERT_FALSE(parsed) << expression;
        EXPECT_FALSE(parsed.error().message().empty());
    }
}

TEST(ExpressionParser, BuildsTheFieldSets) {
    struct Case {
        Form form;
        const char* expression;
        // The order matters: the loop below compares by index. In five-field form the second is
        // not written and its set is just {0}.
        FieldSchedule::Sets sets; // second, minute, hour, day of month, month, day of week
    };
    // These are the sets of an unrestricted field, mark included. Days and months start at 1,
    // weekdays run from 0 for Sunday to 6.
    const std::uint64_t anySecond = span(0, 59) | k_star;
    const std::uint64_t anyHour = span(0, 23) | k_star;
    const std::uint64_t anyDay = span(1, 31) | k_star;
    const std::uint64_t anyMonth = span(1, 12) | k_star;
    const std::uint64_t anyWeekday = span(0, 6) | k_star;
    const std::uint64_t zero = values({0});
    const std::uint64_t one = values({1});
    const Case cases[] = {
        {k_five, "*/5 * * * *", {zero, span(0, 59, 5), anyHour, anyDay, anyMonth, anyWeekday}},
        {k_six, "* * * * * *", {anySecond, anySecond, anyHour, anyDay, anyMonth, anyWeekday}},
        {k_six, "0 30 9 * * 1-5", {zero, values({30}), values({9}), anyDay, anyMonth, span(1, 5)}},
        {k_five,
         "5/15 * * * *",
         {zero, values({5, 20, 35, 50}), anyHour, anyDay, anyMonth, anyWeekday}},
        {k_five,
         "10-20/3 * * * *",
         {zero, values({10, 13, 16, 19}), anyHour, anyDay, anyMonth, anyWeekday}},
        {k_five,
         "*/15 * * * *",
         {zero, values({0, 15, 30, 45}), anyHour, anyDay, anyMonth, anyWeekday}},
        {k_five, "*/1 * * * *", {zero, anySecond, anyHour, anyDay, anyMonth, anyWeekday}},
        {k_five, "*-5 ?-x * * *", {zero, anySecond, anyHour, anyDay, anyMonth, anyWeekday}},
        {k_five, "+5 010 * * *", {zero, values({5}), values({10}), anyDay, anyMonth, anyWeekday}},
        {k_five, "0 0 * jan-jun/2 *", {zero, zero, zero, anyDay, values({1, 3, 5}), anyWeekday}},
        {k_five, "0 0 * JAN/3 *", {zero, zero, zero, anyDay, values({1, 4, 7, 10}), anyWeekday}},
        {k_five, "0 0 * Dec,feb *", {zero, zero, zero, anyDay, values({2, 12}), anyWeekday}},
        {k_five, "0 0 * * MON-FRI", {zero, zero, zero, anyDay, anyMonth, span(1, 5)}},
        {k_five, "0 0 * * Sun,sat", {zero, zero, zero, anyDay, anyMonth, values({0, 6})}},
        // U+0130 (capital I with dot) lower-cases to a plain "i" under the simple mapping.
        {k_five, "0 0 * * FR\u0130", {zero, zero, zero, anyDay, anyMonth, values({5})}},
        {k_five, "0 0 1,,15 * *", {zero, zero, zero, values({1, 15}), anyMonth, anyWeekday}},
        {k_five, ",0, 0 1,15, * *", {zero, zero, zero, values({1, 15}), anyMonth, anyWeekday}},
        {k_five, "0 , * * *", {zero, zero, 0, anyDay, anyMonth, anyWeekday}},
        {k_five, "0 0 */2 * 1", {zero, zero, zero, span(1, 31, 2), anyMonth, one}},
        {k_five, "0 0 ? * 1", {zero, zero, zero, anyDay, anyMonth, one}},
        {k_five, "0 0 1-31/1 * *", {zero, zero, zero, span(1, 31), anyMonth, anyWeekday}},
        {k_five,
         "*/2,*/3 * * * *",
         {zero, span(0, 59, 2) | span(0, 59, 3), anyHour, anyDay, anyMonth, anyWeekday}},
        {k_five, "  0\t0\n*  * *  ", {zero, zero, zero, anyDay, anyMonth, anyWeekday}},
        {k_five, "@yearly", {zero, zero, zero, one, one, anyWeekday}},
        {k_six, "@annually", {zero, zero, zero, one, one, anyWeekday}},
        {k_five, "@monthly", {zero, zero, zero, one, anyMonth, anyWeekday}},
        {k_five, "@weekly", {zero, zero, zero, anyDay, anyMonth, zero}},
        {k_five, "@daily", {zero, zero, zero, anyDay, anyMonth, anyWeekday}},
        {k_six, "@midnight", {zero, zero, zero, anyDay, anyMonth, anyWeekday}},
        {k_five, "@hourly", {zero, zero, anyHour, anyDay, anyMonth, anyWeekday}},
        {k_five, "TZ=UTC  @daily ", {zero, zero, zero, anyDay, anyMonth, anyWeekday}},
        {k_six,
         "CRON_TZ=UTC 1 2 3 4 5 6",
         {values({1}), values({2}), values({3}), values({4}), values({5}), values({6})}},
    };
    for (const Case& c : cases) {
        const auto parsed = ExpressionParser(c.form).parse(c.expression);
        ASSERT_TRUE(parsed) << c.expression << ": " << parsed.error().message();
        const FieldSchedule* fields = asFields(*parsed);
        // The loop below dereferences the pointer, so the test has to stop here if the schedule is
        // not made of fields.
        ASSERT_NE(fields, nullptr) << c.expression;
        for (std::size_t i = 0; i < c.sets.size(); ++i) {
            EXPECT_EQ(fields->sets()[i], c.sets[i]) << c.expression << " field " << i;
        }
    }
}

TEST(ExpressionParser, ChoosesTheZoneOfThePrefix) {
    struct Case {
        const char* expression;
        const char* zoneName; // nullptr: the local zone given to next
    };
    const Case cases[] = {
        {"0 0 * * *", nullptr},
        {"TZ=Local 0 0 * * *", nullptr},
        {"TZ= 0 0 * * *", "UTC"},
        {"TZ=UTC 0 0 * * *", "UTC"},
        {"TZ=Asia/Shanghai 0 0 * * *", "Asia/Shanghai"},
        {"CRON_TZ=Europe/Berlin 0 0 * * *", "Europe/Berlin"},
        {"CRON_TZ=UTC @daily", "UTC"},
        {"TZ=UTC\u3000 0 0 * * *", nullptr}, // the name ends at U+0020 only: bad name
    };
    for (const Case& c : cases) {
        const auto parsed = ExpressionParser(k_five).parse(c.expression);
        // This row is expected to fail: the ideographic space does not end the name, which becomes
        // "UTC" plus that character. The null zone name in its row is therefore not a statement
        // about the local zone, and the row must be handled before the success check.
        if (std::string_view(c.expression).find("\u3000") != std::string_view::npos) {
            EXPECT_FALSE(parsed) << c.expression;
            continue;
        }
        ASSERT_TRUE(parsed) << c.expression << ": " << parsed.error().message();
        const FieldSchedule* fields = asFields(*parsed);
        ASSERT_NE(fields, nullptr);
        // A null zone means that the schedule has none of its own and follows the one passed to
        // next. "TZ=Local" asks for just that, whereas "TZ=" with nothing behind it selects UTC.
        if (c.zoneName == nullptr) {
            EXPECT_EQ(fields->zone(), nullptr) << c.expression;
        } else {
            ASSERT_NE(fields->zone(), nullptr) << c.expression;
            EXPECT_EQ(fields->zone()->name(), c.zoneName) << c.expression;
        }
    }
}

// Decides how an entry follows a step of the system clock: a "*" or a step in the second, minute
// or hour field repeats within the day; the day fields do not count.
TEST(ExpressionParser, TellsHowEachScheduleFollowsAClockStep) {
    struct Case {
        Form form;
        std::string_view expression;
        ClockStepRule rule;
    };
    const Case cases[] = {
        {k_six, "* * * * * *", ClockStepRule::Repeating},
        {k_six, "0 */10 9 * * *", ClockStepRule::Repeating},
        {k_six, "10-50/20 0 9 * * *", ClockStepRule::Repeating},
        {k_six, "0 0 ? * * *", ClockStepRule::Repeating},
        {k_five, "*/5 * * * *", ClockStepRule::Repeating},
        {k_five, "@hourly", ClockStepRule::Repeating},
        {k_six, "0 30 9 * * *", ClockStepRule::Fixed},
        {k_six, "0 0,30 9,17 */2 * 1-5", ClockStepRule::Fixed},
        {k_five, "TZ=UTC 0 3 * * *", ClockStepRule::Fixed},
        {k_five, "@daily", ClockStepRule::Fixed},
        {k_five, "@every 90s", ClockStepRule::Elapsed},
    };
    for (const Case& c : cases) {
        const auto parsed = ExpressionParser(c.form).parse(c.expression);
        ASSERT_TRUE(parsed) << c.expression;
        EXPECT_EQ((*parsed)->clockStepRule(), c.rule) << c.expression;
    }
}

TEST(ExpressionParser, ReadsEveryDurations) {
    struct Case {
        const char* expression;
        std::int64_t delaySeconds;
    };
    // Fractions of a second are cut, so 1.9s gives 1, and whatever ends up below one second,
    // negative durations included, counts as 1. Both the micro sign and the Greek mu are read as a
    // unit. The largest row is 9223369200 s, beyond 32 bits, hence the LL in its product.
    const Case cases[] = {
        {"@every 1m30s", 90},      {"@every 90s", 90},
        {"@every 500ms", 1},       {"@every -5m", 1},
        {"@every 0", 1},           {"@every 1.9s", 1},
        {"@every 1.5h", 5400},     {"@every 2h45m30s", 9930},
        {"@every 1h", 3600},       {"@every .5m", 30},
        {"@every 3000000us", 3},   {"@every 2000000000ns", 2},
        {"@every 4\u00B5s", 1},    {"@every 4\u03BCs", 1},
        {"@every +2s", 2},         {"@every 2562047h", 2562047LL * 3600},
        {"TZ=UTC @every 5m", 300},
    };
    for (const Case& c : cases) {
        // Descriptors do not depend on the number of fields, so both forms must give the same
        // delay.
        for (const Form form : {k_five, k_six}) {
            const auto parsed = ExpressionParser(form).parse(c.expression);
            ASSERT_TRUE(parsed) << c.expression << ": " << parsed.error().message();
            const auto* interval = dynamic_cast<const IntervalSchedule*>(parsed->get());
            ASSERT_NE(interval, nullptr) << c.expression;
            EXPECT_EQ(interval->delaySeconds(), c.delaySeconds) << c.expression;
        }
    }
}

TEST(ExpressionParser, KeepsEveryAcceptedSetWithinItsField) {
    // Random expressions built from the language's own pieces: each either fails with a message
    // or gives sets that hold only values of their field, and a next activation after the start.
    const std::string_view common[] = {"1", "2", "3", "5", "6", "*", "?"};
    // Drawn one time in ten, these pieces bring in values just outside some fields, names, signs,
    // an empty piece and a no-break space. The last splits a field in two, and an empty piece can
    // make a field vanish, so the real field count may differ from the one drawn.
    const std::string_view rare[] = {"0",  "7",  "12",  "13",  "23",      "24", "31",
                                     "59", "60", "jan", "MON", "x",       "",   "+3",
                                     "-",  "/",  "**",  "010", "\xC2\xA0"};
    // Each joiner appears twice, which leaves the three equally likely.
    const std::string_view joins[] = {"-", "/", ",", "-", "/", ","};
    // Same order as the sets of a schedule: second, minute, hour, day of month, month, weekday.
    const std::uint64_t limits[] = {span(0, 59), span(0, 59), span(0, 23),
                                    span(1, 31), span(1, 12), span(0, 6)};
    std::uint32_t state = 12345;
    const auto nextRandom = [&](std::uint32_t bound) {
        // A linear congruential step; unsigned overflow wraps by definition. The fixed start makes
        // each run produce the same expressions, and adding, removing or reordering a draw changes
        // those that follow. The low eight bits are dropped because they repeat after short
        // periods.
        state = state * 1103515245 + 12345;
        return (state >> 8) % bound;
    };
    // Read as Unix time, this is midnight UTC at the start of 2021.
    const Instant start{1609459200, 0};
    int accepted = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string text = nextRandom(8) == 0 ? "TZ=UTC " : "";
        const std::uint32_t fieldCount = 5 + nextRandom(2);
        for (std::uint32_t field = 0; field < fieldCount; ++field) {
            text += field == 0 ? "" : " ";
            const std::uint32_t atomCount = 1 + nextRandom(3);
            for (std::uint32_t i = 0; i < atomCount; ++i) {
                text += i == 0 ? "" : joins[nextRandom(std::size(joins))];
                text += nextRandom(10) != 0 ? common[nextRandom(std::size(common))]
                                            : rare[nextRandom(std::size(rare))];
            }
        }
        // Each text goes to both forms, as the count of its fields usually suits one of them at
        // most. A rejection is a fine outcome as long as it carries a message.
        for (const Form form : {k_five, k_six}) {
            const auto parsed = ExpressionParser(form).parse(text);
            if (!parsed) {
                EXPECT_FALSE(parsed.error().message().empty()) << text;
                continue;
            }
            if (const FieldSchedule* fields = asFields(*parsed)) {
                for (std::size_t i = 0; i < 6; ++i) {
                    // The mark is not a value, so it is cleared first; any bit then left outside
                    // the field's range is a failure. For example, weekday 7 would leave bit 7
                    // set, since the limit covers bits 0 to 6.
                    EXPECT_EQ(fields->sets()[i] & ~k_star & ~limits[i], 0u) << text;
                }
            }
            const Instant next = (*parsed)->next(start, *utcZone());
            // No activation at all is allowed, because a field of commas alone matches nothing.
            // Otherwise the result must be strictly later than the start, even if the start itself
            // matches.
            EXPECT_TRUE(isNone(next) || next > start) << text;
            ++accepted;
        }
    }
    // Keeps the test from passing emptily: if nearly all texts were rejected, the checks on sets
    // and activations would hardly run. The count is per accepted parse, out of 20000 texts times
    // two forms.
    EXPECT_GT(accepted, 200);
}
