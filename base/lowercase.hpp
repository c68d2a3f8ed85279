// Unicode simple lower-case mapping (Unicode 13.0.0), used for configuration keys and names.
#pragma once

#include <string>
#include <string_view>

// The simple lower-case form of one code point; the code point itself when it has none.
char32_t simpleLowercase(char32_t codePoint);

// Lower-cases a UTF-8 text code point by code point; bytes that are not valid UTF-8 are kept as
// they are.
std::string lowercaseUtf8(std::string_view text);

// ASCII case folding, for names that are ASCII by definition (schedule names, file extensions).
constexpr char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
