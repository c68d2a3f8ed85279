// Strict UTF-8 decoding and encoding shared by every module that looks at code points.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

struct DecodedCodePoint {
    char32_t codePoint; // U+FFFD when the sequence is invalid
    std::size_t length; // bytes consumed: 1 for an invalid byte
    bool valid;
};

// Decodes the sequence that starts at text[pos] (pos < text.size()). Surrogates, over-long forms,
// values above U+10FFFF and truncated sequences are invalid and consume exactly one byte.
DecodedCodePoint decodeUtf8(std::string_view text, std::size_t pos);

// Appends the UTF-8 form of a code point (at most U+10FFFF) to out.
void appendUtf8(std::string& out, char32_t codePoint);
