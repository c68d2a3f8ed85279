#include "base/white_space.hpp"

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

TEST(WhiteSpace, TrimsBlanksAndBrokenBytesLikeForwardDecoding) {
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
