// The Unicode code point classes behind display widths and grapheme clusters, each a sorted list
// of non-overlapping inclusive ranges looked up by binary search.
#pragma once

#include <cstdint>
#include <span>

struct CodePointRange {
    char32_t first;
    char32_t last;
};

// Grapheme_Cluster_Break values; Other for every code point the data does not list.
enum class GraphemeBreak : std::uint8_t {
    Other,
    CR,
    LF,
    Control,
    Extend,
    ZWJ,
    RegionalIndicator,
    Prepend,
    SpacingMark,
    L,
    V,
    T,
    LV,
    LVT,
};

struct GraphemeBreakRange {
    char32_t first;
    char32_t last;
    GraphemeBreak value;
};

// Whether codePoint lies in one of the sorted ranges; false below the first range's start.
bool inRanges(std::span<const CodePointRange> ranges, char32_t codePoint);

// The width classes: East Asian Width Na (narrow), code points that print nothing, combining
// marks, East Asian Width W or F (wide, unassigned defaults included) and A (ambiguous).
std::span<const CodePointRange> narrowRanges();
std::span<const CodePointRange> nonPrintingRanges();
std::span<const CodePointRange> combiningRanges();
std::span<const CodePointRange> wideRanges();
std::span<const CodePointRange> ambiguousRanges();

// The Grapheme_Cluster_Break value of a code point (Unicode 12.1 data).
GraphemeBreak graphemeBreakOf(char32_t codePoint);

// Whether a code point has the Extended_Pictographic property (Unicode 12.1 data).
bool isExtendedPictographic(char32_t codePoint);
