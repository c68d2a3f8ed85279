#include "console/unicode_classes.hpp"

#include <gtest/gtest.h>

namespace {

struct ClassCase {
    const char* name;
    std::span<const CodePointRange> ranges;
};

} // namespace

TEST(UnicodeClasses, WideAndAmbiguousListsHaveTheirMergedShape) {
    struct Case {
        std::span<const CodePointRange> ranges;
        std::size_t count;
        CodePointRange first;
        CodePointRange last;
    };
    const Case cases[] = {
        {wideRanges(), 116, {0x1100, 0x115F}, {0x30000, 0x3FFFD}},
        {ambiguousRanges(), 179, {0x00A1, 0x00A1}, {0x100000, 0x10FFFD}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(c.ranges.size(), c.count);
        EXPECT_EQ(c.ranges.front().first, c.first.first);
        EXPECT_EQ(c.ranges.front().last, c.first.last);
        EXPECT_EQ(c.ranges.back().first, c.last.first);
        EXPECT_EQ(c.ranges.back().last, c.last.last);
    }
}

TEST(UnicodeClasses, EveryListIsSortedWithoutOverlap) {
    // Binary search silently misses members of an unsorted list.
    const ClassCase cases[] = {
        {"narrow", narrowRanges()},       {"non-printing", nonPrintingRanges()},
        {"combining", combiningRanges()}, {"wide", wideRanges()},
        {"ambiguous", ambiguousRanges()},
    };
    for (const ClassCase& c : cases) {
        for (std::size_t i = 0; i < c.ranges.size(); ++i) {
            EXPECT_LE(c.ranges[i].first, c.ranges[i].last) << c.name << " " << i;
            if (i > 0) {
                EXPECT_LT(c.ranges[i - 1].last, c.ranges[i].first) << c.name << " " << i;
            }
        }
    }
}

TEST(UnicodeClasses, LooksUpMembershipAndProperties) {
    EXPECT_FALSE(inRanges(wideRanges(), 0x10FF)); // below the first range
    EXPECT_TRUE(inRanges(wideRanges(), 0x1100));
    EXPECT_TRUE(inRanges(wideRanges(), 0x115F));
    EXPECT_FALSE(inRanges(wideRanges(), 0x1160));
    EXPECT_TRUE(inRanges(wideRanges(), 0x3FFFD));
    EXPECT_FALSE(inRanges(wideRanges(), 0x3FFFE));
    EXPECT_TRUE(inRanges(ambiguousRanges(), 0x10FFFD));
    EXPECT_FALSE(inRanges(ambiguousRanges(), 0x10FFFE));

    struct Case {
        char32_t codePoint;
        GraphemeBreak value;
    };
    const Case cases[] = {
        {U'a', GraphemeBreak::Other},
        {U'\r', GraphemeBreak::CR},
        {U'\n', GraphemeBreak::LF},
        {U'\t', GraphemeBreak::Control},
        {0x0301, GraphemeBreak::Extend},
        {0x200D, GraphemeBreak::ZWJ},
        {0x1F1E6, GraphemeBreak::RegionalIndicator},
        {0x0600, GraphemeBreak::Prepend},
        {0x0903, GraphemeBreak::SpacingMark},
        {0x1100, GraphemeBreak::L},
        {0x1161, GraphemeBreak::V},
        {0x11AB, GraphemeBreak::T},
        {0xAC00, GraphemeBreak::LV},
        {0xAC01, GraphemeBreak::LVT},
        {0x10FFFF, GraphemeBreak::Other},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(graphemeBreakOf(c.codePoint), c.value)
            << std::hex << static_cast<unsigned>(c.codePoint);
    }
    EXPECT_TRUE(isExtendedPictographic(0x00A9));
    EXPECT_TRUE(isExtendedPictographic(0x1F44D));
    EXPECT_FALSE(isExtendedPictographic(U'a'));
}
