#ifdef _WIN32

#include "platform/win32/code_page.hpp"

#include <gtest/gtest.h>

#include "base/utf8.hpp"

namespace {

std::string decodedChildOutput(std::string_view bytes) {
    ByteBuffer output;
    output.append(bytes);
    decodeChildOutput(output, isValidUtf8(bytes));
    return std::string(output.view());
}

} // namespace

TEST(CodePage, DecodesConsoleCodePages) {
    struct Case {
        unsigned codePage;
        std::string_view bytes;
        std::string_view utf8;
    };
    const Case cases[] = {
        {936, "\xC4\xE3\xBA\xC3\r\n", "你好\r\n"},
        {936, "\xC3\xBB\xD3\xD0\xBE\xED\xB1\xEA", "没有卷标"},
        {936, "\xB1\xA8\xB8\xE6.txt", "报告.txt"},
        {936, "a\xC4", "a\uFFFD"},         // a lead byte at the very end
        {936, "\xC4 b", "\uFFFD b"},       // a lead byte before a blank keeps the blank
        {936, "\xFF\xC4\xE3", "\uFFFD你"}, // a byte that starts nothing
        {850,
         "Gr\x81\xE1"
         "e \x84 \xE1",
         "Grüße ä ß"},
        {1252,
         "Gr\xFC\xDF"
         "e",
         "Grüße"},
        {936, "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decodeCodePage(c.bytes, c.codePage), c.utf8) << c.codePage << " " << c.bytes;
    }
}

// A piece boundary never splits a two-byte character.
TEST(CodePage, DecodesLongOutputsWhole) {
    std::string bytes = "x";
    std::string expected = "x";
    for (int i = 0; i < 70000; ++i) {
        bytes += "\xC4\xE3";
        expected += "你";
    }
    bytes += "\xFF";
    expected += "\uFFFD";
    EXPECT_EQ(decodeCodePage(bytes, 936), expected);
}

TEST(CodePage, KeepsValidUtf8AndDecodesTheRest) {
    EXPECT_EQ(decodedChildOutput("Grüße 你好\r\n"), "Grüße 你好\r\n");
    EXPECT_EQ(decodedChildOutput(""), "");
    const std::string legacy = "Gr\xFC\xDF"
                               "e";
    EXPECT_EQ(decodedChildOutput(legacy), decodeCodePage(legacy, childCodePage()));
}

#endif
