#include "console/cell_text.hpp"

#include <gtest/gtest.h>

#include <string>

#include "base/utf8.hpp"

TEST(CellText, LeavesControlSequencesOutOfTheWidth) {
    struct Case {
        const char* text;
        std::size_t sequenceAtStart; // bytes
        std::size_t width;
    };
    const Case cases[] = {
        {"plain", 0, 5},
        {"\x1B[31mred\x1B[0m", 5, 3},
        {"\x1B[mx", 3, 1},              // no parameters
        {"\x1B[1;4;38;5;208mx", 15, 1}, // several parameters
        {"\x1B[?25lx", 6, 1},           // private parameter byte
        {"\x1B[1 qx", 5, 1},            // intermediate byte
        {"\x1B[!/px", 5, 1},            // several intermediate bytes, up to the last one
        {"\x1B[2~x", 4, 1},             // the last final byte
        {"\x1B[@x", 3, 1},              // the first final byte
        {"\xC2\x9B"
         "32mgreen",
         5, 5},                     // the one-character introducer U+009B
        {"\x1B[31", 0, 3},          // unfinished: ESC counts 0, the rest shows
        {"\x1B[3\x1B[0mab", 0, 4},  // ESC ends nothing: "[3" shows, then a sequence
        {"\x1B]0;title\x07", 0, 8}, // not a control sequence introducer
        {"\x1B"
         "A",
         0, 1},
        {"e\x1B[1m\u0301", 0, 1}, // the accent joins the letter once the sequence is out
        {"\x1B[1m任务\x1B[0m", 4, 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(controlSequenceLength(c.text, 0), c.sequenceAtStart) << c.text;
        EXPECT_EQ(visibleWidth(c.text, false), c.width) << c.text;
    }
}
