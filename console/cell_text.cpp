#include "console/cell_text.hpp"

#include <string>

#include "base/utf8.hpp"
#include "console/display_width.hpp"
#include "console/unicode_classes.hpp"

namespace {

// Unicode White_Space, trimmed from both ends of every cell line.
constexpr CodePointRange k_whiteSpaceRanges[] = {
    {0x0009, 0x000D}, {0x0020, 0x0020}, {0x0085, 0x0085}, {0x00A0, 0x00A0}, {0x1680, 0x1680},
    {0x2000, 0x200A}, {0x2028, 0x2029}, {0x202F, 0x202F}, {0x205F, 0x205F}, {0x3000, 0x3000},
};

bool isWhiteSpace(char32_t codePoint) {
    if (codePoint < 0x80) {
        return codePoint == 0x20 || (codePoint >= 0x09 && codePoint <= 0x0D);
    }
    return inRanges(k_whiteSpaceRanges, codePoint);
}

bool isContinuationByte(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

bool inByteRange(std::string_view text, std::size_t pos, unsigned char low, unsigned char high) {
    if (pos >= text.size()) {
        return false;
    }
    const auto byte = static_cast<unsigned char>(text[pos]);
    return byte >= low && byte <= high;
}

} // namespace

std::string_view trimWhiteSpace(std::string_view line) {
    std::size_t begin = 0;
    while (begin < line.size()) {
        const DecodedCodePoint decoded = decodeUtf8(line, begin);
        if (!isWhiteSpace(decoded.codePoint)) {
            break;
        }
        begin += decoded.length;
    }
    // Walking back from the end finds the same code points as decoding forward: every byte that
    // is not a continuation byte starts a code point, valid or not.
    std::size_t end = line.size();
    while (end > begin) {
        std::size_t start = end - 1;
        while (start > begin && end - start < 4 && isContinuationByte(line[start])) {
            --start;
        }
        const DecodedCodePoint decoded = decodeUtf8(line, start);
        if (start + decoded.length != end || !isWhiteSpace(decoded.codePoint)) {
            break;
        }
        end = start;
    }
    return line.substr(begin, end - begin);
}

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
    return inByteRange(text, end, 0x40, 0x7E) ? end + 1 - pos : 0;
}

std::size_t visibleWidth(std::string_view line, bool eastAsian) {
    if (line.find('\x1B') == std::string_view::npos &&
        line.find("\xC2\x9B") == std::string_view::npos) {
        return displayWidth(line, eastAsian);
    }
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
