/*
 * Checks readInt32 on decimal text at the edges of its range, the exact wording of its errors, and
 * isPrintable. The last two belong together: an error quotes the text, and whether a character is
 * printable decides if it appears as it is or escaped.
 */
#include "schedule/number_reader.hpp"

#include <gtest/gtest.h>

#include <string>

TEST(NumberReader, ReadsSigned32BitDecimals) {
    struct Case {
        const char* text;
        std::int32_t value;
    };
    // A leading zero does not mean octal: "010" is 10. The value is limited, not the number of
    // digits. The minimum is written as a subtraction because 2147483648 does not fit a 32-bit
    // int.
    const Case cases[] = {
        {"0", 0},
        {"010", 10},
        {"+5", 5},
        {"-0", 0},
        {"-12", -12},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"0000000000000000000000042", 42},
    };
    for (const Case& c : cases) {
        const Expected<std::int32_t> value = readInt32(c.text);
        ASSERT_TRUE(value) << c.text << ": " << value.error().message();
        EXPECT_EQ(*value, c.value) << c.text;
    }
}

TEST(NumberReader, QuotesTheTextInItsErrors) {
    struct Case {
        // A std::string, because one text starts with a zero byte that would end a C string.
        std::string text;
        const char* message;
    };
    const Case cases[] = {
        {"", "atoi: parsing \"\": invalid syntax"},
        {"+", "atoi: parsing \"+\": invalid syntax"},
        {"1 ", "atoi: parsing \"1 \": invalid syntax"},
        {"2147483648", "atoi: parsing \"2147483648\": value out of range"},
        {"-2147483649", "atoi: parsing \"-2147483649\": value out of range"},
        {"a\"b\\c", "atoi: parsing \"a\\\"b\\\\c\": invalid syntax"},
        {"\a\b\f\n\r\t\v", "atoi: parsing \"\\a\\b\\f\\n\\r\\t\\v\": invalid syntax"},
        {std::string("\x00\x1b\x7f", 3), "atoi: parsing \"\\x00\\x1b\\x7f\": invalid syntax"},
        {"\xff\xc3", "atoi: parsing \"\\xff\\xc3\": invalid syntax"},
        {"\xe4\xbb\xbb\xc3\xa9", "atoi: parsing \"\xe4\xbb\xbb\xc3\xa9\": invalid syntax"},
        {"\u00a0\u00ad\u200b", "atoi: parsing \"\\u00a0\\u00ad\\u200b\": invalid syntax"},
        {"\u0085\u2028\ufeff", "atoi: parsing \"\\u0085\\u2028\\ufeff\": invalid syntax"},
        {"\U0001F600\U000E0001\U0010FFFF",
         "atoi: parsing \"\U0001F600\\U000e0001\\U0010ffff\": invalid syntax"},
        {"\xed\xa0\x80", "atoi: parsing \"\\xed\\xa0\\x80\": invalid syntax"}, // surrogate
    };
    for (const Case& c : cases) {
        const Expected<std::int32_t> value = readInt32(c.text);
        ASSERT_FALSE(value) << c.text;
        EXPECT_EQ(value.error().message(), c.message) << c.text;
    }
}

TEST(NumberReader, KnowsPrintableCodePoints) {
    struct Case {
        char32_t codePoint;
        bool printable;
    };
    // Only the ASCII space counts as a printable space; 0xA0 and 0x3000 do not.
    const Case cases[] = {
        {U' ', true},    {U'~', true},   {0x7F, false},   {0xA0, false},
        {0xA1, true},    {0xAD, false},  {0x378, false},  {0x4E00, true},
        {0x3000, false}, {0xFFFD, true}, {0x1F600, true}, {0x10FFFF, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isPrintable(c.codePoint), c.printable)
            << std::hex << static_cast<std::uint32_t>(c.codePoint);
    }
}
