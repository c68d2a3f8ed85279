/*
 * Recognises Unicode white space at a position in UTF-8 text and trims it from both ends. Both
 * loops of trimWhiteSpace rely on whiteSpaceAt, which answers ASCII bytes directly and decodes the
 * rest.
 */
#include "base/white_space.hpp"

#include "base/utf8.hpp"

namespace {

struct Range {
    char32_t first;
    char32_t last;
};

// Both ends of a range are included.
constexpr Range k_whiteSpace[] = {
    {0x0009, 0x000D}, {0x0020, 0x0020}, {0x0085, 0x0085}, {0x00A0, 0x00A0}, {0x1680, 0x1680},
    {0x2000, 0x200A}, {0x2028, 0x2029}, {0x202F, 0x202F}, {0x205F, 0x205F}, {0x3000, 0x3000},
};

bool isContinuationByte(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

bool isWhiteSpace(char32_t codePoint) {
    if (codePoint < 0x80) {
        return codePoint == 0x20 || (codePoint >= 0x09 && codePoint <= 0x0D);
    }
    for (const Range& range : k_whiteSpace) {
        if (codePoint >= range.first && codePoint <= range.last) {
            return true;
        }
    }
    return false;
}

} // namespace

std::size_t whiteSpaceAt(std::string_view text, std::size_t pos) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) {
        return byte == ' ' || (byte >= '\t' && byte <= '\r') ? 1 : 0;
    }
    const DecodedCodePoint decoded = decodeUtf8(text, pos);
    // The length is in bytes: U+00A0, stored as C2 A0, gives 2.
    return decoded.valid && isWhiteSpace(decoded.codePoint) ? decoded.length : 0;
}

std::string_view trimWhiteSpace(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t length = whiteSpaceAt(text, begin);
        if (length == 0) {
            break;
        }
        begin += length;
    }
    // Walking back from the end finds the same code points as decoding forward: every byte that
    // is not a continuation byte starts a code point, valid or not.
    std::size_t end = text.size();
    while (end > begin) {
        std::size_t start = end - 1;
        // Steps back over at most three continuation bytes, as a sequence has at most four bytes,
        // and never into the part trimmed at the start.
        while (start > begin && end - start < 4 && isContinuationByte(text[start])) {
            --start;
        }
        // The white space must end exactly at end. In C2 A0 80 it covers two of the three bytes,
        // so the stray 80 stays and trimming stops.
        if (start + whiteSpaceAt(text, start) != end) {
            break;
        }
        end = start;
    }
    return text.substr(begin, end - begin);
}
