// The log escaper as it was before runs of multi-byte UTF-8 were validated in bulk: the baseline
// the benchmark measures the current escaper against, in the same run.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "base/utf8.hpp"

namespace baseline {

class JsonStringEscaper {
  public:
    explicit JsonStringEscaper(std::string& out) : m_out(out) {}

    // Escapes the next piece; an incomplete sequence at its end waits for the next piece.
    void append(std::string_view piece);

    // Ends the string: a sequence still incomplete becomes one \ufffd per byte.
    void finish();

  private:
    void resumePending(std::string_view piece, std::size_t& pos);

    std::string& m_out;
    char m_pending[4] = {};
    std::size_t m_pendingSize = 0;
};

namespace detail {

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

// Every byte's output when taken alone: itself, its escape, or \ufffd for a byte of 0x80 and
// above (whose valid sequences are handled before the table is consulted). Eight bytes a row so
// that one fixed-size copy writes any of them.
struct ByteTable {
    std::array<std::array<char, 8>, 256> text{};
    std::array<std::uint8_t, 256> length{};
};

constexpr ByteTable makeByteTable() {
    ByteTable table;
    for (unsigned byte = 0; byte < 256; ++byte) {
        if (byte < 0x80 && k_escapes.length[byte] != 0) {
            for (std::size_t i = 0; i < 6; ++i) {
                table.text[byte][i] = k_escapes.text[byte][i];
            }
            table.length[byte] = k_escapes.length[byte];
        } else if (byte < 0x80) {
            table.text[byte][0] = static_cast<char>(byte);
            table.length[byte] = 1;
        } else {
            const std::string_view replacement = "\\ufffd";
            for (std::size_t i = 0; i < 6; ++i) {
                table.text[byte][i] = replacement[i];
            }
            table.length[byte] = 6;
        }
    }
    return table;
}

constexpr ByteTable k_bytes = makeByteTable();
constexpr std::string_view k_replacement = "\\ufffd";

// The high bit of each byte of the word that needs more than a copy: a control byte, one of
// " & < > \, or a byte of 0x80 and above. Bits above the lowest may be false alarms (borrows),
// but the lowest is always exact, which is all the scan needs.
inline std::uint64_t bytesNeedingWork(std::uint64_t word) {
    constexpr std::uint64_t k_ones = 0x0101010101010101ULL;
    constexpr std::uint64_t k_highs = 0x8080808080808080ULL;
    const auto hasZero = [](std::uint64_t v) { return (v - k_ones) & ~v; };
    const std::uint64_t below20 = (word - k_ones * 0x20) & ~word;
    const std::uint64_t quoteOrAmp = hasZero((word | (k_ones * 0x04)) ^ (k_ones * 0x26));
    const std::uint64_t angle = hasZero((word | (k_ones * 0x02)) ^ (k_ones * 0x3E));
    const std::uint64_t backslash = hasZero(word ^ (k_ones * 0x5C));
    return (word | below20 | quoteOrAmp | angle | backslash) & k_highs;
}

// Sixteen bytes as one value: the compiler's vector extension, which becomes SSE2 on x86-64
// and NEON on ARM without tying the code to either.
typedef unsigned char Bytes16 __attribute__((vector_size(16)));

// Copies the plain bytes from pos on to out and returns the index of the first byte that needs
// more than a copy (or end). Blocks are stored whole before they are looked at, so out must have
// room for sixteen bytes beyond the run; scanning and copying are one pass.
inline std::size_t copyPlainRun(const char* data, std::size_t pos, std::size_t end, char* out) {
    if constexpr (std::endian::native == std::endian::little) {
        while (pos + 16 <= end) {
            Bytes16 v;
            std::memcpy(&v, data + pos, 16);
            std::memcpy(out, &v, 16);
            // Outside 0x20..0x7F, or one of " & < > \ (the | folds pairs onto one value).
            const auto marks = (Bytes16)((Bytes16)(v - 0x20) >= 0x60) |
                               (Bytes16)((v | 0x04) == 0x26) | (Bytes16)((v | 0x02) == 0x3E) |
                               (Bytes16)(v == 0x5C);
            std::uint64_t halves[2];
            std::memcpy(halves, &marks, 16);
            if ((halves[0] | halves[1]) != 0) {
                const std::size_t first =
                    halves[0] != 0 ? static_cast<std::size_t>(std::countr_zero(halves[0]) >> 3)
                                   : 8 + static_cast<std::size_t>(std::countr_zero(halves[1]) >> 3);
                return pos + first;
            }
            pos += 16;
            out += 16;
        }
        while (pos + 8 <= end) {
            std::uint64_t word;
            std::memcpy(&word, data + pos, 8);
            std::memcpy(out, &word, 8);
            const std::uint64_t marks = bytesNeedingWork(word);
            if (marks != 0) {
                return pos + static_cast<std::size_t>(std::countr_zero(marks) >> 3);
            }
            pos += 8;
            out += 8;
        }
    }
    while (pos < end) {
        const auto byte = static_cast<unsigned char>(data[pos]);
        if (byte >= 0x80 || k_escapes.length[byte] != 0) {
            break;
        }
        *out++ = data[pos++];
    }
    return pos;
}

// Whether bytes (shorter than the sequence their lead byte announces) could still grow into a
// valid sequence. Every allowed range for the second byte holds 0x80 or 0xBF, so padding with
// either tells.
inline bool isIncompletePrefix(std::string_view bytes) {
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

inline void appendSequence(std::string& out, std::string_view text, std::size_t pos,
                           const DecodedCodePoint& decoded) {
    if (decoded.codePoint == U'\u2028') {
        out.append("\\u2028");
    } else if (decoded.codePoint == U'\u2029') {
        out.append("\\u2029");
    } else {
        out.append(text.data() + pos, decoded.length);
    }
}

} // namespace detail

using namespace detail;

inline void JsonStringEscaper::resumePending(std::string_view piece, std::size_t& pos) {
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

inline void JsonStringEscaper::append(std::string_view piece) {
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
    std::size_t used = m_out.size();
    // Output is written through a pointer into room made one chunk at a time: no byte of input
    // becomes more than six bytes, so a chunk's worst case (plus slack for fixed-size copies)
    // always fits. The room beyond what is used is cut off again before returning.
    constexpr std::size_t k_chunk = 4096;
    constexpr std::size_t k_slack = 32;
    while (pos < size) {
        const std::size_t chunkEnd = std::min(size, pos + k_chunk);
        const std::size_t room = used + (chunkEnd - pos) * 6 + k_slack;
        if (m_out.size() < room) {
            m_out.resize(room);
        }
        char* out = m_out.data();
        while (pos < chunkEnd) {
            const std::size_t run = copyPlainRun(data, pos, chunkEnd, out + used);
            const std::size_t length = run - pos;
            used += length;
            pos = run;
            // Then the byte that ended the stretch through the table, with a single rarely taken
            // branch; after a short stretch a few more, since escapes and stray bytes come thick
            // in binary output and thin in text.
            const std::size_t burstEnd = std::min(chunkEnd, pos + (length >= 8 ? 1 : 8));
            while (pos < burstEnd) {
                const auto byte = static_cast<unsigned char>(data[pos]);
                const auto next = pos + 1 < size ? static_cast<unsigned char>(data[pos + 1]) : 0x80;
                // Both tests at once, so that random bytes meet one rarely taken branch.
                const bool mayBeValid =
                    (static_cast<unsigned>(byte) - 0xC2u < 0x33u) & ((next & 0xC0) == 0x80);
                if (mayBeValid) [[unlikely]] {
                    const DecodedCodePoint decoded = decodeUtf8(piece, pos);
                    if (decoded.valid) {
                        // A sequence may run past the chunk's end; it still fits the room
                        // made for its lead byte.
                        if (decoded.codePoint == U'\u2028' || decoded.codePoint == U'\u2029') {
                            std::memcpy(out + used,
                                        decoded.codePoint == U'\u2028' ? "\\u2028" : "\\u2029", 6);
                            used += 6;
                        } else {
                            std::memcpy(out + used, data + pos, decoded.length);
                            used += decoded.length;
                        }
                        pos += decoded.length;
                        continue;
                    }
                    if (isIncompletePrefix(piece.substr(pos))) {
                        m_pendingSize = size - pos;
                        std::memcpy(m_pending, data + pos, m_pendingSize);
                        pos = size;
                        break;
                    }
                }
                std::memcpy(out + used, k_bytes.text[byte].data(), 8);
                used += k_bytes.length[byte];
                ++pos;
            }
        }
    }
    m_out.resize(used);
}

inline void JsonStringEscaper::finish() {
    for (std::size_t i = 0; i < m_pendingSize; ++i) {
        m_out.append(k_replacement);
    }
    m_pendingSize = 0;
}

inline void appendJsonEscaped(std::string& out, std::string_view text) {
    JsonStringEscaper escaper(out);
    escaper.append(text);
    escaper.finish();
}

} // namespace baseline
