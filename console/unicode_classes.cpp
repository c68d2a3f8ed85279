/*
 * Sorts code points into Unicode classes by binary search over constant range tables. The short
 * width tables are written out here; the others come from two .inc files included inside the
 * unnamed namespace. One search template serves plain ranges and ranges that carry a break value,
 * because it reads only first and last. It needs each table sorted by start and free of overlaps:
 * an entry out of order gives wrong answers without any error. The span functions return views of
 * static arrays, so a caller may keep one for the whole run.
 */
#include "console/unicode_classes.hpp"

#include <algorithm>

namespace {

#include "console/east_asian_width_table.inc"
#include "console/grapheme_break_table.inc"

// East Asian Width Na: every code point of that value, the printable ASCII range first.
constexpr CodePointRange k_narrowRanges[] = {
    {0x0020, 0x007E}, {0x00A2, 0x00A3}, {0x00A5, 0x00A6}, {0x00AC, 0x00AC},
    {0x00AF, 0x00AF}, {0x27E6, 0x27ED}, {0x2985, 0x2986},
};

// Controls, format characters, surrogates and noncharacters that take no column.
constexpr CodePointRange k_nonPrintingRanges[] = {
    {0x0000, 0x001F}, {0x007F, 0x009F}, {0x00AD, 0x00AD}, {0x070F, 0x070F},
    {0x180B, 0x180E}, {0x200B, 0x200F}, {0x2028, 0x202E}, {0x206A, 0x206F},
    {0xD800, 0xDFFF}, {0xFEFF, 0xFEFF}, {0xFFF9, 0xFFFB}, {0xFFFE, 0xFFFF},
};

// Combining marks that stack on the character before them.
constexpr CodePointRange k_combiningRanges[] = {
    {0x0300, 0x036F},   {0x0483, 0x0489},   {0x07EB, 0x07F3},   {0x0C00, 0x0C00},
    {0x0C04, 0x0C04},   {0x0D00, 0x0D01},   {0x135D, 0x135F},   {0x1A7F, 0x1A7F},
    {0x1AB0, 0x1AC0},   {0x1B6B, 0x1B73},   {0x1DC0, 0x1DF9},   {0x1DFB, 0x1DFF},
    {0x20D0, 0x20F0},   {0x2CEF, 0x2CF1},   {0x2DE0, 0x2DFF},   {0x3099, 0x309A},
    {0xA66F, 0xA672},   {0xA674, 0xA67D},   {0xA69E, 0xA69F},   {0xA6F0, 0xA6F1},
    {0xA8E0, 0xA8F1},   {0xFE20, 0xFE2F},   {0x101FD, 0x101FD}, {0x10376, 0x1037A},
    {0x10EAB, 0x10EAC}, {0x10F46, 0x10F50}, {0x11300, 0x11301}, {0x1133B, 0x1133C},
    {0x11366, 0x1136C}, {0x11370, 0x11374}, {0x16AF0, 0x16AF4}, {0x1D165, 0x1D169},
    {0x1D16D, 0x1D172}, {0x1D17B, 0x1D182}, {0x1D185, 0x1D18B}, {0x1D1AA, 0x1D1AD},
    {0x1D242, 0x1D244}, {0x1E000, 0x1E006}, {0x1E008, 0x1E018}, {0x1E01B, 0x1E021},
    {0x1E023, 0x1E024}, {0x1E026, 0x1E02A}, {0x1E8D0, 0x1E8D6},
};

// The last range whose start is at or below codePoint, or end when there is none.
template <class Range>
const Range* rangeAtOrBefore(std::span<const Range> ranges, char32_t codePoint) {
    // Finds the first range that starts above codePoint; with sorted, separate ranges, only the
    // one just before it can hold codePoint.
    const auto after =
        std::upper_bound(ranges.begin(), ranges.end(), codePoint,
                         [](char32_t value, const Range& range) { return value < range.first; });
    // Also covers an empty span, where begin equals end; without this test the step back below
    // would leave the array.
    if (after == ranges.begin()) {
        return nullptr;
    }
    const Range& candidate = *(after - 1);
    // Both ends are inclusive, and a code point in a gap gives null. In k_narrowRanges, 0x00A4
    // selects {0x00A2, 0x00A3} and is rejected because it lies above 0x00A3.
    return codePoint <= candidate.last ? &candidate : nullptr;
}

} // namespace

bool inRanges(std::span<const CodePointRange> ranges, char32_t codePoint) {
    return rangeAtOrBefore(ranges, codePoint) != nullptr;
}

std::span<const CodePointRange> narrowRanges() {
    return k_narrowRanges;
}

std::span<const CodePointRange> nonPrintingRanges() {
    return k_nonPrintingRanges;
}

std::span<const CodePointRange> combiningRanges() {
    return k_combiningRanges;
}

std::span<const CodePointRange> wideRanges() {
    return k_wideRanges;
}

std::span<const CodePointRange> ambiguousRanges() {
    return k_ambiguousRanges;
}

GraphemeBreak graphemeBreakOf(char32_t codePoint) {
    // ASCII is most of what tables hold; its values are fixed.
    if (codePoint < 0x80) {
        if (codePoint >= 0x20 && codePoint < 0x7F) {
            return GraphemeBreak::Other;
        }
        // CR and LF keep values of their own because the pair CR LF forms a single grapheme
        // cluster; the rest, such as tab and 0x7F, are plain controls.
        return codePoint == 0x0D   ? GraphemeBreak::CR
               : codePoint == 0x0A ? GraphemeBreak::LF
                                   : GraphemeBreak::Control;
    }
    // The span is spelled out because template deduction does not convert an array to a span.
    const GraphemeBreakRange* range =
        rangeAtOrBefore(std::span<const GraphemeBreakRange>(k_graphemeBreakRanges), codePoint);
    return range != nullptr ? range->value : GraphemeBreak::Other;
}

bool isExtendedPictographic(char32_t codePoint) {
    // A shortcut past the search, with the same result; it relies on entry 0 having the lowest
    // start.
    if (codePoint < k_extendedPictographicRanges[0].first) {
        return false;
    }
    return inRanges(k_extendedPictographicRanges, codePoint);
}
