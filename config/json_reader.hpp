// Strict JSON (RFC 8259) reader into ConfigValue trees. Works without recursion, so hostile input
// cannot exhaust the stack; it never throws.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/error.hpp"
#include "config/config_value.hpp"

// Containers may nest this deep; deeper input is an error, which also bounds the recursion of
// everything that later walks or destroys the tree.
inline constexpr std::size_t k_maxJsonDepth = 1000;

// Parses text as exactly one JSON value surrounded by optional white space. Numbers become doubles
// (read without regard to the locale); a number too large for a double is an error, one too small
// becomes zero. In an object a repeated member name keeps the later value at the place of the
// first. Invalid UTF-8 bytes inside strings become U+FFFD, as do unpaired surrogate escapes. A
// text value keeps the place of its first escape that gives a control character (controlEscape).
// A byte-order mark, empty text, a syntax error, text after the value or nesting deeper than
// k_maxJsonDepth fails with the reason and its place ("expected ':' at line 2 column 9"; columns
// count characters from 1); an invalid escape such as the \U of "C:\Users" adds
// ": write a backslash as \\".
Expected<ConfigValue> parseJson(std::string_view text);
