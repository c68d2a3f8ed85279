// Zone data that once made the zone reader misbehave.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "time/zone.hpp"

namespace {

void putBigEndian(std::string& out, std::uint64_t value, int bytes) {
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) {
        out.push_back(static_cast<char>((value >> shift) & 0xff));
    }
}

// A version 2 file with one change, to `offset` at `time`, and a footer rule.
std::string tzifWithOneChange(std::int64_t time, std::int32_t offset, const std::string& footer) {
    const auto block = [](std::string& out, std::uint32_t timecnt, int timeSize) {
        out += "TZif2";
        out.append(15, '\0');
        for (const std::uint32_t count : {0U, 0U, 0U, timecnt, 1U, 4U}) {
            putBigEndian(out, count, 4);
        }
        return timeSize;
    };
    std::string out;
    block(out, 0, 4);
    putBigEndian(out, static_cast<std::uint32_t>(-18000), 4);
    out += std::string("\0\0EST\0", 6);
    block(out, 1, 8);
    putBigEndian(out, static_cast<std::uint64_t>(time), 8);
    out.push_back('\0');
    putBigEndian(out, static_cast<std::uint32_t>(offset), 4);
    out += std::string("\0\0EST\0", 6);
    out += "\n" + footer + "\n";
    return out;
}

TEST(ZoneRegression, FooterRuleAfterAChangeLongAgoIsNotExpandedFromThere) {
    // The last change lies some hundred million years back: expanding the daylight-saving rule
    // from there took minutes and gigabytes; the zone must come back at once and follow the rule
    // in the years schedules reach.
    const std::int64_t longAgo = -(std::int64_t{1} << 53);
    auto zone =
        zoneFromTzif("Crafted", tzifWithOneChange(longAgo, -18000, "EST5EDT,M3.2.0,M11.1.0"));
    ASSERT_TRUE(zone.ok()) << zone.error().message();
    const struct {
        std::int64_t utcSeconds;
        std::int32_t offset;
    } cases[] = {
        {longAgo + 1, -18000},
        {1'700'000'000, -18000}, // 2023-11-14, standard time
        {1'690'000'000, -14400}, // 2023-07-22, daylight time
        {4'200'000'000, -18000}, // 2103-02-04, past the expanded years
    };
    for (const auto& c : cases) {
        const OffsetPeriod period = (*zone)->periodAt(c.utcSeconds);
        EXPECT_EQ(period.offset, c.offset) << c.utcSeconds;
        EXPECT_LE(period.start, c.utcSeconds);
        EXPECT_GT(period.end, c.utcSeconds);
    }
}

} // namespace
