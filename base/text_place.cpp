/*
 * Turns byte offsets into lines and columns by counting forward, with PlaceCounter keeping the
 * offset and place it reached for the next call.
 */
#include "base/text_place.hpp"

#include <limits>

namespace {

void countUp(std::uint32_t& count) {
    if (count < std::numeric_limits<std::uint32_t>::max()) {
        ++count;
    }
}

} // namespace

std::string placeText(TextPlace place) {
    return "line " + std::to_string(place.line) + " column " + std::to_string(place.column);
}

TextPlace PlaceCounter::at(std::size_t pos) {
    if (pos < m_pos) {
        m_pos = 0;
        m_place = TextPlace{1, 1};
    }
    for (; m_pos < pos && m_pos < m_text.size(); ++m_pos) {
        const auto byte = static_cast<unsigned char>(m_text[m_pos]);
        if (byte == '\n') {
            countUp(m_place.line);
            m_place.column = 1;
        } else if ((byte & 0xC0) != 0x80) {
            // A continuation byte belongs to the character its lead byte counted.
            countUp(m_place.column);
        }
    }
    return m_place;
}

TextPlace placeIn(std::string_view text, std::size_t pos) {
    return PlaceCounter(text).at(pos);
}
