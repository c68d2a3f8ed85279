#include "logging/json_escape.hpp"

#include <array>
#include <cstdint>
#include <cstring>

#include "core/utf8.hpp"

namespace {

// What one byte turns into: an empty replacement means the byte is copied, a byte of 0x80 and
// above starts (or fails to start) a multi-byte sequence.
struct EscapeTable {
    std::array<std::array<char, 6>, 128> text{};
    std::array<std::uint8_t, 128> length{};
};

constexpr EscapeTable makeEscapeTable() {
    EscapeTable table;
    constexpr char k_hex[] = "0123456789abcdef";
    const auto set = [&](unsigned byte, std::string_view replacement) {
        for (std::size_t i = 0; i < replacement.size(); ++i) {
            table.text[byte][i] = replacement[i];
        }
        table.length[byte] = static_cast<std::uint8_t>(replacement.size());
    };
    for (unsigned byte = 0; byte < 0x20; ++byte) {
        const char unicode[] = {'\\', 'u', '0', '0', k_hex[byte >> 4], k_hex[byte & 15]};
        set(byte, std::string_view(unicode, 6));
    }
    for (unsigned byte : {unsigned('<'), unsigned('>'), unsigned('&')}) {
        const char unicode[] = {'\\', 'u', '0', '0', k_hex[byte >> 4], k_hex[byte & 15]};
        set(byte, std::string_view(unicode, 6));
    }
    set('\n', "\\n");
    set('\r', "\\r");
    set('\t', "\\t");
    set('"', "\\\"");
    set('\\', "\\\\");
    return table;
}

constexpr EscapeTable k_escapes = makeEscapeTable();
constexpr std::string_view k_replacement = "\\ufffd";

// True when any byte of the word needs more than a copy: a control byte, one of " & < > \, or
// a byte with the high bit set. Exact for "any", which is all the scan needs.
inline bool wordNeedsWork(std::uint64_t word) {
    constexpr std::uint64_t k_ones = 0x0101010101010101ULL;
    constexpr std::uint64_t k_highs = 0x8080808080808080ULL;
    const auto hasZero = [](std::uint64_t v) { return (v - k_ones) & ~v & k_highs; };
    const std::uint64_t below20 = (word - k_ones * 0x20) & ~word;
    const std::uint64_t quoteOrAmp = hasZero((word | (k_ones * 0x04)) ^ (k_ones * 0x26));
    const std::uint64_t angle = hasZero((word | (k_ones * 0x02)) ^ (k_ones * 0x3E));
    const std::uint64_t backslash = hasZero(word ^ (k_ones * 0x5C));
    return ((word | below20) & k_highs) != 0 || (quoteOrAmp | angle | backslash) != 0;
}

// Whether bytes (shorter than the sequence their lead byte announces) could still grow into a
// valid sequence. Every allowed range for the second byte holds 0x80 or 0xBF, so padding with
// either tells.
bool isIncompletePrefix(std::string_view bytes) {
    if (bytes.empty() || bytes.size() > 3) {
        return false;
    }
    for (const char pad : {'\x80', '\xBF'}) {
        char padded[4] = {pad, pad, pad, pad};
        std::memcpy(padded, bytes.data(), bytes.size());
        const DecodedCodePoint decoded = decodeUtf8(std::string_view(padded, 4), 0);
        if (decoded.valid && decoded.length > bytes.size()) {
            return true;
        }
    }
    return false;
}

void appendSequence(std::string& out, std::string_view text, std::size_t pos,
                    const DecodedCodePoint& decoded) {
    if (decoded.codePoint == U'\u2028') {
        out.append("\\u2028");
    } else if (decoded.codePoint == U'\u2029') {
        out.append("\\u2029");
    } else {
        out.append(text.data() + pos, decoded.length);
    }
}

} // namespace

void JsonStringEscaper::resumePending(std::string_view piece, std::size_t& pos) {
    while (m_pendingSize > 0 && pos < piece.size()) {
        m_pending[m_pendingSize++] = piece[pos++];
        const std::string_view pending(m_pending, m_pendingSize);
        const DecodedCodePoint decoded = decodeUtf8(pending, 0);
        if (decoded.valid) {
            appendSequence(m_out, pending, 0, decoded);
            m_pendingSize = 0;
        } else if (!isIncompletePrefix(pending)) {
            // The byte just taken broke the sequence: everything before it is one replacement
            // each (a lead byte, then continuation bytes), and it is scanned afresh.
            for (std::size_t i = 0; i + 1 < m_pendingSize; ++i) {
                m_out.append(k_replacement);
            }
            m_pendingSize = 0;
            --pos;
        }
    }
}

void JsonStringEscaper::append(std::string_view piece) {
    std::size_t pos = 0;
    resumePending(piece, pos);
    if (m_pendingSize > 0) {
        return;
    }
    // Room for the piece and a few escapes up front, so that a large plain message is copied
    // once rather than grown by doubling.
    m_out.reserve(m_out.size() + piece.size() - pos + piece.size() / 16 + 64);
    const char* data = piece.data();
    const std::size_t size = piece.size();
    while (pos < size) {
        std::size_t run = pos;
        while (run + 8 <= size) {
            std::uint64_t word;
            std::memcpy(&word, data + run, 8);
            if (wordNeedsWork(word)) {
                break;
            }
            run += 8;
        }
        while (run < size) {
            const auto byte = static_cast<unsigned char>(data[run]);
            if (byte >= 0x80 || k_escapes.length[byte] != 0) {
                break;
            }
            ++run;
        }
        if (run > pos) {
            m_out.append(data + pos, run - pos);
            pos = run;
        }
        if (pos == size) {
            break;
        }
        const auto byte = static_cast<unsigned char>(data[pos]);
        if (byte < 0x80) {
            m_out.append(k_escapes.text[byte].data(), k_escapes.length[byte]);
            ++pos;
            continue;
        }
        const DecodedCodePoint decoded = decodeUtf8(piece, pos);
        if (decoded.valid) {
            appendSequence(m_out, piece, pos, decoded);
            pos += decoded.length;
            continue;
        }
        if (isIncompletePrefix(piece.substr(pos))) {
            m_pendingSize = size - pos;
            std::memcpy(m_pending, data + pos, m_pendingSize);
            return;
        }
        m_out.append(k_replacement);
        ++pos;
    }
}

void JsonStringEscaper::finish() {
    for (std::size_t i = 0; i < m_pendingSize; ++i) {
        m_out.append(k_replacement);
    }
    m_pendingSize = 0;
}

void appendJsonEscaped(std::string& out, std::string_view text) {
    JsonStringEscaper escaper(out);
    escaper.append(text);
    escaper.finish();
}
