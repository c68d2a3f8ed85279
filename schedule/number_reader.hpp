// Reading the decimal numbers of schedule expressions, and quoting texts for error messages.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.hpp"

// Reads an optional "+" or "-" followed by one or more decimal digits as a signed 32-bit value;
// fails with `atoi: parsing "TEXT": invalid syntax` or `...: value out of range`, TEXT quoted
// as quoteText does.
Expected<std::int32_t> readInt32(std::string_view text);

// The text between double quotes, with a double quote and a backslash preceded by a backslash and
// everything not printable (controls, invalid UTF-8 bytes, unassigned and format code points)
// written as a backslash escape: \a \b \f \n \r \t \v, \xNN, \uXXXX or \UXXXXXXXX.
std::string quoteText(std::string_view text);

// Whether a code point is printable in quoted texts (Unicode 13.0.0 letters, marks, numbers,
// punctuation, symbols, and U+0020).
bool isPrintable(char32_t codePoint);
