// Unicode White_Space: what separates the fields of a schedule and what table cell lines are
// trimmed of. Bytes that are not valid UTF-8 are never white space.
#pragma once

#include <cstddef>
#include <string_view>

// The length of the white-space code point that starts at text[pos] (pos < text.size()), or 0.
std::size_t whiteSpaceAt(std::string_view text, std::size_t pos);

// text without the white space at its start and end; a view into text.
std::string_view trimWhiteSpace(std::string_view text);
