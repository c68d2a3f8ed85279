/*
 * Counts the terminal columns of UTF-8 text. displayWidth decodes the code points in order, lets a
 * GraphemeBreaker group them into clusters and takes one width per cluster from codePointWidth,
 * which looks non-ASCII code points up in range tables. The East Asian mode is not stored here; it
 * is passed into each measuring call.
 */
#include "console/display_width.hpp"

#include <algorithm>
#include <string>

#include "base/utf8.hpp"
#include "console/grapheme_breaker.hpp"
#include "console/unicode_classes.hpp"
#include "platform/console.hpp"
#include "platform/env.hpp"

namespace {

// Code pages of the Japanese, Chinese and Korean consoles, whose fonts draw ambiguous characters
// two columns wide.
constexpr unsigned k_eastAsianCodePages[] = {932, 936, 949, 950, 51932};

bool isPrintableAscii(std::string_view text) {
    // Bytes from 0x80 up fail whether char is signed or not; empty text passes and so has width 0.
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

} // namespace

bool chooseEastAsianMode(std::optional<std::string_view> overrideValue, unsigned codePage) {
    if (overrideValue && !overrideValue->empty()) {
        return *overrideValue == "1";
    }
    return std::find(std::begin(k_eastAsianCodePages), std::end(k_eastAsianCodePages), codePage) !=
           std::end(k_eastAsianCodePages);
}

bool readEastAsianMode() {
    const std::optional<std::string> value = environmentVariable(k_eastAsianWidthVariable);
    // Has to agree with the test in chooseEastAsianMode, which ignores the 0 passed below only
    // because a non-empty value decides first.
    const bool overridden = value && !value->empty();
    // The console is only asked when the variable does not decide.
    return chooseEastAsianMode(value, overridden ? 0 : consoleOutputCodePage());
}

int codePointWidth(char32_t codePoint, bool eastAsian) {
    // ASCII takes the same width in both modes: controls none, the rest one column.
    if (codePoint < 0x80) {
        return codePoint >= 0x20 && codePoint < 0x7F ? 1 : 0;
    }
    if (eastAsian) {
        if (codePoint > 0x10FFFF) {
            return 0;
        }
        // Zero width is tested before narrow here but after it in the other mode, so the order
        // decides for a code point found in both tables.
        if (inRanges(nonPrintingRanges(), codePoint) || inRanges(combiningRanges(), codePoint)) {
            return 0;
        }
        if (inRanges(narrowRanges(), codePoint)) {
            return 1;
        }
        if (inRanges(ambiguousRanges(), codePoint) || inRanges(wideRanges(), codePoint)) {
            return 2;
        }
        return 1;
    }
    if (codePoint < 0x20 || codePoint > 0x10FFFF) {
        return 0;
    }
    if ((codePoint >= 0x7F && codePoint <= 0x9F) || codePoint == 0xAD) {
        return 0;
    }
    if (codePoint < 0x300) {
        return 1;
    }
    if (inRanges(narrowRanges(), codePoint)) {
        return 1;
    }
    if (inRanges(nonPrintingRanges(), codePoint) || inRanges(combiningRanges(), codePoint)) {
        return 0;
    }
    if (inRanges(wideRanges(), codePoint)) {
        return 2;
    }
    return 1;
}

std::size_t displayWidth(std::string_view text, bool eastAsian) {
    // Printable ASCII is one cluster of one column per byte in either mode.
    if (isPrintableAscii(text)) {
        return text.size();
    }
    GraphemeBreaker breaker;
    std::size_t total = 0;
    int cluster = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const DecodedCodePoint decoded = decodeUtf8(text, pos);
        pos += decoded.length;
        if (breaker.startsCluster(decoded.codePoint)) {
            total += static_cast<std::size_t>(cluster);
            cluster = 0;
        }
        // A zero-width code point leaves the cluster open to the next one's width. For e followed
        // by U+0301, e sets 1 and the mark, joining the cluster, leaves it at 1.
        if (cluster == 0) {
            cluster = codePointWidth(decoded.codePoint, eastAsian);
        }
    }
    // No further start follows the last cluster, so its width is added here.
    return total + static_cast<std::size_t>(cluster);
}
