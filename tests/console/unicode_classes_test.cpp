/*
 * Checks the code point lists and the property lookups built on Unicode data in two ways.
 * Hand-picked cases pin the shape of the lists and the answers at a few edges, while the last test
 * compares the lookups for each code point with tables that valuesPerCodePoint reads from the data
 * files. The order check stands on its own because inRanges depends on sorted lists.
 */
#include "console/unicode_classes.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/console/ucd_data.hpp"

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
        // Stops here on a wrong count, which also keeps front() and back() from an empty list.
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
            // A range may hold one code point, with first equal to last.
            EXPECT_LE(c.ranges[i].first, c.ranges[i].last) << c.name << " " << i;
            // Neighbouring ranges may touch but not share a code point.
            if (i > 0) {
                EXPECT_LT(c.ranges[i - 1].last, c.ranges[i].first) << c.name << " " << i;
            }
        }
    }
}

TEST(UnicodeClasses, LooksUpMembershipAndProperties) {
    // Both ends belong to a range: U+1100 and U+115F are found, the code points just outside are
    // not.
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
    // U+AC00 and U+AC01 are neighbours with different values: the second syllable adds a final
    // consonant to the first.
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

namespace {

// Reads "XXXX..YYYY ; Value # comment" lines into one code per code point, looked up by value
// name; unlisted code points and unnamed values get 0.
std::vector<std::uint8_t> valuesPerCodePoint(const std::string& name,
                                             const std::map<std::string, std::uint8_t>& codes) {
    // One entry for each code point up to U+10FFFF, so the code point is the index.
    std::vector<std::uint8_t> values(0x110000);
    std::ifstream file = openUcdFile(name);
    EXPECT_TRUE(file) << name;
    for (std::string line; std::getline(file, line);) {
        // Comment and blank lines have no semicolon left after this and are skipped below.
        line = line.substr(0, line.find('#'));
        const std::size_t semicolon = line.find(';');
        if (semicolon == std::string::npos) {
            continue;
        }
        const std::string span = line.substr(0, semicolon);
        std::istringstream valueStream(line.substr(semicolon + 1));
        std::string value;
        valueStream >> value;
        const auto code = codes.find(value);
        const std::size_t dots = span.find("..");
        // stoul stops at the first character that is not a hex digit, so blanks before the
        // semicolon do not matter. For "1100..115F" the range is 0x1100 to 0x115F, 96 entries;
        // without dots, substr takes the whole text and last equals first.
        const unsigned long first = std::stoul(span.substr(0, dots), nullptr, 16);
        const unsigned long last =
            dots == std::string::npos ? first : std::stoul(span.substr(dots + 2), nullptr, 16);
        for (unsigned long codePoint = first; codePoint <= last; ++codePoint) {
            // A value missing from codes gives the same 0 as a code point the file does not list.
            values[codePoint] = code == codes.end() ? 0 : code->second;
        }
    }
    return values;
}

// GraphemeBreak::Other has to be 0 for the comparison to hold, as that is what valuesPerCodePoint
// leaves for code points without a listed value.
std::uint8_t codeOf(GraphemeBreak value) {
    return static_cast<std::uint8_t>(value);
}

} // namespace

TEST(UnicodeClasses, GeneratedTablesMatchTheDataFiles) {
    // k_other has to come first: 0 is also what an unlisted code point gets.
    enum : std::uint8_t { k_other, k_wide, k_ambiguous, k_narrow };
    // Wide and fullwidth share a code because wideRanges() covers both. Other values, such as
    // neutral and halfwidth, end as k_other.
    const std::vector<std::uint8_t> eastAsianWidth =
        valuesPerCodePoint("EastAsianWidth-13.0.0.txt",
                           {{"W", k_wide}, {"F", k_wide}, {"A", k_ambiguous}, {"Na", k_narrow}});
    const std::vector<std::uint8_t> graphemeBreak =
        valuesPerCodePoint("GraphemeBreakProperty-12.1.0.txt",
                           {
                               {"CR", codeOf(GraphemeBreak::CR)},
                               {"LF", codeOf(GraphemeBreak::LF)},
                               {"Control", codeOf(GraphemeBreak::Control)},
                               {"Extend", codeOf(GraphemeBreak::Extend)},
                               {"ZWJ", codeOf(GraphemeBreak::ZWJ)},
                               {"Regional_Indicator", codeOf(GraphemeBreak::RegionalIndicator)},
                               {"Prepend", codeOf(GraphemeBreak::Prepend)},
                               {"SpacingMark", codeOf(GraphemeBreak::SpacingMark)},
                               {"L", codeOf(GraphemeBreak::L)},
                               {"V", codeOf(GraphemeBreak::V)},
                               {"T", codeOf(GraphemeBreak::T)},
                               {"LV", codeOf(GraphemeBreak::LV)},
                               {"LVT", codeOf(GraphemeBreak::LVT)},
                           });
    const std::vector<std::uint8_t> pictographic = valuesPerCodePoint(
        "emoji-data-12.1-Extended_Pictographic.txt", {{"Extended_Pictographic", 1}});
    // Runs over surrogates and unassigned code points as well, so the lookups are not left to
    // samples.
    for (char32_t codePoint = 0; codePoint < 0x110000; ++codePoint) {
        const std::uint8_t width = eastAsianWidth[codePoint];
        // Comparing with == checks both directions: a code point missing from a list fails, and so
        // does one too many.
        const bool matches = inRanges(wideRanges(), codePoint) == (width == k_wide) &&
                             inRanges(ambiguousRanges(), codePoint) == (width == k_ambiguous) &&
                             inRanges(narrowRanges(), codePoint) == (width == k_narrow) &&
                             codeOf(graphemeBreakOf(codePoint)) == graphemeBreak[codePoint] &&
                             isExtendedPictographic(codePoint) == (pictographic[codePoint] == 1);
        // Formatting a message per code point would cost more than the checks.
        if (!matches) {
            // FAIL returns from the test, so just the first difference is reported.
            FAIL() << "tables differ from the data at " << std::hex
                   << static_cast<unsigned>(codePoint);
        }
    }
}
