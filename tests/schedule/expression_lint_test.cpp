#include "schedule/expression_lint.hpp"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace {

using Form = ExpressionParser::Form;

std::string joined(const std::vector<std::string>& warnings) {
    std::string text;
    for (const std::string& warning : warnings) {
        text += (text.empty() ? "" : "\n") + warning;
    }
    return text;
}

} // namespace

// Each case also says whether the parser accepts the expression: the warnings explain what it
// does with it, so they must follow the parser, which they leave unchanged.
TEST(ExpressionLint, WarnsWhereTheReadingIsRarelyTheMeaning) {
    struct Case {
        std::string_view expression;
        Form form;
        std::optional<bool> accepted; // nullopt: depends on the system's zone database
        std::string_view warnings;    // one per line
    };
    const Case cases[] = {
        // Plain expressions, with and without zone, need no word.
        {"*/5 * * * *", Form::FiveField, true, ""},
        {"0 30 9 * * 1-5", Form::SixField, true, ""},
        {"TZ=Asia/Shanghai 0 8 * * *", Form::FiveField, true, ""},
        {"CRON_TZ=UTC  @daily ", Form::FiveField, true, ""},
        {"@every 1m30s", Form::FiveField, true, ""},
        {"@every 1s", Form::SixField, true, ""},
        {"", Form::FiveField, false, ""},
        {"1-5/2 mon-fri", Form::FiveField, false, ""},
        // A range that starts with * or ? ends there.
        {"*-5 * * * *", Form::FiveField, true,
         "minute field: \"*-5\" reads as \"*\" (what follows \"*-\" is ignored)"},
        {"0 ?-x/2 * * * *", Form::SixField, true,
         "minute field: \"?-x/2\" reads as \"?/2\" (what follows \"?-\" is ignored)"},
        // Empty elements are skipped; a field of commas alone never matches.
        {"1,,2 * * * *", Form::FiveField, true,
         "minute field: \"1,,2\" has an empty element, which is skipped"},
        {"0 ,5 * * *", Form::FiveField, true,
         "hour field: \",5\" has an empty element, which is skipped"},
        {"0 0 * * 1,", Form::FiveField, true,
         "day-of-week field: \"1,\" has an empty element, which is skipped"},
        {"0 , * * *", Form::FiveField, true,
         "hour field: \",\" holds no value, so the entry never runs"},
        {",, 0 * * * *", Form::SixField, true,
         "second field: \",,\" holds no value, so the entry never runs"},
        // Signs are read and dropped.
        {"+5 * * * *", Form::FiveField, true,
         "minute field: \"+5\" reads as \"5\" (a sign is ignored)"},
        {"*/+2 * * * *", Form::FiveField, true,
         "minute field: \"*/+2\" reads as \"*/2\" (a sign is ignored)"},
        {"0 +1-+3/+1 * * *", Form::FiveField, true,
         "hour field: \"+1-+3/+1\" reads as \"1-3/1\" (a sign is ignored)"},
        {"0 0 * +jan *", Form::FiveField, false, ""},
        {"*-5/+2 * * * *", Form::FiveField, true,
         "minute field: \"*-5/+2\" reads as \"*/2\" (what follows \"*-\" is ignored)\n"
         "minute field: \"*-5/+2\" reads as \"*/2\" (a sign is ignored)"},
        {"1,,+2,*-3 * * * *", Form::FiveField, true,
         "minute field: \"1,,+2,*-3\" has an empty element, which is skipped\n"
         "minute field: \"+2\" reads as \"2\" (a sign is ignored)\n"
         "minute field: \"*-3\" reads as \"*\" (what follows \"*-\" is ignored)"},
        // Below a second, an interval counts as one.
        {"@every 0s", Form::FiveField, true,
         "\"@every 0s\" runs every second (a zero or negative duration counts as 1s)"},
        {"@every -5m", Form::SixField, true,
         "\"@every -5m\" runs every second (a zero or negative duration counts as 1s)"},
        {"@every 500ms", Form::FiveField, true,
         "\"@every 500ms\" runs every second (a duration below 1s counts as 1s)"},
        {"TZ=UTC @every 0", Form::FiveField, true,
         "\"@every 0\" runs every second (a zero or negative duration counts as 1s)"},
        {"@every 5x", Form::FiveField, false, ""},
        // Zone names. The file Asia//Shanghai is found on POSIX; the copy of the database on
        // Windows has no such name.
        {"TZ=Asia//Shanghai 0 8 * * *", Form::FiveField, std::nullopt,
         "zone name \"Asia//Shanghai\" holds \"//\" (zone names read like Asia/Shanghai)"},
        {"TZ=../Shanghai 0 8 * * *", Form::FiveField, false,
         "zone name \"../Shanghai\" holds \"..\" (zone names read like Asia/Shanghai)"},
        {"CRON_TZ=Asia//..", Form::FiveField, false,
         "zone name \"Asia//..\" holds \"//\" (zone names read like Asia/Shanghai)\n"
         "zone name \"Asia//..\" holds \"..\" (zone names read like Asia/Shanghai)"},
        // A blank in front turns a descriptor or a zone prefix into a field.
        {" @daily", Form::FiveField, false,
         "a blank before \"@daily\" makes it a field, not a descriptor: remove the blank"},
        {"\t@every 1m", Form::SixField, false,
         "a blank before \"@every\" makes it a field, not a descriptor: remove the blank"},
        {" TZ=UTC 0 0 * * *", Form::FiveField, false,
         "a blank before \"TZ=\" makes it a field, not a time zone: remove the blank"},
        {"  CRON_TZ=UTC @daily", Form::FiveField, false,
         "a blank before \"CRON_TZ=\" makes it a field, not a time zone: remove the blank"},
        {" 0 0 * * *", Form::FiveField, true, ""},
        // Field checks need the right number of fields.
        {"*-5 * * *", Form::FiveField, false, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(joined(expressionWarnings(c.expression, c.form)), c.warnings) << c.expression;
        if (c.accepted) {
            EXPECT_EQ(ExpressionParser(c.form).parse(c.expression).ok(), *c.accepted)
                << c.expression;
        }
    }
}
