/*
 * Builds TZif files byte by byte and checks what the reader makes of them. putBlock writes one
 * header with its data; tzifV1 returns a single such block, while tzifV2 puts a nearly empty block
 * with 4-byte times before the one with 8-byte times and ends with the footer rule. Some tests
 * look at the plain result of parseTzif, others go through zoneFromTzif to the offset periods of a
 * zone. The last one takes a real database file, cuts it at each length and then damages it at
 * each byte.
 */
#include "time/tzif_reader.hpp"

#include <gtest/gtest.h>

#include "platform/zone_source.hpp"
#include "time/zone.hpp"

namespace {

// TZif numbers are big-endian, so the top byte goes first whatever the machine's own order.
void putU32(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<char>((value >> shift) & 0xff));
    }
}

void putS64(std::string& out, std::int64_t value) {
    const auto bits = static_cast<std::uint64_t>(value);
    for (int shift = 56; shift >= 0; shift -= 8) {
        out.push_back(static_cast<char>((bits >> shift) & 0xff));
    }
}

struct TestType {
    std::int32_t offset;
    bool isDst;
};

// One header and data block; 4- or 8-byte times.
void putBlock(std::string& out, char version, const std::vector<std::int64_t>& times,
              const std::vector<std::uint8_t>& indexes, const std::vector<TestType>& types,
              int timeSize) {
    out += "TZif";
    out.push_back(version);
    out.append(15, '\0');
    putU32(out, 0);                                        // isutcnt
    putU32(out, 0);                                        // isstdcnt
    putU32(out, 0);                                        // leapcnt
    // This count also covers the type indexes, so indexes must be as long as times.
    putU32(out, static_cast<std::uint32_t>(times.size())); // timecnt
    putU32(out, static_cast<std::uint32_t>(types.size())); // typecnt
    putU32(out, 4);                                        // charcnt
    for (const std::int64_t time : times) {
        if (timeSize == 8) {
            putS64(out, time);
        } else {
            // Times must fit 32 bits here, as the narrowing would silently change a larger one.
            putU32(out, static_cast<std::uint32_t>(static_cast<std::int32_t>(time)));
        }
    }
    for (const std::uint8_t index : indexes) {
        out.push_back(static_cast<char>(index));
    }
    for (const auto& type : types) {
        putU32(out, static_cast<std::uint32_t>(type.offset));
        out.push_back(type.isDst ? '\1' : '\0');
        out.push_back('\0');
    }
    // The length 4 takes in the closing null, matching charcnt; the abbreviation index 0 written
    // for each type points at this text.
    out.append("XYZ", 4);
}

std::string tzifV1(const std::vector<std::int64_t>& times, const std::vector<std::uint8_t>& indexes,
                   const std::vector<TestType>& types) {
    std::string out;
    putBlock(out, '\0', times, indexes, types, 4);
    return out;
}

std::string tzifV2(char version, const std::vector<std::int64_t>& times,
                   const std::vector<std::uint8_t>& indexes, const std::vector<TestType>& types,
                   const std::string& footer) {
    std::string out;
    // The reader has to step over this block to reach the real data: 44 bytes of header, 6 for the
    // one type and 4 for its abbreviation.
    putBlock(out, version, {}, {}, {{0, false}}, 4);
    putBlock(out, version, times, indexes, types, 8);
    out += "\n" + footer + "\n";
    return out;
}

TEST(TzifReader, ReadsVersionOneData) {
    auto data = parseTzif(tzifV1({-100, 200}, {1, 0}, {{3600, false}, {7200, true}}));
    ASSERT_TRUE(data.ok()) << data.error().message();
    EXPECT_EQ(data->transitions, (std::vector<std::int64_t>{-100, 200}));
    // Indexes {1, 0} select the second type first, so the offsets come out as 7200, then 3600.
    EXPECT_EQ(data->offsets, (std::vector<std::int32_t>{7200, 3600}));
    EXPECT_EQ(data->initialOffset, 3600);
    EXPECT_EQ(data->footer, "");
}

TEST(TzifReader, ReadsSixtyFourBitDataAndFooterOfLaterVersions) {
    for (const char version : {'2', '3', '4'}) {
        // Both times lie outside 32 bits, so they can come only from the 8-byte block.
        auto data = parseTzif(tzifV2(version, {-5000000000, 5000000000}, {1, 0},
                                     {{-18000, false}, {-14400, true}}, "EST5EDT,M3.2.0,M11.1.0"));
        ASSERT_TRUE(data.ok()) << data.error().message();
        EXPECT_EQ(data->transitions, (std::vector<std::int64_t>{-5000000000, 5000000000}));
        EXPECT_EQ(data->offsets, (std::vector<std::int32_t>{-14400, -18000}));
        EXPECT_EQ(data->footer, "EST5EDT,M3.2.0,M11.1.0");
    }
}

TEST(TzifReader, ZoneUsesFooterAfterLastTransition) {
    // A fixed +1 until 2000, then the footer's New York rules.
    const std::string bytes =
        tzifV2('2', {946684800}, {1}, {{3600, false}, {-18000, false}}, "EST5EDT,M3.2.0,M11.1.0");
    auto zone = zoneFromTzif("test", bytes);
    ASSERT_TRUE(zone.ok()) << zone.error().message();
    EXPECT_EQ((*zone)->periodAt(0).offset, 3600);
    EXPECT_EQ((*zone)->periodAt(0).end, 946684800);
    // 1622505600 is 2021-06-01, in daylight time. The period starts on 14 March at 02:00 UTC-5,
    // which is 07:00 UTC, and ends on 7 November at 02:00 UTC-4, which is 06:00 UTC.
    const OffsetPeriod summer = (*zone)->periodAt(1622505600);
    EXPECT_EQ(summer.offset, -14400);
    EXPECT_EQ(summer.start, 1615705200);
    EXPECT_EQ(summer.end, 1636264800);
}

TEST(TzifReader, RejectsDamagedData) {
    const std::string good = tzifV2('2', {0}, {0}, {{0, false}}, "UTC0");
    std::string badVersion = good;
    badVersion[4] = '1';
    // The 12 letters are shorter than the 44-byte header; the 60 are longer, so they get as far as
    // the check of the leading mark.
    const struct {
        std::string bytes;
        const char* message;
    } cases[] = {
        {"", "malformed time zone data: truncated header"},
        {"hello, world", "malformed time zone data: truncated header"},
        {std::string(60, 'x'), "malformed time zone data: not a TZif file"},
        {badVersion, "malformed time zone data: unsupported version"},
        {tzifV1({}, {}, {}), "malformed time zone data: inconsistent counts"},
        {tzifV1({5, 1}, {0, 0}, {{0, false}}),
         "malformed time zone data: transition times out of order"},
        {tzifV1({5}, {3}, {{0, false}}), "malformed time zone data: bad local time type index"},
        {tzifV1({5}, {0}, {{100000, false}}), "malformed time zone data: bad local time type"},
        {good.substr(0, good.size() - 1), "malformed time zone data: truncated footer"},
        {tzifV2('2', {0}, {0}, {{0, false}}, "NOT A RULE"), nullptr},
    };
    for (const auto& c : cases) {
        auto zone = zoneFromTzif("test", c.bytes);
        ASSERT_FALSE(zone.ok()) << c.bytes.size();
        // A null message asks just for the common prefix, leaving the rest of the wording open.
        if (c.message != nullptr) {
            EXPECT_EQ(zone.error().message(), c.message);
        } else {
            EXPECT_EQ(zone.error().message().rfind("malformed time zone data: ", 0), 0u);
        }
    }
}

// Every cut of a real file fails cleanly.
TEST(TzifReader, TruncatedDatabaseFilesFail) {
    auto content = readZoneDatabase("Europe/Berlin");
    ASSERT_TRUE(content && content->ok());
    const std::string& bytes = content->value();
    ASSERT_TRUE(zoneFromTzif("Europe/Berlin", bytes).ok());
    // The full length is left out, as it has to succeed; the longest cut lacks a single byte.
    for (std::size_t length = 0; length < bytes.size(); ++length) {
        auto zone = zoneFromTzif("cut", std::string_view(bytes).substr(0, length));
        ASSERT_FALSE(zone.ok()) << length;
        EXPECT_EQ(zone.error().message().rfind("malformed time zone data: ", 0), 0u);
    }
    // Damage anywhere either fails or still gives a zone whose periods hold their instants.
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::string damaged = bytes;
        // Xor with a nonzero value is certain to change the byte, so no round repeats the intact
        // file.
        damaged[i] = static_cast<char>(damaged[i] ^ 0xa5);
        auto zone = zoneFromTzif("damaged", damaged);
        if (zone) {
            for (const std::int64_t at : {std::int64_t{-4000000000}, std::int64_t{0},
                                          std::int64_t{1622505600}, std::int64_t{5000000000}}) {
                const OffsetPeriod period = (*zone)->periodAt(at);
                // A period includes its start but not its end, so a search that moves on to end
                // lands in the next period.
                ASSERT_LE(period.start, at) << i;
                ASSERT_GT(period.end, at) << i;
            }
        }
    }
}

} // namespace
