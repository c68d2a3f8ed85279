// How the text of one table cell line is measured: terminal control sequences left out of the
// width. (Lines are trimmed with base/white_space.hpp.)
#pragma once

#include <cstddef>
#include <string_view>

// Length in bytes of the terminal control sequence that starts at text[pos], 0 when none does:
// ESC "[" or U+009B, then bytes 0x30-0x3F, then bytes 0x20-0x2F, then one byte 0x40-0x7E.
std::size_t controlSequenceLength(std::string_view text, std::size_t pos);

// The display width of a line once its control sequences are taken out, in the given East Asian
// mode. Sequences are found left to right at code point boundaries, without overlap.
std::size_t visibleWidth(std::string_view line, bool eastAsian);
