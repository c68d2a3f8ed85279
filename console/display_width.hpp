// Width of text in terminal columns, by East Asian Width and extended grapheme clusters. In East
// Asian mode, ambiguous characters take two columns.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

// Name of the environment variable that overrides the console's code page: "1" turns East Asian
// mode on, any other non-empty value turns it off.
inline constexpr std::string_view k_eastAsianWidthVariable = "VANTREL_EAST_ASIAN_WIDTH";

// The East Asian mode decision from the override variable's value (nullopt when unset) and the
// console output code page (0 when there is no console).
bool chooseEastAsianMode(std::optional<std::string_view> overrideValue, unsigned codePage);

// The East Asian mode of this process: chooseEastAsianMode of the override variable and, when
// that does not decide, of the console's code page.
bool readEastAsianMode();

// Columns taken by one code point: 0, 1 or 2, in the given mode.
int codePointWidth(char32_t codePoint, bool eastAsian);

// Columns taken by a UTF-8 text in the given mode. Each extended grapheme cluster counts as its
// first code point of non-zero width; invalid bytes count as U+FFFD.
std::size_t displayWidth(std::string_view text, bool eastAsian);
