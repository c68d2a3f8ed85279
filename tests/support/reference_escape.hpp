// The escaping rules of log records one byte at a time, with no fast path: what the fast escaper
// must match byte for byte, and the baseline its speed is measured against.
#pragma once

#include <string>
#include <string_view>

#include "base/utf8.hpp"

inline void appendReferenceEscaped(std::string& out, std::string_view text) {
    static const char k_hex[] = "0123456789abcdef";
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto byte = static_cast<unsigned char>(text[pos]);
        if (byte >= 0x80) {
            const DecodedCodePoint decoded = decodeUtf8(text, pos);
            if (!decoded.valid) {
                out += "\\ufffd";
            } else if (decoded.codePoint == 0x2028 || decoded.codePoint == 0x2029) {
                out += decoded.codePoint == 0x2028 ? "\\u2028" : "\\u2029";
            } else {
                out.append(text.substr(pos, decoded.length));
            }
            pos += decoded.length;
            continue;
        }
        if (byte == '"' || byte == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(byte));
        } else if (byte == '\n') {
            out += "\\n";
        } else if (byte == '\r') {
            out += "\\r";
        } else if (byte == '\t') {
            out += "\\t";
        } else if (byte < 0x20 || byte == '<' || byte == '>' || byte == '&') {
            out += "\\u00";
            out.push_back(k_hex[byte >> 4]);
            out.push_back(k_hex[byte & 15]);
        } else {
            out.push_back(static_cast<char>(byte));
        }
        ++pos;
    }
}
