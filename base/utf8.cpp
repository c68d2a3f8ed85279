/*
 * Decodes, encodes and checks UTF-8. decodeUtf8 holds the rules for a single sequence, and
 * scanUtf8 applies them to a whole text, skipping blocks of plain ASCII. Utf8Check runs that scan
 * on each piece and carries a sequence cut off at the end of a piece over to the next feed, so
 * pieces must be fed in order.
 */
#include "base/utf8.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

DecodedCodePoint decodeUtf8(std::string_view text, std::size_t pos) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const DecodedCodePoint invalid{U'\uFFFD', 1, false};
    const unsigned char lead = byte(pos);
    if (lead < 0x80) {
        return {lead, 1, true};
    }
    std::size_t length;
    char32_t value;
    char32_t minimum;
    // C0 and C1 could only start over-long forms, F5 and above only values past U+10FFFF, and 80
    // to BF are continuation bytes, so none of these is a lead.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        minimum = 0x10000;
    } else {
        return invalid;
    }
    if (text.size() - pos < length) {
        return invalid;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = byte(pos + i);
        if ((next & 0xC0) != 0x80) {
            return invalid;
        }
        // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
        value = (value << 6) | (next & 0x3F);
    }
    // The lead byte alone does not rule these out: E0 80 80 decodes to 0, below the minimum 0x800,
    // and ED A0 80 to the surrogate 0xD800.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return invalid;
    }
    return {value, length, true};
}

void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

namespace {

// The length a sequence with this lead byte must have; 1 for a byte that starts none.
std::size_t sequenceLength(unsigned char lead) {
    // These ranges must stay the same as in decodeUtf8: the callers use this length to tell a cut
    // sequence from a complete one before they decode.
    if (lead >= 0xC2 && lead <= 0xDF) {
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        return 4;
    }
    return 1;
}

constexpr std::size_t k_block = 64;

// Whether the k_block bytes at data are all ASCII.
bool isAsciiBlock(const char* data) {
#if defined(__SSE2__)
    const auto load = [data](int i) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(data) + i);
    };
    // A byte is ASCII when its top bit is clear, so the OR of all bytes has a top bit set exactly
    // when some byte is not ASCII.
    const __m128i any =
        _mm_or_si128(_mm_or_si128(load(0), load(1)), _mm_or_si128(load(2), load(3)));
    return _mm_movemask_epi8(any) == 0;
#else
    std::uint64_t words[k_block / 8];
    // Copied because data may have any alignment.
    std::memcpy(words, data, k_block);
    std::uint64_t any = 0;
    for (const std::uint64_t word : words) {
        any |= word;
    }
    return (any & 0x8080808080808080u) == 0;
#endif
}

// cut is kept apart from invalid because the next piece may complete the sequence.
enum class Scan { valid, invalid, cut };

// Checks text from pos; on Scan::cut, pos is where a sequence starts that the text cuts off.
Scan scanUtf8(std::string_view text, std::size_t& pos) {
    const char* data = text.data();
    const std::size_t size = text.size();
    while (pos < size) {
        // Whole blocks of ASCII, the usual output, with one branch per block.
        while (pos + k_block <= size && isAsciiBlock(data + pos)) {
            pos += k_block;
        }
        // After a block that is not all ASCII, up to 64 bytes go one sequence at a time before
        // blocks are tried again. The last sequence may run past stop, but not past size.
        const std::size_t stop = std::min(size, pos + k_block);
        while (pos < stop) {
            const auto lead = static_cast<unsigned char>(data[pos]);
            if (lead < 0x80) {
                ++pos;
                continue;
            }
            // This must come before decodeUtf8, which reports a truncated sequence as invalid.
            if (pos + sequenceLength(lead) > size) {
                return Scan::cut;
            }
            const DecodedCodePoint decoded = decodeUtf8(text, pos);
            if (!decoded.valid) {
                return Scan::invalid;
            }
            pos += decoded.length;
        }
    }
    return Scan::valid;
}

} // namespace

void Utf8Check::feed(std::string_view piece) {
    // Once invalid, the check stays invalid whatever follows.
    if (!m_valid) {
        return;
    }
    std::size_t pos = 0;
    if (m_pendingSize > 0) {
        // Complete the sequence the last piece cut off.
        const std::size_t wanted = sequenceLength(static_cast<unsigned char>(m_pending[0]));
        while (m_pendingSize < wanted && pos < piece.size()) {
            m_pending[m_pendingSize++] = piece[pos++];
        }
        // A short piece may still not complete the sequence; the bytes gathered so far wait for
        // the next one.
        if (m_pendingSize < wanted) {
            return;
        }
        m_valid = decodeUtf8(std::string_view(m_pending, m_pendingSize), 0).valid;
        m_pendingSize = 0;
        if (!m_valid) {
            return;
        }
    }
    // pos is already past the bytes that completed the pending sequence, so they are not read
    // twice.
    const Scan scan = scanUtf8(piece, pos);
    if (scan == Scan::invalid) {
        m_valid = false;
    } else if (scan == Scan::cut) {
        // At most three bytes are left, as a cut sequence is shorter than its full length of at
        // most four, so they fit m_pending.
        m_pendingSize = piece.size() - pos;
        std::memcpy(m_pending, piece.data() + pos, m_pendingSize);
    }
}

bool isValidUtf8(std::string_view text) {
    Utf8Check check;
    check.feed(text);
    return check.valid();
}

std::size_t firstInvalidUtf8(std::string_view text) {
    std::size_t pos = 0;
    // An invalid and a cut sequence both leave pos at their first byte.
    return scanUtf8(text, pos) == Scan::valid ? std::string_view::npos : pos;
}
