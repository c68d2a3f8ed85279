/*
 * Measures one line of a table cell in terminal columns, with control sequences such as colour
 * changes left out. visibleWidth walks the line by code points, asks controlSequenceLength at each
 * boundary whether a sequence starts there, and gathers the remaining text for displayWidth. A
 * line without an introducer goes to displayWidth as it is.
 */
#include "console/cell_text.hpp"

#include <string>

#include "base/utf8.hpp"
#include "base/white_space.hpp"
#include "console/display_width.hpp"
#include "console/unicode_classes.hpp"

namespace {

bool inByteRange(std::string_view text, std::size_t pos, unsigned char low, unsigned char high) {
    if (pos >= text.size()) {
        return false;
    }
    const auto byte = static_cast<unsigned char>(text[pos]);
    return byte >= low && byte <= high;
}

} // namespace

std::size_t controlSequenceLength(std::string_view text, std::size_t pos) {
    const std::string_view rest = text.substr(pos);
    if (!rest.starts_with("\x1B[") && !rest.starts_with("\xC2\x9B")) {
        return 0;
    }
    // Parameter, intermediate and final bytes lie in disjoint ranges, so a greedy scan finds the
    // sequence.
    std::size_t end = pos + 2;
    while (inByteRange(text, end, 0x30, 0x3F)) {
        ++end;
    }
    while (inByteRange(text, end, 0x20, 0x2F)) {
        ++end;
    }
    // For ESC followed by "[31m", end stops on the m at offset 4 and the result is 5; without a
    // final byte nothing counts as a sequence.
    return inByteRange(text, end, 0x40, 0x7E) ? end + 1 - pos : 0;
}

std::size_t visibleWidth(std::string_view line, bool eastAsian) {
    if (line.find('\x1B') == std::string_view::npos &&
        line.find("\xC2\x9B") == std::string_view::npos) {
        return displayWidth(line, eastAsian);
    }
    // Measured in one piece, since a combining mark after a sequence still joins the character
    // before it.
    std::string visible;
    visible.reserve(line.size());
    for (std::size_t pos = 0; pos < line.size();) {
        // Sequences only start at code point boundaries, as the decoder walks them.
        if (const std::size_t length = controlSequenceLength(line, pos); length != 0) {
            pos += length;
            continue;
        }
        const std::size_t length = decodeUtf8(line, pos).length;
        visible.append(line.substr(pos, length));
        pos += length;
    }
    return displayWidth(visible, eastAsian);
}
