/*
 * Converts bytes to padded Base64 text and back. encodeBase64 packs three bytes into a 24-bit
 * group and writes it as four 6-bit digits; decodeBase64 reverses this through a table derived
 * from the same alphabet. Decoding is strict: a wrong length or a character outside the alphabet,
 * line breaks included, gives nullopt and no partial result.
 */
#include "base/base64.hpp"

#include <array>
#include <cstdint>

namespace {

constexpr std::string_view k_alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr int k_notDigit = -1;

constexpr std::array<int, 256> makeDigitValues() {
    std::array<int, 256> values{};
    values.fill(k_notDigit);
    for (std::size_t i = 0; i < k_alphabet.size(); ++i) {
        // The cast matters where char is signed: a byte from 0x80 up would otherwise be a negative
        // index when decoding.
        values[static_cast<unsigned char>(k_alphabet[i])] = static_cast<int>(i);
    }
    return values;
}

constexpr std::array<int, 256> k_digitValues = makeDigitValues();

} // namespace

std::string encodeBase64(std::string_view bytes) {
    std::string text;
    // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    text.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t group =
            static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
            static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
            static_cast<unsigned char>(bytes[i + 2]);
        text += k_alphabet[group >> 18];
        text += k_alphabet[(group >> 12) & 63];
        text += k_alphabet[(group >> 6) & 63];
        text += k_alphabet[group & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        // The missing bytes count as zero bits: "M" (0x4D) gives digits 19 and 16, so "TQ==".
        std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i]))
                              << 16;
        if (rest == 2) {
            group |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
        }
        text += k_alphabet[group >> 18];
        text += k_alphabet[(group >> 12) & 63];
        text += rest == 2 ? k_alphabet[(group >> 6) & 63] : '=';
        text += '=';
    }
    return text;
}

std::optional<std::string> decodeBase64(std::string_view text) {
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=') {
        padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
    }
    std::string bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        std::uint32_t group = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            // Only the closing one or two '=' count as padding; an '=' anywhere else is not a
            // digit and is refused.
            const bool padded = last && j >= 4 - padding;
            const int value = padded ? 0 : k_digitValues[static_cast<unsigned char>(text[i + j])];
            if (value == k_notDigit) {
                return std::nullopt;
            }
            group = group << 6 | static_cast<std::uint32_t>(value);
        }
        // Each '=' stands for one byte less: "TQ==" has padding 2 and yields the single byte 0x4D.
        const std::size_t count = last ? 3 - padding : 3;
        for (std::size_t j = 0; j < count; ++j) {
            bytes += static_cast<char>((group >> (16 - 8 * j)) & 0xff);
        }
    }
    return bytes;
}
