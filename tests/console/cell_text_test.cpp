#include "console/cell_text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "base/utf8.hpp"

namespace {

// Trims by decoding the whole line forward, the plain way.
std::string trimmedForward(const std::string& line) {
    const std::string_view whiteSpace[] = {
        "\t",     "\n",     "\v",     "\f",     "\r",     " ",      "\u0085", "\u00A0", "\u1680",
        "\u2000", "\u2005", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000"};
    std::size_t begin = line.size();
    std::size_t end = 0;
    for (std::size_t pos = 0; pos < line.size();) {
        const DecodedCodePoint decoded = decodeUtf8(line, pos);
        const std::string_view codePoint = std::string_view(line).substr(pos, decoded.length);
        const bool blank = decoded.valid && std::find(std::begin(whiteSpace), std::end(whiteSpace),
                                                      codePoint) != std::end(whiteSpace);
        if (!blank) {
            begin = std::min(begin, pos);
            end = pos + decoded.length;
        }
        pos += decoded.length;
    }
    return begin < end ? line.substr(begin, end - begin) : std::string();
}

} // namespace

TEST(CellText, TrimsBlanksAndBrokenBytesLikeForwardDecoding) {
    // Pieces that meet at the ends of a line: blanks of every length, stray and truncated bytes.
    const std::string pieces[] = {" ",    "\t",   "\u00A0",       "\u3000",     "\u2005", "\u0085",
                                  "a",    "任",   "\xE3\x80",     "\x80",       "\xE3",   "\xA0",
                                  "\xC2", "\xFF", "\xF0\x9F\x91", "\U0001F44D", "\u200B"};
    // Every line of up to three pieces: each base-(n + 1) digit picks a piece, 0 picks none.
    const std::size_t choices = std::size(pieces) + 1;
    for (std::size_t combination = 0; combination < choices * choices * choices; ++combination) {
        std::string text;
        for (std::size_t rest = combination; rest != 0; rest /= choices) {
            if (rest % choices != 0) {
                text += pieces[rest % choices - 1];
            }
        }
        ASSERT_EQ(std::string(trimWhiteSpace(text)), trimmedForward(text))
            << testing::PrintToString(text);
    }
}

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
