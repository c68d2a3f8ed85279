/*
 * Turns text into a 32-bit number or an error that quotes the text. readInt32 checks the syntax of
 * the whole text before it computes anything, and its failures go through numberError to
 * quoteText. quoteText walks the text one code point at a time and uses isPrintable to choose
 * between copying and escaping.
 */
#include "schedule/number_reader.hpp"

#include <algorithm>
#include <iterator>
#include <limits>

#include "base/utf8.hpp"

namespace {

// Both ends belong to the range.
struct CodePointRange {
    char32_t first;
    char32_t last;
};

// The ranges must be in ascending order and must not overlap: isPrintable bisects them and then
// looks at a single one.
constexpr CodePointRange k_printable[] = {
#include "schedule/printable_table.inc"
};

// Named escapes for the controls that have one; the rest get \xNN.
struct NamedEscape {
    char32_t codePoint;
    char letter;
};

constexpr NamedEscape k_namedEscapes[] = {
    {U'\a', 'a'}, {U'\b', 'b'}, {U'\f', 'f'}, {U'\n', 'n'},
    {U'\r', 'r'}, {U'\t', 't'}, {U'\v', 'v'},
};

constexpr char k_hexDigits[] = "0123456789abcdef";

// Writes the lowest digits * 4 bits, highest digit first, with leading zeros: 0x1b with 4 digits
// gives 001b.
void appendHex(std::string& out, std::uint32_t value, int digits) {
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
        out.push_back(k_hexDigits[(value >> shift) & 0xF]);
    }
}

void appendEscaped(std::string& out, char32_t codePoint) {
    if (codePoint < 0x20 || codePoint == 0x7F) {
        for (const NamedEscape& escape : k_namedEscapes) {
            if (escape.codePoint == codePoint) {
                out.push_back('\\');
                out.push_back(escape.letter);
                return;
            }
        }
        out += "\\x";
        appendHex(out, codePoint, 2);
    } else if (codePoint <= 0xFFFF) {
        out += "\\u";
        appendHex(out, codePoint, 4);
    } else {
        out += "\\U";
        appendHex(out, codePoint, 8);
    }
}

Error numberError(std::string_view text, const char* reason) {
    return Error("atoi: parsing " + quoteText(text) + ": " + reason);
}

} // namespace

bool isPrintable(char32_t codePoint) {
    // Finds the first range that starts after the code point, so only the one before it can
    // contain it. A result at the beginning means the code point lies below all ranges.
    const auto* found = std::upper_bound(
        std::begin(k_printable), std::end(k_printable), codePoint,
        [](char32_t value, const CodePointRange& range) { return value < range.first; });
    return found != std::begin(k_printable) && codePoint <= std::prev(found)->last;
}

std::string quoteText(std::string_view text) {
    std::string out = "\"";
    for (std::size_t pos = 0; pos < text.size();) {
        const DecodedCodePoint decoded = decodeUtf8(text, pos);
        if (!decoded.valid) {
            out += "\\x";
            appendHex(out, static_cast<unsigned char>(text[pos]), 2);
        } else if (decoded.codePoint == U'"' || decoded.codePoint == U'\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(decoded.codePoint));
        } else if (isPrintable(decoded.codePoint)) {
            out.append(text.substr(pos, decoded.length));
        } else {
            appendEscaped(out, decoded.codePoint);
        }
        // Relies on a length of 1 for an invalid byte: 0 would loop forever, and more would skip
        // bytes that were not written.
        pos += decoded.length;
    }
    out.push_back('"');
    return out;
}

Expected<std::int32_t> readInt32(std::string_view text) {
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    // A sign alone fails here, as does a second sign: "-" and "+-5" are both invalid syntax.
    if (digits.empty() ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return numberError(text, "invalid syntax");
    }
    // Accumulate the magnitude in 64 bits and stop as soon as it cannot fit any more, so that
    // arbitrarily long digit strings cannot overflow.
    constexpr std::int64_t k_limit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    std::int64_t magnitude = 0;
    for (const char c : digits) {
        magnitude = magnitude * 10 + (c - '0');
        // The limit is 2147483648, the magnitude of the lowest value. The magnitude is at most
        // that before each step, so times ten plus nine stays far inside 64 bits.
        if (magnitude > k_limit) {
            return numberError(text, "value out of range");
        }
    }
    // 2147483648 passes the loop but fits only with a minus sign.
    if (!negative && magnitude == k_limit) {
        return numberError(text, "value out of range");
    }
    return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}
