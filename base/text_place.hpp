// Places in a text file as an editor shows them: lines and columns counted from 1, columns in
// characters, so that a message points where the user looks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Line 0 stands for no place. Counts stop at the largest uint32 value, far beyond real files.
struct TextPlace {
    std::uint32_t line = 0;
    std::uint32_t column = 0;

    bool known() const { return line != 0; }
};

// "line L column C".
std::string placeText(TextPlace place);

// The places of bytes of one text, asked for in increasing order: each call counts on from the
// last one, so that many places cost one pass over the text.
class PlaceCounter {
  public:
    explicit PlaceCounter(std::string_view text) : m_text(text) {}

    // The place of the byte at pos; an earlier pos than the last one counts again from the start.
    TextPlace at(std::size_t pos);

  private:
    std::string_view m_text;
    std::size_t m_pos = 0;
    TextPlace m_place{1, 1};
};

// The place of the byte at pos in text.
TextPlace placeIn(std::string_view text, std::size_t pos);

// A JSON string escape that put a control character into a text: its place in the file and its
// letter ('t' for «\t», 'u' for «\u0009»). A Windows path such as "C:\temp" gives one by mistake.
struct ControlEscape {
    TextPlace place;
    char letter = 0;

    bool known() const { return place.known(); }
};
