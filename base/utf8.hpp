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

// Checks a text given in pieces, as it is read from a pipe, while each piece is still in the
// cache: a large plain output costs little. Sequences may be cut between pieces.
class Utf8Check {
  public:
    void feed(std::string_view piece);
    // Whether everything fed is valid UTF-8 by the rules of decodeUtf8; a sequence cut off at the
    // end is not.
    bool valid() const { return m_valid && m_pendingSize == 0; }
    // The same, but a sequence cut off at the end counts as valid: for output kept only up to a
    // limit, which may fall inside a character.
    bool validUpToCut() const { return m_valid; }

  private:
    char m_pending[4] = {};
    std::size_t m_pendingSize = 0;
    bool m_valid = true;
};

// Whether text is valid UTF-8 throughout (one piece of Utf8Check).
bool isValidUtf8(std::string_view text);

// The position of the first byte of text that does not begin a valid sequence (also one that the
// end of text cuts off); std::string_view::npos when text is valid UTF-8.
std::size_t firstInvalidUtf8(std::string_view text);

// Appends the UTF-8 form of a code point (at most U+10FFFF) to out.
void appendUtf8(std::string& out, char32_t codePoint);
