#include "console/display_width.hpp"

#include <gtest/gtest.h>

#include <string>

TEST(DisplayWidth, MeasuresTextInBothModes) {
    struct Case {
        const char* text;
        std::size_t normal;
        std::size_t eastAsian;
    };
    const Case cases[] = {
        {"", 0, 0},
        {"echo hello", 10, 10},
        {"任务ID", 6, 6},
        {"e\u0301", 1, 1},                                    // combining acute after a letter
        {"\u0301", 0, 0},                                     // combining acute alone
        {"\U0001F44D\U0001F3FD", 2, 2},                       // thumbs up, skin tone
        {"\U0001F468\u200D\U0001F469\u200D\U0001F467", 2, 2}, // family joined by ZWJ
        {"\U0001F1E8\U0001F1F3", 1, 1},                       // flag: two regional indicators
        {"\U0001F1E8\U0001F1F3\U0001F1E8", 2, 2},             // a flag and a lone indicator
        {"\u2764\uFE0F", 1, 1},                               // a selector does not widen
        {"\t", 0, 0},
        {"\u00D7", 1, 2}, // multiplication sign
        {"\u2460", 1, 2}, // circled digit one
        {"\uFFFD", 1, 2},
        {"\u00A1", 1, 2},                                 // ambiguous below U+0300
        {"\u0391\u03B2", 2, 4},                           // Greek, ambiguous
        {"\uE000", 1, 2},                                 // private use, ambiguous
        {"\uFF01\uFF60", 4, 4},                           // fullwidth forms
        {"\uD55C\uAE00", 4, 4},                           // Hangul syllables
        {"\u1112\u1161\u11AB", 2, 2},                     // one syllable written in jamo
        {"\u00A2\u27E6", 2, 2},                           // narrow stays narrow
        {"\x01\x1B\u0085\u009B\u200B\uFEFF\u00AD", 0, 0}, // C0, C1 and format characters
        {"\xFF", 1, 2},                                   // invalid byte as U+FFFD
        {"a\xE4\xBB", 3, 5},                              // truncated: two invalid bytes
        {"\xC0\xAF", 2, 4},                               // over-long form
        {"a\r\nb", 2, 2},                                 // CR LF is one zero-width cluster
        {"\U00020000\U0003FFFD", 4, 4},                   // planes 2 and 3, unassigned too
    };
    for (const Case& c : cases) {
        EXPECT_EQ(displayWidth(c.text, false), c.normal) << c.text;
        EXPECT_EQ(displayWidth(c.text, true), c.eastAsian) << c.text;
    }
}

TEST(DisplayWidth, CodePointWidthFollowsTheRuleOrder) {
    struct Case {
        char32_t codePoint;
        int normal;
        int eastAsian;
    };
    const Case cases[] = {
        {0x0000, 0, 0},  {0x001F, 0, 0},   {0x0020, 1, 1},   {0x007E, 1, 1},   {0x007F, 0, 0},
        {0x009F, 0, 0},  {0x00A0, 1, 1},   {0x00AD, 0, 0},   {0x00A1, 1, 2},   {0x02FF, 1, 1},
        {0x0300, 0, 0},  {0x036F, 0, 0},   {0x070F, 0, 0},   {0x1100, 2, 2},   {0x115F, 2, 2},
        {0x1160, 1, 1},  {0x27E6, 1, 1},   {0x2985, 1, 1},   {0x3000, 2, 2},   {0x3099, 0, 0},
        {0xD800, 0, 0},  {0xFE0F, 1, 2},   {0xFEFF, 0, 0},   {0xFFFE, 0, 0},   {0x1F44D, 2, 2},
        {0x1E8D6, 0, 0}, {0x10FFFD, 1, 2}, {0x10FFFF, 1, 1}, {0x110000, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(codePointWidth(c.codePoint, false), c.normal)
            << std::hex << static_cast<unsigned>(c.codePoint);
        EXPECT_EQ(codePointWidth(c.codePoint, true), c.eastAsian)
            << std::hex << static_cast<unsigned>(c.codePoint);
    }
}

TEST(DisplayWidth, EastAsianModeComesFromTheVariableOrTheCodePage) {
    struct Case {
        std::optional<std::string_view> variable;
        unsigned codePage;
        bool eastAsian;
    };
    const Case cases[] = {
        {std::nullopt, 0, false},
        {std::nullopt, 437, false},
        {std::nullopt, 65001, false},
        {std::nullopt, 932, true},
        {std::nullopt, 936, true},
        {std::nullopt, 949, true},
        {std::nullopt, 950, true},
        {std::nullopt, 51932, true},
        {"", 936, true},
        {"", 437, false},
        {"1", 437, true},
        {"1", 0, true},
        {"0", 936, false},
        {"true", 936, false},
        {"yes", 932, false},
        {"11", 949, false},
        {" 1", 0, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(chooseEastAsianMode(c.variable, c.codePage), c.eastAsian)
            << (c.variable ? std::string(*c.variable) : std::string("unset")) << " " << c.codePage;
    }
}
