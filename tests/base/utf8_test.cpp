/*
 * Exercises the UTF-8 decoder, encoder and validators, then lowercase folding and the conversion
 * between seconds and calendar fields. Several tests walk a table of inputs with fixed answers;
 * another compares two routes to one verdict, a whole text against the same text fed in pieces.
 * Code points written by appendUtf8 are read back by decodeUtf8, so that test depends on the
 * decoder cases holding.
 */
#include "base/utf8.hpp"

#include <gtest/gtest.h>

#include "base/lowercase.hpp"

TEST(Utf8, DecodesValidAndRejectsInvalidSequences) {
    struct Case {
        const char* bytes;
        char32_t codePoint;
        std::size_t length;
        bool valid;
    };
    const Case cases[] = {
        {"A", U'A', 1, true},
        {"\xC3\xA9", U'\u00E9', 2, true},
        {"\xE4\xBB\xBB", U'\u4EFB', 3, true},
        {"\xF0\x9F\x91\x8D", U'\U0001F44D', 4, true},
        {"\xC0\x80", U'\uFFFD', 1, false},         // over-long NUL
        {"\xE0\x80\xAF", U'\uFFFD', 1, false},     // over-long slash
        {"\xED\xA0\x80", U'\uFFFD', 1, false},     // surrogate D800
        {"\xF4\x90\x80\x80", U'\uFFFD', 1, false}, // above U+10FFFF
        {"\xE4\xBB", U'\uFFFD', 1, false},         // truncated
        {"\x80", U'\uFFFD', 1, false},             // lone continuation
        {"\xFF", U'\uFFFD', 1, false},
    };
    for (const Case& c : cases) {
        // A bad sequence gives U+FFFD with length 1, so that a caller steps on by one byte: after
        // the failed ED of ED A0 80, decoding goes on at A0.
        const DecodedCodePoint decoded = decodeUtf8(c.bytes, 0);
        EXPECT_EQ(decoded.codePoint, c.codePoint) << c.bytes;
        EXPECT_EQ(decoded.length, c.length) << c.bytes;
        EXPECT_EQ(decoded.valid, c.valid) << c.bytes;
    }
}

TEST(Utf8, EncodesEveryLength) {
    for (char32_t cp : {U'A', U'\u00E9', U'\u4EFB', U'\U0001F44D'}) {
        std::string out;
        appendUtf8(out, cp);
        const DecodedCodePoint decoded = decodeUtf8(out, 0);
        EXPECT_TRUE(decoded.valid);
        EXPECT_EQ(decoded.codePoint, cp);
        // Shows that appendUtf8 wrote these bytes and nothing after them; the four code points
        // take 1, 2, 3 and 4 bytes.
        EXPECT_EQ(decoded.length, out.size());
    }
}

// A bad byte is found wherever it sits relative to the sixteen-byte ASCII steps.
TEST(Utf8, ChecksWholeTexts) {
    const std::string ascii(40, 'a');
    EXPECT_TRUE(isValidUtf8(""));
    EXPECT_TRUE(isValidUtf8(ascii));
    EXPECT_TRUE(isValidUtf8(ascii + "\xE4\xBD\xA0\xE5\xA5\xBD" + ascii));
    // Runs to 40 inclusive, so the bytes are also put behind the last letter, where a cut-off
    // sequence meets the end of the text instead of an 'a'.
    for (std::size_t at = 0; at <= ascii.size(); ++at) {
        for (const std::string_view bad : {"\xC4\xE3", "\x80", "\xE4\xBD", "\xED\xA0\x80"}) {
            std::string text = ascii;
            text.insert(at, bad);
            EXPECT_FALSE(isValidUtf8(text)) << at;
        }
        // The control: a complete two-byte character at the same place must pass, also when it
        // lies across bytes 15 and 16.
        std::string good = ascii;
        good.insert(at, "\xC3\xBC");
        EXPECT_TRUE(isValidUtf8(good)) << at;
    }
}

TEST(Utf8, FindsTheFirstInvalidByte) {
    constexpr std::size_t k_none = std::string_view::npos;
    struct Case {
        std::string_view text;
        std::size_t expected;
    };
    // An answer is the offset of the sequence's first byte, not of the place where it breaks: for
    // "ab\xE4\xBD" it is 2.
    const Case cases[] = {
        {"", k_none},
        {"echo \xE4\xBD\xA0\xE5\xA5\xBD", k_none},
        // 你好 saved in GBK: C4 E3 is no UTF-8 sequence.
        {"echo \xC4\xE3\xBA\xC3", 5},
        {"ab\xE4\xBD", 2},                 // cut off at the end
        {"ab\xE4\xBD\xA0\xED\xA0\x80", 5}, // an encoded surrogate after a good character
        {std::string_view("a\0b\x80", 4), 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(firstInvalidUtf8(c.text), c.expected) << c.text;
    }
    // Beyond the ASCII blocks of the fast path.
    std::string longText(200, 'a');
    EXPECT_EQ(firstInvalidUtf8(longText), k_none);
    longText[130] = '\xFF';
    EXPECT_EQ(firstInvalidUtf8(longText), 130u);
}

// Fed in two pieces cut at every place, a text is judged as it is whole.
TEST(Utf8, ChecksTextsCutIntoPieces) {
    const std::string_view texts[] = {
        "ab\xE4\xBD\xA0\xF0\x9F\x91\x8D\xC3\xBC",
        "ab\xE4\xBD\x41",
        "\xF0\x9F\x91",
        "x\xC3",
        "\xED\xA0\x80z",
    };
    for (const std::string_view text : texts) {
        const bool whole = isValidUtf8(text);
        for (std::size_t cut = 0; cut <= text.size(); ++cut) {
            // Starts at the first cut, so pieces may be empty; an empty piece must leave the state
            // of an open sequence as it was.
            for (std::size_t second = cut; second <= text.size(); ++second) {
                Utf8Check check;
                check.feed(text.substr(0, cut));
                check.feed(text.substr(cut, second - cut));
                check.feed(text.substr(second));
                EXPECT_EQ(check.valid(), whole) << text << " cut at " << cut << ", " << second;
            }
        }
    }
    // Without fixed answers, the loop would also pass if both checkers made the same mistake.
    EXPECT_TRUE(isValidUtf8(texts[0]));
    EXPECT_FALSE(isValidUtf8(texts[1]));
    Utf8Check cut;
    cut.feed("x\xE4\xBD");
    EXPECT_FALSE(cut.valid());
    // E4 BD lacks its third byte: as a whole text this is invalid, but more input could still
    // complete it. The letter fed next rules that out.
    EXPECT_TRUE(cut.validUpToCut());
    cut.feed("\x41");
    EXPECT_FALSE(cut.validUpToCut());
}

TEST(Lowercase, FoldsBeyondAscii) {
    struct Case {
        const char* input;
        const char* expected;
    };
    // Folding can change the length: the Kelvin sign's three bytes become one. The literal with FF
    // is split because the B after it would be read as part of the hex escape.
    const Case cases[] = {
        {"APP.Model", "app.model"},
        {"\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9"}, // ÉTÉ
        {"FR\xC4\xB0", "fri"},                      // İ maps to plain i
        {"\xE2\x84\xAA", "k"},                      // Kelvin sign
        {"\xCE\xA3", "\xCF\x83"},                   // Σ to σ, not final sigma
        {"a\xFF"
         "B",
         "a\xFF"
         "b"}, // invalid byte kept
        {"\xE4\xBB\xBB\xE5\x8A\xA1", "\xE4\xBB\xBB\xE5\x8A\xA1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lowercaseUtf8(c.input), c.expected) << c.input;
    }
}

#include "time/civil_time.hpp"

TEST(CivilTime, RoundTripsAndCarries) {
    struct Case {
        std::int64_t seconds;
        std::int64_t year;
        int month, day, hour, minute, second, weekday;
    };
    // Weekday 1 is Monday, and 1970-01-01, a Thursday, gives 4. Second -1 must round down to the
    // last second of 1969, not toward zero.
    const Case cases[] = {
        {0, 1970, 1, 1, 0, 0, 0, 4},          {951782400, 2000, 2, 29, 0, 0, 0, 2},
        {1614834367, 2021, 3, 4, 5, 6, 7, 4}, {-1, 1969, 12, 31, 23, 59, 59, 3},
        {-62135596800, 1, 1, 1, 0, 0, 0, 1},
    };
    for (const Case& c : cases) {
        const CivilTime civil = civilFromSeconds(c.seconds);
        EXPECT_EQ(civil.year, c.year) << c.seconds;
        EXPECT_EQ(civil.month, c.month) << c.seconds;
        EXPECT_EQ(civil.day, c.day) << c.seconds;
        EXPECT_EQ(civil.hour, c.hour) << c.seconds;
        EXPECT_EQ(civil.minute, c.minute) << c.seconds;
        EXPECT_EQ(civil.second, c.second) << c.seconds;
        EXPECT_EQ(civil.weekday, c.weekday) << c.seconds;
        EXPECT_EQ(secondsFromCivil(c.year, c.month, c.day, c.hour, c.minute, c.second), c.seconds);
    }
    // Month 13 and day 32 carry into the next year and month.
    EXPECT_EQ(secondsFromCivil(2020, 13, 1, 0, 0, 0), secondsFromCivil(2021, 1, 1, 0, 0, 0));
    // January 32 is February 1, and hour 24 moves it on to February 2.
    EXPECT_EQ(secondsFromCivil(2021, 1, 32, 24, 0, 0), secondsFromCivil(2021, 2, 2, 0, 0, 0));
}
