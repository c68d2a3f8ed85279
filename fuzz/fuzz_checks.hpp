// Oracles shared by the fuzz targets: a hard stop on a broken property, and strict UTF-8 and
// JSON-string checks written independently of the code under test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/utf8.hpp"

// Stops the run so that libFuzzer records the input; used instead of assert, which NDEBUG drops.
#define FUZZ_REQUIRE(condition)                                                                    \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            __builtin_trap();                                                                      \
        }                                                                                          \
    } while (false)

namespace fuzz {

// Length of the well-formed UTF-8 sequence at text[pos] (Unicode table 3-7), 0 when there is none.
inline std::size_t utf8SequenceLength(std::string_view text, std::size_t pos) {
    const auto at = [&](std::size_t i) -> unsigned {
        return pos + i < text.size() ? static_cast<unsigned char>(text[pos + i]) : 0x100;
    };
    const unsigned lead = at(0);
    const auto tail = [&](std::size_t i, unsigned low, unsigned high) {
        return at(i) >= low && at(i) <= high;
    };
    if (lead < 0x80) {
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        return tail(1, 0x80, 0xBF) ? 2 : 0;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        const unsigned low = lead == 0xE0 ? 0xA0 : 0x80;
        const unsigned high = lead == 0xED ? 0x9F : 0xBF;
        return tail(1, low, high) && tail(2, 0x80, 0xBF) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        const unsigned low = lead == 0xF0 ? 0x90 : 0x80;
        const unsigned high = lead == 0xF4 ? 0x8F : 0xBF;
        return tail(1, low, high) && tail(2, 0x80, 0xBF) && tail(3, 0x80, 0xBF) ? 4 : 0;
    }
    return 0;
}

inline bool isValidUtf8(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t length = utf8SequenceLength(text, pos);
        if (length == 0) {
            return false;
        }
        pos += length;
    }
    return true;
}

// The text with every byte that does not begin a well-formed sequence replaced by U+FFFD.
inline std::string replaceInvalidUtf8(std::string_view text) {
    std::string out;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t length = utf8SequenceLength(text, pos);
        if (length == 0) {
            out.append("\xEF\xBF\xBD");
            ++pos;
        } else {
            out.append(text.substr(pos, length));
            pos += length;
        }
    }
    return out;
}

// Reads a strict JSON string (RFC 8259, quotes included) at text[pos] and returns its decoded
// content, advancing pos past the closing quote; nullopt when the text there is not one. Raw
// bytes must be well-formed UTF-8 and \u escapes of surrogates must come in pairs, so a string
// that passes decodes to valid UTF-8.
inline std::optional<std::string> readJsonString(std::string_view text, std::size_t& pos) {
    if (pos >= text.size() || text[pos] != '"') {
        return std::nullopt;
    }
    ++pos;
    std::string out;
    const auto hex4 = [&](std::uint32_t& value) {
        if (pos + 4 > text.size()) {
            return false;
        }
        value = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = text[pos++];
            value <<= 4;
            if (c >= '0' && c <= '9') {
                value |= static_cast<std::uint32_t>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                value |= static_cast<std::uint32_t>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                value |= static_cast<std::uint32_t>(c - 'A' + 10);
            } else {
                return false;
            }
        }
        return true;
    };
    while (pos < text.size()) {
        const auto byte = static_cast<unsigned char>(text[pos]);
        if (byte == '"') {
            ++pos;
            return out;
        }
        if (byte < 0x20) {
            return std::nullopt;
        }
        if (byte != '\\') {
            const std::size_t length = utf8SequenceLength(text, pos);
            if (length == 0) {
                return std::nullopt;
            }
            out.append(text.substr(pos, length));
            pos += length;
            continue;
        }
        if (++pos >= text.size()) {
            return std::nullopt;
        }
        const char escape = text[pos++];
        constexpr std::string_view k_simple = "\"\\/bfnrt";
        constexpr std::string_view k_meaning = "\"\\/\b\f\n\r\t";
        if (const std::size_t index = k_simple.find(escape); index != std::string_view::npos) {
            out.push_back(k_meaning[index]);
            continue;
        }
        if (escape != 'u') {
            return std::nullopt;
        }
        std::uint32_t unit = 0;
        if (!hex4(unit) || (unit >= 0xDC00 && unit <= 0xDFFF)) {
            return std::nullopt;
        }
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            std::uint32_t low = 0;
            if (!text.substr(pos).starts_with("\\u")) {
                return std::nullopt;
            }
            pos += 2;
            if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) {
                return std::nullopt;
            }
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        }
        appendUtf8(out, static_cast<char32_t>(unit));
    }
    return std::nullopt;
}

} // namespace fuzz
