#include "base/text_place.hpp"

#include <gtest/gtest.h>

TEST(TextPlace, CountsLinesAndCharactersFromOne) {
    struct Case {
        std::string_view text;
        std::size_t pos;
        std::string_view expected;
    };
    const Case cases[] = {
        {"", 0, "line 1 column 1"},
        {"abc", 2, "line 1 column 3"},
        {"ab\ncd", 3, "line 2 column 1"},
        {"ab\r\ncd", 5, "line 2 column 2"},
        // 你 is three bytes and one column; a byte inside it belongs to its column.
        {"\xE4\xBD\xA0x", 3, "line 1 column 2"},
        {"\xE4\xBD\xA0x", 1, "line 1 column 2"},
        // Bytes that are not UTF-8 count a column each.
        {"\xC4\xE3\xBA\xC3", 2, "line 1 column 3"},
        {"\n\n\n", 3, "line 4 column 1"},
        // Past the end: the place after the last byte.
        {"ab", 9, "line 1 column 3"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(placeText(placeIn(c.text, c.pos)), c.expected) << c.text << " at " << c.pos;
    }
}

// Counting on from the last place gives what counting from the start gives, also backwards.
TEST(TextPlace, CounterAgreesWithCountingAfresh) {
    const std::string_view text = "{\n  \"a\": \"\xE4\xBD\xA0\\t\",\n\t\"b\": 1\n}\n";
    PlaceCounter counter(text);
    for (const std::size_t pos : {0u, 3u, 4u, 12u, 13u, 20u, 5u, 2u, 30u, 31u}) {
        const TextPlace counted = counter.at(pos);
        const TextPlace fresh = placeIn(text, pos);
        EXPECT_EQ(counted.line, fresh.line) << pos;
        EXPECT_EQ(counted.column, fresh.column) << pos;
    }
    EXPECT_FALSE(TextPlace{}.known());
    EXPECT_FALSE(ControlEscape{}.known());
}
