/*
 * Decodes a TZif file front to back through one ByteReader, whose position readHeader and
 * readDataBlock share, so they must be called in file order. From version 2 on, parseTzif jumps
 * over the first block and decodes the second one and the footer instead. Sizes are checked before
 * a header or block is read, because the reader's own calls do no checking, and the first failure
 * ends the parse with its error.
 */
#include "time/tzif_reader.hpp"

#include <array>

namespace {

constexpr std::size_t k_headerSize = 44;
// Offsets outside this range are not valid in TZif files (just under -25 and +26 hours).
constexpr std::int32_t k_lowestOffset = -89999;
constexpr std::int32_t k_highestOffset = 93599;

Error malformed(std::string_view reason) {
    return Error("malformed time zone data: " + std::string(reason));
}

// Big-endian reads over the file content with bounds checks.
class ByteReader {
  public:
    explicit ByteReader(std::string_view bytes) : m_bytes(bytes) {}

    std::size_t remaining() const { return m_bytes.size() - m_pos; }
    // Callers ask this before reading or skipping: u8, u32, s64 and skip move on unchecked, and a
    // position past the end would make remaining wrap round to a huge value.
    bool has(std::size_t count) const { return remaining() >= count; }
    void skip(std::size_t count) { m_pos += count; }
    std::string_view rest() const { return m_bytes.substr(m_pos); }

    // The cast to unsigned keeps bytes of 0x80 and above from being sign-extended when they are
    // merged into a wider value.
    std::uint8_t u8() { return static_cast<std::uint8_t>(m_bytes[m_pos++]); }
    std::uint32_t u32() {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            value = (value << 8) | u8();
        }
        return value;
    }
    std::int64_t s64() {
        std::uint64_t value = 0;
        for (int i = 0; i < 8; ++i) {
            value = (value << 8) | u8();
        }
        return static_cast<std::int64_t>(value);
    }

  private:
    std::string_view m_bytes;
    std::size_t m_pos = 0;
};

struct Header {
    char version = 0;
    std::uint32_t isutcnt = 0;
    std::uint32_t isstdcnt = 0;
    std::uint32_t leapcnt = 0;
    std::uint32_t timecnt = 0;
    std::uint32_t typecnt = 0;
    std::uint32_t charcnt = 0;

    // The size of the data block that follows, with 4-byte (version 1) or 8-byte times.
    std::uint64_t dataSize(std::uint64_t timeSize) const {
        // Counts are widened before multiplying, as a 32-bit count times 5 can overflow 32 bits.
        // With 4-byte times, 10 transitions, 2 types and 8 designation bytes take 10 * 5 + 2 * 6 +
        // 8 = 70 bytes.
        return std::uint64_t{timecnt} * (timeSize + 1) + std::uint64_t{typecnt} * 6 + charcnt +
               std::uint64_t{leapcnt} * (timeSize + 4) + isstdcnt + isutcnt;
    }
};

Expected<Header> readHeader(ByteReader& reader) {
    if (!reader.has(k_headerSize)) {
        return malformed("truncated header");
    }
    if (reader.rest().substr(0, 4) != "TZif") {
        return malformed("not a TZif file");
    }
    reader.skip(4);
    Header header;
    header.version = static_cast<char>(reader.u8());
    if (header.version != '\0' && (header.version < '2' || header.version > '9')) {
        return malformed("unsupported version");
    }
    // Reserved bytes: 4 + 1 + 15 and the six counts of 4 bytes make up the 44 of the header.
    reader.skip(15);
    header.isutcnt = reader.u32();
    header.isstdcnt = reader.u32();
    header.leapcnt = reader.u32();
    header.timecnt = reader.u32();
    header.typecnt = reader.u32();
    header.charcnt = reader.u32();
    // At least one type is needed because typeOffsets[0] becomes the initial offset, and a
    // one-byte index can tell no more than 256 apart.
    if (header.typecnt == 0 || header.typecnt > 256 ||
        (header.isutcnt != 0 && header.isutcnt != header.typecnt) ||
        (header.isstdcnt != 0 && header.isstdcnt != header.typecnt)) {
        return malformed("inconsistent counts");
    }
    return header;
}

Expected<TzifData> readDataBlock(ByteReader& reader, const Header& header, std::size_t timeSize) {
    // Measures the whole block at once, before timecnt is used to reserve memory.
    if (!reader.has(header.dataSize(timeSize))) {
        return malformed("truncated data");
    }
    TzifData data;
    data.transitions.reserve(header.timecnt);
    for (std::uint32_t i = 0; i < header.timecnt; ++i) {
        // 4-byte times pass through int32_t so that those before 1970 stay negative when widened.
        const std::int64_t time =
            timeSize == 8 ? reader.s64() : static_cast<std::int32_t>(reader.u32());
        // The bisection in zone.cpp relies on ascending times; equal ones fail here as well.
        if (!data.transitions.empty() && time <= data.transitions.back()) {
            return malformed("transition times out of order");
        }
        data.transitions.push_back(time);
    }
    // The indexes come before the type records in the file, so they are held until the offsets are
    // known.
    std::vector<std::uint8_t> typeIndexes(header.timecnt);
    for (auto& index : typeIndexes) {
        index = reader.u8();
        if (index >= header.typecnt) {
            return malformed("bad local time type index");
        }
    }
    std::array<std::int32_t, 256> typeOffsets{};
    for (std::uint32_t i = 0; i < header.typecnt; ++i) {
        const auto offset = static_cast<std::int32_t>(reader.u32());
        const std::uint8_t isDst = reader.u8();
        const std::uint8_t designation = reader.u8();
        if (offset < k_lowestOffset || offset > k_highestOffset || isDst > 1 ||
            (header.charcnt != 0 && designation >= header.charcnt)) {
            return malformed("bad local time type");
        }
        typeOffsets[i] = offset;
    }
    // Designations, leap seconds and the standard/UT indicators play no part in offsets.
    reader.skip(header.charcnt + std::size_t{header.leapcnt} * (timeSize + 4) + header.isstdcnt +
                header.isutcnt);
    data.offsets.reserve(header.timecnt);
    for (const std::uint8_t index : typeIndexes) {
        data.offsets.push_back(typeOffsets[index]);
    }
    data.initialOffset = typeOffsets[0];
    return data;
}

} // namespace

Expected<TzifData> parseTzif(std::string_view bytes) {
    ByteReader reader(bytes);
    auto first = readHeader(reader);
    if (!first) {
        return first.error();
    }
    if (first->version == '\0') {
        return readDataBlock(reader, *first, 4);
    }
    // Version 2 and later repeat the data with 64-bit times after the version 1 block.
    if (!reader.has(first->dataSize(4))) {
        return malformed("truncated data");
    }
    reader.skip(first->dataSize(4));
    auto second = readHeader(reader);
    if (!second) {
        return second.error();
    }
    auto data = readDataBlock(reader, *second, 8);
    if (!data) {
        return data;
    }
    const std::string_view rest = reader.rest();
    // The footer stands between two newlines: in "\nEST5EDT\n" close is 8 and the 7 characters
    // from position 1 are kept, while "\n\n" gives an empty footer.
    const std::size_t close = rest.size() > 1 ? rest.find('\n', 1) : std::string_view::npos;
    if (rest.empty() || rest[0] != '\n' || close == std::string_view::npos) {
        return malformed("truncated footer");
    }
    data->footer = std::string(rest.substr(1, close - 1));
    return data;
}
