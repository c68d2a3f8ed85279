#ifdef _WIN32

#include "platform/win32/code_page.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "base/utf8.hpp"
#include "platform/win32/wide.hpp"
#include "platform/win32/windows_api.hpp"

namespace {

std::string decodedChildOutput(std::string_view bytes, unsigned codePage) {
    ByteBuffer output;
    output.append(bytes);
    decodeChildOutput(output, isValidUtf8(bytes), false, codePage);
    return std::string(output.view());
}

// text written in codePage by the system's own conversion.
std::string encoded(const std::wstring& text, unsigned codePage) {
    const int size = static_cast<int>(text.size());
    std::string bytes(static_cast<std::size_t>(size) * 2, '\0');
    const int length = WideCharToMultiByte(codePage, 0, text.data(), size, bytes.data(),
                                           static_cast<int>(bytes.size()), nullptr, nullptr);
    bytes.resize(static_cast<std::size_t>(length));
    return bytes;
}

struct Gb2312Character {
    std::string gbk;
    std::wstring text;
};

// The level-1 characters of GB2312 (rows 16 to 55), each read by the system from its two bytes.
std::vector<Gb2312Character> gb2312LevelOne() {
    std::vector<Gb2312Character> characters;
    for (unsigned row = 16; row <= 55; ++row) {
        for (unsigned column = 1; column <= 94; ++column) {
            const char bytes[] = {static_cast<char>(0xA0 + row), static_cast<char>(0xA0 + column)};
            wchar_t wide[2] = {};
            const int length = MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, bytes, 2, wide, 2);
            // The last row ends early; the codes after its end are not ideographs.
            if (length == 1 && wide[0] >= 0x4E00 && wide[0] <= 0x9FFF) {
                characters.push_back({std::string(bytes, 2), std::wstring(1, wide[0])});
            }
        }
    }
    return characters;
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
    EXPECT_EQ(decodedChildOutput("Grüße 你好\r\n", childCodePage()), "Grüße 你好\r\n");
    EXPECT_EQ(decodedChildOutput("", childCodePage()), "");
    const std::string legacy = "Gr\xFC\xDF"
                               "e";
    EXPECT_EQ(decodedChildOutput(legacy, childCodePage()), decodeCodePage(legacy, childCodePage()));
}

// Each level-1 character of GB2312 comes out right, alone and in the lines commands print; about
// a fifth of them are, on their own, valid two-byte UTF-8.
TEST(CodePage, ReadsGb2312LevelOneAsGbk) {
    const std::vector<Gb2312Character> characters = gb2312LevelOne();
    ASSERT_EQ(characters.size(), 3755u);
    EXPECT_EQ(characters.front().text, L"啊");
    EXPECT_EQ(characters.back().text, L"座");
    // {} stands for the character, {+} for the one after it in the table.
    const std::wstring lines[] = {
        L"{}",
        L"{}\r\n",
        L"{}{} 系统 模式 平台\r\n",
        L"{}{+}\r\n",
        L" C:\\{}\\{+}.txt 的目录\r\n\r\n2024/01/02  10:00                 0 {}.txt\r\n",
        L"'{}' 不是内部或外部命令，也不是可运行的程序\r\n或批处理文件。\r\n",
    };
    std::size_t validUtf8Alone = 0;
    for (std::size_t i = 0; i < characters.size(); ++i) {
        const Gb2312Character& character = characters[i];
        validUtf8Alone += isValidUtf8(character.gbk) ? 1 : 0;
        const std::wstring& next = characters[(i + 1) % characters.size()].text;
        for (const std::wstring& line : lines) {
            std::wstring text;
            for (std::size_t pos = 0; pos < line.size(); ++pos) {
                if (line.compare(pos, 3, L"{+}") == 0) {
                    text += next;
                    pos += 2;
                } else if (line.compare(pos, 2, L"{}") == 0) {
                    text += character.text;
                    pos += 1;
                } else {
                    text += line[pos];
                }
            }
            const std::string gbk = encoded(text, 936);
            ASSERT_EQ(decodedChildOutput(gbk, 936), fromWide(text)) << fromWide(text);
        }
    }
    EXPECT_GT(validUtf8Alone, 600u);
}

// Text in each two-byte code page that is also valid UTF-8 is read in the code page; UTF-8 is
// kept when the code page cannot read it or it holds a longer sequence.
TEST(CodePage, ReadsTwoByteCodePagesBeforeShortUtf8) {
    struct Case {
        unsigned codePage;
        std::wstring text; // written in the code page
    };
    const Case cases[] = {
        {936, L"谢谢 系统 模式 平台\r\n"},
        {950, L"翻譯 職 禮\r\n"},
        {949, L"체크 칩\r\n"},
        {932, L"ﾃｽ\r\n"},
    };
    for (const Case& c : cases) {
        const std::string bytes = encoded(c.text, c.codePage);
        ASSERT_TRUE(isValidUtf8(bytes)) << c.codePage;
        EXPECT_EQ(decodedChildOutput(bytes, c.codePage), fromWide(c.text)) << c.codePage;
    }
    struct Kept {
        unsigned codePage;
        std::string_view utf8;
    };
    const Kept kept[] = {
        {936, "谢谢 系统 模式 平台\r\n"},
        {936, "\xD0\xBB\xD0\xBB \xF0\x9F\x98\x80\r\n"},
        {950, "Gr\xC3\xBC\xC3\x9F"
              "e\r\n"},
        {932, "Привет\r\n"},
        {850, "\xD0\xBB\xD0\xBB\r\n"},
        {65001, "\xD0\xBB\xC4\xE3\r\n"},
    };
    for (const Kept& k : kept) {
        EXPECT_EQ(decodedChildOutput(k.utf8, k.codePage), k.utf8) << k.codePage << " " << k.utf8;
    }
    // The known limit: UTF-8 of two-byte sequences alone that GBK can read is read as GBK.
    EXPECT_EQ(decodedChildOutput("Gr\xC3\xBC\xC3\x9F"
                                 "e",
                                 936),
              "Gr眉脽e");
}

TEST(CodePage, DecodesUtf16Output) {
    const std::string cmdUnicode("-N\x87"
                                 "e\r\0\n\0",
                                 8); // cmd /u /c echo 中文
    EXPECT_EQ(decodedChildOutput(cmdUnicode, 936), "中文\r\n");
    EXPECT_EQ(decodedChildOutput(cmdUnicode, 65001), "中文\r\n");
    const std::string marked("\xFF\xFE"
                             "d\0i\0r\0",
                             8);
    EXPECT_EQ(decodedChildOutput(marked, 850), "dir");
    // Cut by the limit inside a character.
    ByteBuffer output;
    output.append((cmdUnicode + cmdUnicode).substr(0, 11));
    decodeChildOutput(output, false, true, 936);
    EXPECT_EQ(output.view(), "中文\r\n中\uFFFD");
}

#endif
