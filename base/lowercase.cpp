/*
 * Lower-cases UTF-8 text by decoding each code point, mapping it and encoding the result, ASCII by
 * arithmetic and the rest through a table.
 */
#include "base/lowercase.hpp"

#include <algorithm>
#include <iterator>

#include "base/utf8.hpp"

namespace {

struct LowercasePair {
    char32_t upper;
    char32_t lower;
};

constexpr LowercasePair k_lowercase[] = {
#include "base/lowercase_table.inc"
};

} // namespace

char32_t simpleLowercase(char32_t codePoint) {
    if (codePoint < 0x80) {
        return static_cast<unsigned char>(asciiLower(static_cast<char>(codePoint)));
    }
    // The search needs the table sorted by upper. A code point without an entry lands on the next
    // larger one or on the end, which the test below rejects.
    const auto* found = std::lower_bound(
        std::begin(k_lowercase), std::end(k_lowercase), codePoint,
        [](const LowercasePair& pair, char32_t value) { return pair.upper < value; });
    if (found != std::end(k_lowercase) && found->upper == codePoint) {
        return found->lower;
    }
    return codePoint;
}

std::string lowercaseUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const DecodedCodePoint decoded = decodeUtf8(text, pos);
        if (decoded.valid) {
            appendUtf8(out, simpleLowercase(decoded.codePoint));
        } else {
            // The raw byte is copied, as codePoint is U+FFFD here.
            out.push_back(text[pos]);
        }
        pos += decoded.length;
    }
    return out;
}
