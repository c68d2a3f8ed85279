// Unicode White_Space: what separates the fields of a schedule and what table cell lines are
// trimmed of. Bytes that are not valid UTF-8 are never white space.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/utf8.hpp"

// The length of the white-space code point that starts at text[pos] (pos < text.size()), or 0.
std::size_t whiteSpaceAt(std::string_view text, std::size_t pos);

// text without the white space at its start and end; a view into text.
std::string_view trimWhiteSpace(std::string_view text);

// Calls visit(piece) for every piece of text between runs of white space, in order; white space
// at either end gives no piece.
template <class Visit> void forEachWord(std::string_view text, Visit visit) {
    std::size_t pos = 0;
    std::size_t start = std::string_view::npos;
    while (pos < text.size()) {
        const std::size_t space = whiteSpaceAt(text, pos);
        if (space != 0) {
            if (start != std::string_view::npos) {
                visit(text.substr(start, pos - start));
                start = std::string_view::npos;
            }
            pos += space;
        } else {
            if (start == std::string_view::npos) {
                start = pos;
            }
            pos += static_cast<unsigned char>(text[pos]) < 0x80 ? 1 : decodeUtf8(text, pos).length;
        }
    }
    if (start != std::string_view::npos) {
        visit(text.substr(start));
    }
}
