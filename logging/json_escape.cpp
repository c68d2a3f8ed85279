#include "logging/json_escape.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/utf8.hpp"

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

#if defined(__SSE2__)

// Comparisons of sixteen bytes at once are signed: bytes of 0x80 and above sort below every
// ASCII byte, so a bound from 0x80 upwards selects among the high bytes only.
inline __m128i splat(unsigned char byte) {
    return _mm_set1_epi8(static_cast<char>(byte));
}
inline __m128i equal(__m128i v, unsigned char byte) {
    return _mm_cmpeq_epi8(v, splat(byte));
}
inline __m128i below(__m128i v, unsigned char byte) {
    return _mm_cmplt_epi8(v, splat(byte));
}
inline __m128i above(__m128i v, unsigned char byte) {
    return _mm_cmpgt_epi8(v, splat(byte));
}
inline __m128i highBytes(__m128i v) {
    return _mm_cmplt_epi8(v, _mm_setzero_si128());
}
// Either of two bytes that differ only in the bits of fold.
inline __m128i equalEither(__m128i v, unsigned char fold, unsigned char byte) {
    return _mm_cmpeq_epi8(_mm_or_si128(v, splat(fold)), splat(byte));
}
// One bit per byte, bit i for byte i.
inline unsigned bitsOf(__m128i bytes) {
    return static_cast<unsigned>(_mm_movemask_epi8(bytes));
}
// The bytes v would hold shifted up by count, the last ones of before moving in.
template <int count> inline __m128i shiftedIn(__m128i v, __m128i before) {
    return _mm_or_si128(_mm_slli_si128(v, count), _mm_srli_si128(before, 16 - count));
}

// Bytes that need more than a copy in ASCII text: control bytes, " & < > \ and high bytes.
inline __m128i special(__m128i v) {
    return _mm_or_si128(_mm_or_si128(below(v, 0x20), equal(v, '\\')),
                        _mm_or_si128(equalEither(v, 0x04, 0x26), equalEither(v, 0x02, 0x3E)));
}

// The lead bytes of a block by how many continuation bytes they announce at least: one (C2 and
// above), two (E0 and above), three (F0 and above).
struct Leads {
    __m128i one;
    __m128i two;
    __m128i three;
};

inline Leads leadsOf(__m128i v) {
    const __m128i high = highBytes(v);
    return {_mm_and_si128(high, above(v, 0xC1)), _mm_and_si128(high, above(v, 0xDF)),
            _mm_and_si128(high, above(v, 0xEF))};
}

// Continuation bytes where no lead announces one, and other bytes where one does; the leads of
// the block before (none at a character boundary) reach into this one.
inline __m128i misplaced(__m128i v, const Leads& leads, const Leads& before) {
    const __m128i required = _mm_or_si128(
        shiftedIn<1>(leads.one, before.one),
        _mm_or_si128(shiftedIn<2>(leads.two, before.two), shiftedIn<3>(leads.three, before.three)));
    return _mm_xor_si128(required, below(v, 0xC0));
}

// The bytes after which rare faults can follow, rare in text of most scripts: E0, E2, ED, C0,
// C1 and from F0 up.
inline unsigned rareLeads(__m128i v, const Leads& leads) {
    return bitsOf(_mm_or_si128(
        _mm_or_si128(equal(v, 0xE0), equal(v, 0xED)),
        _mm_or_si128(_mm_or_si128(equal(v, 0xE2), leads.three), equalEither(v, 0x01, 0xC1))));
}

// Bytes never found in UTF-8 (C0, C1, above F4), second bytes outside their lead's range
// (over-long forms, surrogates, above U+10FFFF) and the last byte of U+2028 and U+2029, which
// are escaped.
inline __m128i rareFaults(__m128i v, __m128i before) {
    const __m128i never =
        _mm_or_si128(_mm_and_si128(highBytes(v), above(v, 0xF4)), equalEither(v, 0x01, 0xC1));
    const __m128i previous = shiftedIn<1>(v, before);
    const __m128i range =
        _mm_or_si128(_mm_or_si128(_mm_and_si128(equal(previous, 0xE0), below(v, 0xA0)),
                                  _mm_and_si128(equal(previous, 0xED), above(v, 0x9F))),
                     _mm_or_si128(_mm_and_si128(equal(previous, 0xF0), below(v, 0x90)),
                                  _mm_and_si128(equal(previous, 0xF4), above(v, 0x8F))));
    const __m128i separator =
        _mm_and_si128(_mm_and_si128(equal(shiftedIn<2>(v, before), 0xE2), equal(previous, 0x80)),
                      equalEither(v, 0x01, 0xA9));
    return _mm_or_si128(never, _mm_or_si128(range, separator));
}

// Every byte of a block read as if the text began there that stops a plain copy somewhere: an
// ASCII byte needing an escape, a misplaced continuation byte, or a rare fault. A sequence
// running on past the block is not a fault.
inline __m128i faults(__m128i v) {
    const __m128i zero = _mm_setzero_si128();
    return _mm_or_si128(
        _mm_andnot_si128(highBytes(v), special(v)),
        _mm_or_si128(misplaced(v, leadsOf(v), {zero, zero, zero}), rareFaults(v, zero)));
}

// How many bytes at the start of a block are whole characters copied as they are, read as if the
// text began there; stopped tells that a byte needing work or a broken sequence ended them, rather
// than a sequence running on past the block.
struct BlockPrefix {
    unsigned length;
    bool stopped;
};

// The exact prefix of a block with faults, which are told apart here: a fault of a byte itself
// ends the run at that byte, one that breaks the character before it at that character's lead.
BlockPrefix faultyPrefix(__m128i v) {
    const auto is = [&](unsigned char byte) { return bitsOf(equal(v, byte)); };
    const unsigned high = bitsOf(v);
    const unsigned continuation = bitsOf(below(v, 0xC0));
    const unsigned lowerHalf = bitsOf(below(v, 0xA0)); // continuation bytes 80..9F
    const unsigned lowerQuarter = bitsOf(below(v, 0x90));
    const unsigned validHigh = high & bitsOf(below(v, 0xF5));
    const unsigned lead = validHigh & ~bitsOf(below(v, 0xC2));
    const unsigned lead3 = validHigh & ~bitsOf(below(v, 0xE0));
    const unsigned lead4 = validHigh & ~bitsOf(below(v, 0xF0));
    // Bits 16 to 18 are continuations the block does not hold.
    const unsigned required = (lead << 1) | (lead3 << 2) | (lead4 << 3);
    const unsigned range =
        ((is(0xE0) << 1) & lowerHalf) | ((is(0xED) << 1) & continuation & ~lowerHalf) |
        ((is(0xF0) << 1) & lowerQuarter) | ((is(0xF4) << 1) & continuation & ~lowerQuarter);
    const unsigned separator =
        (is(0xE2) << 2) & (is(0x80) << 1) & bitsOf(equalEither(v, 0x01, 0xA9));
    const unsigned own =
        (bitsOf(special(v)) & ~high) | (high & ~continuation & ~lead) | (continuation & ~required);
    const unsigned broken = (required & ~continuation) | range | separator;
    const unsigned firstOwn = static_cast<unsigned>(std::countr_zero(own | (1u << 16)));
    if (broken == 0) {
        return {firstOwn, firstOwn < 16};
    }
    const unsigned firstBroken = static_cast<unsigned>(std::countr_zero(broken));
    const unsigned starts = ~continuation & ((1u << firstBroken) - 1) & 0xFFFF;
    const unsigned lastStart = starts == 0 ? 0 : static_cast<unsigned>(std::bit_width(starts)) - 1;
    return {std::min(firstOwn, lastStart), firstOwn < 16 || firstBroken < 16};
}

// The prefix of a block without faults: all of it, or up to a last sequence that runs on past it.
inline unsigned wholePrefix(__m128i v, const char* block) {
    const unsigned starts = ~bitsOf(below(v, 0xC0)) & 0xFFFF;
    const unsigned last = static_cast<unsigned>(std::bit_width(starts)) - 1;
    const auto lead = static_cast<unsigned char>(block[last]);
    const unsigned length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    return last + length > 16 ? last : 16;
}

// The run of whole characters copied as they are at the start of the sixteen bytes from pos on,
// read as if the text began there; the block is stored to out before it is looked at. Fewer
// than sixteen bytes before end are padded with NUL, which needs work and so ends the run there.
BlockPrefix exactPrefix(const char* data, std::size_t pos, std::size_t end, char* out) {
    __m128i block;
    if (end - pos >= 16) {
        block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + pos));
    } else {
        alignas(16) char last[16] = {};
        std::memcpy(last, data + pos, end - pos);
        block = _mm_load_si128(reinterpret_cast<const __m128i*>(last));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), block);
    const unsigned specials = bitsOf(special(block));
    if (specials == 0) {
        return {16, false};
    }
    if (bitsOf(block) == 0) {
        return {static_cast<unsigned>(std::countr_zero(specials)), true};
    }
    if (bitsOf(faults(block)) == 0) {
        return {wholePrefix(block, data + pos), false};
    }
    return faultyPrefix(block);
}

// How many bytes before pos (and from start on) belong to a sequence that runs on past pos, in
// text without faults.
std::size_t openTail(const char* data, std::size_t start, std::size_t pos) {
    for (std::size_t back = 1; back <= 3 && back <= pos - start; ++back) {
        const auto byte = static_cast<unsigned char>(data[pos - back]);
        if (byte < 0x80) {
            return 0;
        }
        if (byte >= 0xC0) {
            const std::size_t length = byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
            return length > back ? back : 0;
        }
    }
    return 0;
}

// Copies the plain bytes and whole well-formed multi-byte characters from pos on to out and
// returns the index of the first byte that needs more than a copy (or end). Blocks are stored
// whole before they are looked at, so out must have room for sixteen bytes beyond the run.
std::size_t copyPlainRun(const char* data, std::size_t pos, std::size_t end, char* out) {
    const std::size_t start = pos;
    // Whole blocks, each judged together with the one before it, so that where the next block
    // starts does not wait on what this one holds.
    const __m128i zero = _mm_setzero_si128();
    __m128i before = zero;
    Leads beforeLeads{zero, zero, zero};
    bool beforeAscii = true;
    unsigned beforeRare = 0;
    while (end - pos >= 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + pos));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + (pos - start)), block);
        const __m128i specialBytes = special(block);
        const unsigned specials = bitsOf(specialBytes);
        if (specials != 0 || !beforeAscii) {
            if (beforeAscii && bitsOf(block) == 0) {
                return pos + static_cast<std::size_t>(std::countr_zero(specials));
            }
            const Leads leads = leadsOf(block);
            __m128i found = _mm_or_si128(_mm_andnot_si128(highBytes(block), specialBytes),
                                         misplaced(block, leads, beforeLeads));
            const unsigned rare = rareLeads(block, leads);
            // Only the last two bytes of a block reach the rare faults of the next.
            if ((rare | beforeRare) != 0) {
                found = _mm_or_si128(found, rareFaults(block, before));
            }
            const unsigned foundBits = bitsOf(found);
            if (foundBits != 0) {
                const std::size_t first =
                    pos + static_cast<std::size_t>(std::countr_zero(foundBits));
                if (static_cast<unsigned char>(data[first]) < 0x80) {
                    // An ASCII byte ends the run, or the sequence it breaks does.
                    return first - openTail(data, start, first);
                }
                if (pos == start) {
                    return pos + faultyPrefix(block).length;
                }
                break;
            }
            beforeLeads = leads;
            beforeRare = rare >> 14;
        }
        before = block;
        beforeAscii = specials == 0;
        pos += 16;
    }
    // Back to the lead of a sequence left open, then block by block to the exact end of the run.
    pos -= openTail(data, start, pos);
    while (pos < end) {
        const BlockPrefix prefix = exactPrefix(data, pos, end, out + (pos - start));
        pos += prefix.length;
        if (prefix.stopped) {
            break;
        }
    }
    return std::min(pos, end);
}

#else

std::size_t copyPlainRun(const char* data, std::size_t pos, std::size_t end, char* out) {
    while (pos < end) {
        const auto byte = static_cast<unsigned char>(data[pos]);
        if (byte >= 0x80 || k_escapes.length[byte] != 0) {
            break;
        }
        *out++ = data[pos++];
    }
    return pos;
}

#endif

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
    std::size_t used = m_out.size();
    // Output is written through a pointer into room made one chunk at a time: no byte of input
    // becomes more than six bytes, so a chunk's worst case (plus slack for fixed-size copies)
    // always fits. The room beyond what is used is cut off again before returning.
    constexpr std::size_t k_chunk = 4096;
    constexpr std::size_t k_slack = 32;
    constexpr std::size_t k_longestBurst = 256;
    std::size_t burst = 1;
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
            // branch; after short stretches more and more of them, since escapes and stray bytes
            // come thick in binary output and thin in text.
            burst = length >= 8 ? 1 : std::min<std::size_t>(burst * 2, k_longestBurst);
            const std::size_t burstEnd = std::min(chunkEnd, pos + burst);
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
