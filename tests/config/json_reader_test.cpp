/*
 * Checks parseJson from the outside: a test feeds it text and looks at the Expected it returns,
 * either the value tree or the error. Trees are compared as text rendered back by renderValue, or
 * field by field where the decoded bytes, an escape's place or a member's position matter. The
 * inputs run from single values through malformed text, escapes and invalid UTF-8 to the limits of
 * number range, nesting and size. The tests are independent of each other; the one that changes
 * the process-wide numeric locale puts it back before it ends.
 */
#include "config/json_reader.hpp"

#include <clocale>
#include <string>

#include <gtest/gtest.h>

#include "tests/config/render_value.hpp"

namespace {

// Folds success and failure into one string, so a table row needs a single comparison and a row
// that fails to parse shows the parser's message in the mismatch.
std::string parsedText(std::string_view input) {
    const Expected<ConfigValue> parsed = parseJson(input);
    return parsed ? renderValue(*parsed) : "error: " + parsed.error().message();
}

std::string repeated(std::string_view piece, std::size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) {
        out.append(piece);
    }
    return out;
}

} // namespace

TEST(JsonReader, ReadsEveryKindOfValue) {
    struct Case {
        std::string_view input;
        std::string_view expected;
    };
    // Numbers come back in the renderer's form, not as written: "1E2" reads as 100, and the
    // thirty-digit integer is rounded to the nearest double. The sign of "-0" survives, and
    // members keep their order in the text.
    const Case cases[] = {
        {"null", "null"},
        {"true", "true"},
        {"false", "false"},
        {"0", "0"},
        {"-0", "-0"},
        {"1.5", "1.5"},
        {"-12.5e-3", "-0.0125"},
        {"1E2", "100"},
        {"2e+3", "2000"},
        {"0.1", "0.1"},
        {"123456789012345678901234567890", "1.2345678901234568e+29"},
        {"1.7976931348623157e308", "1.7976931348623157e+308"},
        {"5e-324", "5e-324"},
        {"\"text\"", "\"text\""},
        {"[]", "[]"},
        {"{}", "{}"},
        {" \t\r\n{} \n", "{}"},
        {"[1,[2,{}],\"x\",null,true]", "[1,[2,{}],\"x\",null,true]"},
        {"{\"a\" : {\"b\" : [null]} , \"c\":false}", "{\"a\":{\"b\":[null]},\"c\":false}"},
        {"{\"\":1}", "{\"\":1}"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parsedText(c.input), c.expected) << c.input;
    }
}

TEST(JsonReader, RejectsWhatIsNotOneJsonValue) {
    // The two rows with a NUL byte pass their length explicitly. Built from the bare literal, the
    // view would stop at the NUL, and the first of them would become the valid {"a":1}.
    const std::string_view cases[] = {
        "",
        " \n",
        "\xEF\xBB\xBF{}", // byte-order mark
        "{",
        "[1",
        "{\"a\":1",
        "{\"a\"",
        "{}x",
        "{} {}",
        "[1,]",
        "{\"a\":1,}",
        "[,1]",
        "[1 2]",
        "{\"a\" 1}",
        "{1:2}",
        "{'a':1}",
        "{a:1}",
        "01",
        "[01]",
        "1.",
        ".5",
        "+1",
        "-",
        "-a",
        "1e",
        "1e+",
        "0x10",
        "tru",
        "nul",
        "True",
        "NaN",
        "Infinity",
        "\"abc",
        "\"a\tb\"", // raw control character
        "\"a\nb\"",
        "\"\\x\"", // unknown escape
        "\"\\u12\"",
        "\"\\u12G4\"",
        "\"\\",
        "/* note */ {}",
        std::string_view("{\"a\":1}\0", 8),
        "\xFF",
        std::string_view("\0", 1),
    };
    for (std::string_view input : cases) {
        EXPECT_FALSE(parseJson(input).ok()) << "input: " << input;
    }
}

// The message names the place as an editor shows it: lines from 1, columns in characters.
TEST(JsonReader, ErrorsNameTheirLineAndColumn) {
    struct Case {
        std::string_view input;
        std::string_view message;
    };
    const Case cases[] = {
        {"{\"a\" 1}", "expected ':' at line 1 column 6"},
        {"{\r\n  \"a\": 1\r\n  \"b\": 2}", "expected ',' or '}' at line 3 column 3"},
        {"[\"\u00e4\u4f60\", x]", "unexpected character at line 1 column 8"},
        {"{\"cmd\": \"dir C:\\Users\"}",
         "invalid escape \\U at line 1 column 16: write a backslash as \\\\"},
        {"[\"a\\\n\"]", "invalid escape \\ at line 1 column 4: write a backslash as \\\\"},
        {"[1e400]", "number out of range at line 1 column 2"},
        {"", "unexpected end of input at line 1 column 1"},
    };
    for (const Case& c : cases) {
        const Expected<ConfigValue> parsed = parseJson(c.input);
        // Leaves the test at the first input that parses, because the next line reads error(),
        // which only a failed result has.
        ASSERT_FALSE(parsed.ok()) << c.input;
        EXPECT_EQ(parsed.error().message(), c.message) << c.input;
    }
}

TEST(JsonReader, RepeatedMemberKeepsTheLaterValueAtTheFirstPlace) {
    EXPECT_EQ(parsedText("{\"a\":1,\"b\":2,\"a\":{\"x\":3}}"), "{\"a\":{\"x\":3},\"b\":2}");
    // Repeats are tracked per object: the "a" of the second object does not replace the one in the
    // first.
    EXPECT_EQ(parsedText("[{\"a\":1,\"a\":2},{\"a\":3}]"), "[{\"a\":2},{\"a\":3}]");
    // Large objects take the indexed path.
    std::string input = "{";
    std::string expected = "{";
    // Builds k0 to k99, then k5 once more at the end of the input. The expected text has "x" in
    // k5's original sixth place and no 101st member.
    for (int i = 0; i < 100; ++i) {
        const std::string name = "\"k" + std::to_string(i) + "\":";
        input += name + std::to_string(i) + ",";
        expected += name + (i == 5 ? std::string("\"x\"") : std::to_string(i)) + ",";
    }
    input += "\"k5\":\"x\"}";
    // The loop leaves a comma at the end. Here it becomes the closing brace, while the input keeps
    // its comma because the repeated k5 follows.
    expected.back() = '}';
    EXPECT_EQ(parsedText(input), expected);
}

TEST(JsonReader, DecodesEscapes) {
    struct Case {
        std::string_view input;
        std::string expected;
    };
    const Case cases[] = {
        {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
        {R"("\u0041\u00e9\u4EFB")", "A\xC3\xA9\xE4\xBB\xBB"},
        {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
        {R"("\uD83D")", "\xEF\xBF\xBD"},   // lone high surrogate
        {R"("\ude00x")", "\xEF\xBF\xBDx"}, // lone low surrogate
        {R"("\ud83dx")", "\xEF\xBF\xBDx"},
        {R"("\ud83d\u0041")", "\xEF\xBF\xBD"
                              "A"}, // high, then a plain escape
        {R"("\ud83d\ud83d\ude00")", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
        {R"("a\u0000b")", std::string("a\0b", 3)},
    };
    for (const Case& c : cases) {
        const Expected<ConfigValue> parsed = parseJson(c.input);
        ASSERT_TRUE(parsed.ok()) << c.input;
        // Compares the decoded bytes directly instead of rendering them. The expected value is a
        // std::string so that the last row can hold a NUL in the middle.
        EXPECT_EQ(parsed->text, c.expected) << c.input;
    }
}

// A Windows path such as "C:\temp" turns into a tab without any error: the text keeps where the
// first escape that gave a control character stands, so that it can be refused with its place.
TEST(JsonReader, NotesTheFirstEscapeThatGivesAControlCharacter) {
    struct Case {
        std::string_view input;
        std::string_view expected; // "L:C letter", or "-" for none
    };
    const Case cases[] = {
        {R"(["dir C:\\temp"])", "-"},
        {R"(["dir C:\temp"])", "1:9 t"},
        {"[\n  \"type C:\\new.txt\"]", "2:11 n"},
        {R"(["a\b", "\f", "\r"])", "1:4 b"},
        {R"(["\u0009x\ty"])", "1:3 u"},
        {R"(["\u0041\u001b[31m"])", "1:9 u"},
        {R"(["\u007f\u00e9\\n"])", "-"},
        // Columns count characters: 你好 is two of them.
        {R"(["你好\tx"])", "1:5 t"},
        {R"(["x\ty\nz"])", "1:4 t"},
    };
    for (const Case& c : cases) {
        const Expected<ConfigValue> parsed = parseJson(c.input);
        ASSERT_TRUE(parsed.ok()) << c.input;
        // Only the first element is looked at, so the \f and \r in the later strings of the fourth
        // row have no effect on its result.
        const ControlEscape& escape = parsed->list[0].controlEscape;
        const std::string shown = !escape.known() ? std::string("-")
                                                  : std::to_string(escape.place.line) + ":" +
                                                        std::to_string(escape.place.column) + " " +
                                                        escape.letter;
        EXPECT_EQ(shown, c.expected) << c.input;
    }
    // Member names and values of other kinds note nothing; each text notes its own.
    const Expected<ConfigValue> object = parseJson(R"({"a\tb": "x", "c": ["\n", "\t"]})");
    ASSERT_TRUE(object.ok());
    // The tab escape stands in the name "a\tb"; its value "x" must not inherit it.
    EXPECT_FALSE(object->object[0].value.controlEscape.known());
    EXPECT_EQ(object->object[1].value.list[0].controlEscape.place.column, 22u);
    EXPECT_EQ(object->object[1].value.list[1].controlEscape.place.column, 28u);
}

TEST(JsonReader, ReplacesEachInvalidUtf8ByteInStrings) {
    struct Case {
        std::string_view input;
        std::string_view expected;
    };
    // Some literals are split after a hex escape because the escape takes in every hex digit that
    // follows: \xFF directly before b would read as \xFFb. In the row cut off at the quote, the
    // lone lead byte must not swallow the quote, which still ends the string.
    const Case cases[] = {
        {"\"a\xFF"
         "b\"",
         "\"a\xEF\xBF\xBD"
         "b\""},
        {"\"\xC3\"", "\"\xEF\xBF\xBD\""},                                 // truncated at the quote
        {"\"\xC0\xAF\"", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},                 // over-long
        {"\"\xED\xA0\x80\"", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""}, // encoded surrogate
        {"\"\xC3\xA9\xE4\xBB\xBB\xF0\x9F\x98\x80\"", "\"\xC3\xA9\xE4\xBB\xBB\xF0\x9F\x98\x80\""},
        {"{\"k\xFE\":\"v\x80\",\"n\":1}", "{\"k\xEF\xBF\xBD\":\"v\xEF\xBF\xBD\",\"n\":1}"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parsedText(c.input), c.expected);
    }
    // Outside strings an invalid byte is simply a syntax error.
    EXPECT_FALSE(parseJson("{\"a\":1,\xFF}").ok());
}

TEST(JsonReader, NumbersOutOfRange) {
    // Too large for a double: refused rather than turned into infinity.
    for (std::string_view input :
         {"1e400", "-1e400", "[1e400]", "1.8e308", "0.1e310", "1e99999999999999999999"}) {
        EXPECT_FALSE(parseJson(input).ok()) << input;
    }
    // Too small: zero, with its sign.
    struct Case {
        std::string_view input;
        std::string_view expected;
    };
    // The written exponent alone does not decide the result. e-300 is within a double's range, but
    // the zeros after the point push the third value below it; e-330 is not, yet the 21 zeros
    // before it bring the last value to 1e-309, which a subnormal double can still hold.
    const Case cases[] = {
        {"1e-400", "0"},
        {"-1e-400", "-0"},
        {"0.0000000000000000000000000000000000000001e-300", "0"},
        {"1e-99999999999999999999", "0"},
        {"1000000000000000000000e-330", "1e-309"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parsedText(c.input), c.expected) << c.input;
    }
}

TEST(JsonReader, NumbersIgnoreTheLocale) {
    // A locale with a decimal comma must not change how "1.5" reads.
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    bool switched = false;
    // Locale names differ between systems, and setlocale returns null for one that is not
    // installed, so the first name accepted is used.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "German_Germany.1252", "deu"}) {
        if (std::setlocale(LC_NUMERIC, name) != nullptr) {
            switched = true;
            break;
        }
    }
    EXPECT_EQ(parsedText("[1.5,-2.25e1]"), "[1.5,-22.5]");
    // Must come before the skip below, which returns from the test: the locale belongs to the
    // whole process and would carry over into later tests. The name was copied into a std::string
    // because later setlocale calls may overwrite the buffer it came from.
    std::setlocale(LC_NUMERIC, saved.c_str());
    if (!switched) {
        GTEST_SKIP() << "no locale with a decimal comma installed";
    }
}

TEST(JsonReader, DeepNestingIsBoundedNotFatal) {
    struct Case {
        std::string open;
        std::string close;
        std::size_t levels; // containers opened by one open
    };
    const Case shapes[] = {{"[", "]", 1}, {"{\"a\":", "}", 1}, {"[{\"a\":", "}]", 2}};
    for (const Case& shape : shapes) {
        // A shape that opens two containers needs half as many repeats to reach the limit. The
        // innermost 1 is not a container and adds no level.
        const std::size_t pairs = k_maxJsonDepth / shape.levels;
        const std::string limit = repeated(shape.open, pairs) + "1" + repeated(shape.close, pairs);
        EXPECT_TRUE(parseJson(limit).ok()) << shape.open;
        // One more repeat goes past the limit, by one level or by two depending on the shape.
        const std::string over = shape.open + limit + shape.close;
        EXPECT_FALSE(parseJson(over).ok()) << shape.open;
        const std::string deep = repeated(shape.open, 100000) + "1" + repeated(shape.close, 100000);
        EXPECT_FALSE(parseJson(deep).ok()) << shape.open;
        // Without any closing brackets the input is also incomplete, so it has to be refused
        // whichever problem the parser meets first.
        EXPECT_FALSE(parseJson(repeated(shape.open, 100000)).ok()) << shape.open;
    }
}

TEST(JsonReader, ReadsHugeInput) {
    const std::size_t items = 100000;
    std::string input = "{\"app\":{\"crontab_cmd\":[";
    for (std::size_t i = 0; i < items; ++i) {
        input += (i == 0 ? "" : ",");
        input += "{\"cmd\":\"echo " + std::to_string(i) + "\",\"crontab\":\"* * * * *\"}";
    }
    input += "]},\"big\":\"" + std::string(8 << 20, 'x') + "\"}";
    const Expected<ConfigValue> parsed = parseJson(input);
    ASSERT_TRUE(parsed.ok());
    ASSERT_EQ(parsed->object.size(), 2u);
    // Walks by position, app and then crontab_cmd, which works because members stay in the order
    // of the text.
    const ConfigValue& list = parsed->object[0].value.object[0].value;
    ASSERT_EQ(list.list.size(), items);
    EXPECT_EQ(list.list.back().object[0].value.text, "echo " + std::to_string(items - 1));
    EXPECT_EQ(parsed->object[1].value.text.size(), std::size_t{8} << 20);

    // One object with very many members stays linear thanks to the name index.
    std::string wide = "{";
    for (std::size_t i = 0; i < items; ++i) {
        wide += "\"m" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    }
    // Follows the comma left by the loop and repeats m7, so the object still has 100000 members
    // and the one at index 7 now holds -1.
    wide += "\"m7\":-1}";
    const Expected<ConfigValue> wideParsed = parseJson(wide);
    ASSERT_TRUE(wideParsed.ok());
    ASSERT_EQ(wideParsed->object.size(), items);
    EXPECT_EQ(wideParsed->object[7].value.number, -1);
}
