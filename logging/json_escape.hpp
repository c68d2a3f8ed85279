// JSON string escaping for log records: quotes, backslashes and control bytes escaped, < > &
// as \u003c \u003e \u0026, U+2028 and U+2029 as \u2028 \u2029, valid multi-byte UTF-8 kept raw
// and every byte that does not begin a valid UTF-8 sequence replaced by \ufffd.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Escapes a string given as consecutive pieces into out (without the surrounding quotes), as if
// the pieces were one text: a UTF-8 sequence split between two pieces is kept whole.
class JsonStringEscaper {
  public:
    explicit JsonStringEscaper(std::string& out) : m_out(out) {}

    // Escapes the next piece; an incomplete sequence at its end waits for the next piece.
    void append(std::string_view piece);

    // Ends the string: a sequence still incomplete becomes one \ufffd per byte.
    void finish();

  private:
    void resumePending(std::string_view piece, std::size_t& pos);

    std::string& m_out;
    char m_pending[4] = {};
    std::size_t m_pendingSize = 0;
};

// Appends the escaped form of text to out (without the surrounding quotes).
void appendJsonEscaped(std::string& out, std::string_view text);
