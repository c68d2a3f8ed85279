/*
 * Tests how the raw bytes of a child's output are classified and turned into UTF-8, with no system
 * conversion involved. Utf8Check judges the bytes first; chooseOutputEncoding then takes its
 * verdict with the cut flag and the code page, and may ask a code page check passed in as a
 * function. The fake check records what it was asked in g_judged, so a test sees both the choice
 * and whether the check was needed. The other tables cover the UTF-16LE detection and decoding and
 * the choice of a run's code page.
 */
#include "platform/output_encoding.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/utf8.hpp"

namespace {

using namespace std::string_literals;

// The fake code page check: defines everything but the pair C3 9F, and remembers what it judged.
std::optional<std::string> g_judged;

// The code page argument is ignored, so when the same bytes get different answers for 936 and 850,
// the difference comes from chooseOutputEncoding and not from this check.
bool definesAllButC39F(std::string_view bytes, unsigned) {
    g_judged = std::string(bytes);
    return bytes.find("\xC3\x9F") == std::string_view::npos;
}

// text as UTF-16LE bytes.
std::string utf16le(std::u16string_view text) {
    std::string bytes;
    for (const char16_t unit : text) {
        // Low byte first whatever the host's own order: 中, U+4E2D, becomes 2D 4E. Surrogates are
        // not checked, which lets the tables build broken text.
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

} // namespace

TEST(OutputEncoding, ChoosesTheReadingOfAnOutput) {
    struct Case {
        const char* what;
        std::string bytes;
        bool cut;
        unsigned codePage;
        OutputEncoding expected;
        std::optional<std::string> judged; // what the code page check saw, if it was asked
    };
    // "谢谢 系统" in GBK: each character is also a two-byte UTF-8 sequence.
    const std::string gbkValidUtf8 = "\xD0\xBB\xD0\xBB \xCF\xB5\xCD\xB3\r\n";
    // The check is asked only for valid UTF-8 made of ASCII and two-byte sequences in a two-byte
    // code page; the other rows expect nullopt. In the cut case D0 BB D0, the last byte has lost
    // its partner, so the check sees D0 BB alone. In D0 BB E4 BD, the E4 already announces a
    // three-byte sequence, which settles on UTF-8 without asking.
    const Case cases[] = {
        {"ASCII", "hello\r\n", false, 936, OutputEncoding::utf8, std::nullopt},
        {"empty", "", false, 936, OutputEncoding::utf8, std::nullopt},
        {"GBK that is valid UTF-8", gbkValidUtf8, false, 936, OutputEncoding::codePage,
         gbkValidUtf8},
        {"the same in Big5", gbkValidUtf8, false, 950, OutputEncoding::codePage, gbkValidUtf8},
        {"the same in Shift JIS", gbkValidUtf8, false, 932, OutputEncoding::codePage, gbkValidUtf8},
        {"the same in UHC", gbkValidUtf8, false, 949, OutputEncoding::codePage, gbkValidUtf8},
        {"two-byte UTF-8 the code page cannot read",
         "Gr\xC3\xBC\xC3\x9F"
         "e",
         false, 936, OutputEncoding::utf8,
         "Gr\xC3\xBC\xC3\x9F"
         "e"},
        {"UTF-8 with a three-byte sequence", "你好 Grüße\r\n", false, 936, OutputEncoding::utf8,
         std::nullopt},
        {"UTF-8 with a four-byte sequence", "\xF0\x9F\x98\x80 \xD0\xBB", false, 936,
         OutputEncoding::utf8, std::nullopt},
        {"GBK that is not UTF-8", "\xC4\xE3\xBA\xC3\r\n", false, 936, OutputEncoding::codePage,
         std::nullopt},
        {"a single-byte code page keeps valid UTF-8", gbkValidUtf8, false, 850,
         OutputEncoding::utf8, std::nullopt},
        {"and decodes the rest",
         "Gr\x81\xE1"
         "e",
         false, 850, OutputEncoding::codePage, std::nullopt},
        {"a UTF-8 console keeps everything", "\xC4\xE3\xD0\xBB", false, 65001, OutputEncoding::utf8,
         std::nullopt},
        {"a lead byte cut from its trail byte is not judged", "\xD0\xBB\xD0", true, 936,
         OutputEncoding::codePage, "\xD0\xBB"},
        {"a cut three-byte sequence counts", "\xD0\xBB\xE4\xBD", true, 936, OutputEncoding::utf8,
         std::nullopt},
        {"UTF-16LE comes first", utf16le(u"中文\r\n"), false, 936, OutputEncoding::utf16le,
         std::nullopt},
        {"in every code page", utf16le(u"dir\r\n"), false, 65001, OutputEncoding::utf16le,
         std::nullopt},
    };
    for (const Case& c : cases) {
        // Without this, a case that never asks the check would still show the bytes of an earlier
        // case.
        g_judged.reset();
        Utf8Check check;
        check.feed(c.bytes);
        // A cut output may end inside a sequence, which valid() would not accept; validUpToCut()
        // forgives that incomplete end.
        const bool valid = c.cut ? check.validUpToCut() : check.valid();
        EXPECT_EQ(chooseOutputEncoding(c.bytes, valid, c.cut, c.codePage, definesAllButC39F),
                  c.expected)
            << c.what;
        EXPECT_EQ(g_judged, c.judged) << c.what;
    }
}

TEST(OutputEncoding, RecognisesUtf16le) {
    struct Case {
        const char* what;
        std::string bytes;
        // Set when the output limit ended the bytes. A single leftover byte or a high surrogate at
        // the end is then accepted, while without it the same bytes are refused.
        bool cut;
        bool expected;
    };
    // Wide characters alone are not enough evidence, but 中文 with a line end is. The kilobyte cases
    // sit on the boundary: a line feed and 510 characters fill 1022 bytes, so the pair's high half
    // ends the first 1024 and its low half lies beyond them. With 600 characters the NUL starts at
    // byte 1202 and is not looked at.
    const Case cases[] = {
        {"cmd /u /c echo 中文", utf16le(u"中文\r\n"), false, true},
        {"ASCII", utf16le(u"Volume in drive C"), false, true},
        {"a byte-order mark", "\xFF\xFE" + utf16le(u"中文"), false, true},
        {"a byte-order mark alone", "\xFF\xFE", false, true},
        {"Latin-1 letters", utf16le(u"Grüße äöü"), false, true},
        {"a surrogate pair", utf16le(u"\U0001F600 ok\n"), false, true},
        {"a pair across the end of the first kilobyte",
         utf16le(u"\n" + std::u16string(510, u'中') + u"\U0001F600"), false, true},
        {"wide characters alone", utf16le(u"中文汉字"), false, false},
        {"wide characters with a blank or two", utf16le(u"中文汉字 x"), false, false},
        {"an odd length", utf16le(u"dir\r\n") + "x", false, false},
        {"an odd length that the limit cut", utf16le(u"dir\r\n") + "x", true, true},
        {"a NUL character", utf16le(u"dir") + "\0\0"s + utf16le(u"\r\n"), false, false},
        {"a lone low surrogate", utf16le(u"a\xDC00\n"), false, false},
        {"a lone high surrogate", utf16le(u"a\xD800\n"), false, false},
        {"a high surrogate at the end", utf16le(u"ab\n\xD800"), false, false},
        {"a high surrogate the limit cut", utf16le(u"ab\n\xD800"), true, true},
        {"plain text", "hello\r\n", false, false},
        {"text with a stray NUL", "abc\0"s, false, false},
        {"binary",
         "\x7F"
         "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0"s,
         false, false},
        {"UTF-8", "你好\r\n", false, false},
        {"judged on the first kilobyte", utf16le(u"\n" + std::u16string(600, u'中')) + "\0\0"s,
         false, true},
        {"mostly ASCII without a line end", utf16le(std::u16string(600, u'a')), false, true},
        {"empty", "", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(looksLikeUtf16le(c.bytes, c.cut), c.expected) << c.what;
    }
}

TEST(OutputEncoding, DecodesUtf16le) {
    struct Case {
        std::string bytes;
        std::string utf8;
    };
    // Each lone surrogate and an odd last byte become one U+FFFD, and the text after them is kept.
    // The literal before b is split because a hex escape takes every hex digit that follows, so b
    // would join D800.
    const Case cases[] = {
        {utf16le(u"中文\r\n"), "中文\r\n"},
        {"\xFF\xFE" + utf16le(u"dir"), "dir"},
        {utf16le(u"Grüße \U0001F600"), "Grüße \U0001F600"},
        {utf16le(u"a\xD800"
                 "b"),
         "a\uFFFDb"},
        {utf16le(u"a\xDC00"), "a\uFFFD"},
        {utf16le(u"a\xD800"), "a\uFFFD"},
        {utf16le(u"ab") + "c", "ab\uFFFD"},
        // Only the first byte-order mark is taken off.
        {"\xFF\xFE" + utf16le(u"\xFEFF"
                              "x"),
         "\uFEFFx"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf16leToUtf8(c.bytes), c.utf8) << c.utf8;
    }
}

TEST(OutputEncoding, KnowsTheTwoByteCodePages) {
    for (const unsigned codePage : {932u, 936u, 949u, 950u}) {
        EXPECT_TRUE(isDoubleByteCodePage(codePage)) << codePage;
    }
    // 51932 ends in the digits of 932 and must still be refused, so the whole number has to match.
    for (const unsigned codePage : {0u, 437u, 850u, 1252u, 65001u, 51932u}) {
        EXPECT_FALSE(isDoubleByteCodePage(codePage)) << codePage;
    }
}

TEST(OutputEncoding, ReadsARunInTheCodePageItsChildLeft) {
    struct Case {
        unsigned started;
        unsigned ended;
        bool validUtf8;
        unsigned expected;
    };
    // The code page the child ended in wins, as 850 to 1252 shows, unless that is 65001 and the
    // bytes are not valid UTF-8; then the starting one is used. When both are 65001 there is
    // nothing else to fall back on, and it stays.
    const Case cases[] = {
        {936, 936, false, 936},   {936, 65001, true, 65001},
        {936, 65001, false, 936}, // written before its chcp 65001
        {65001, 936, false, 936}, {65001, 65001, false, 65001},
        {850, 1252, false, 1252},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(runCodePage(c.started, c.ended, c.validUtf8), c.expected)
            << c.started << " " << c.ended << " " << c.validUtf8;
    }
}
