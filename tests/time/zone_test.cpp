#include "time/zone.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/env.hpp"
#include "platform/file.hpp"
#include "platform/fs.hpp"

namespace {

constexpr std::int64_t k_min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t k_max = std::numeric_limits<std::int64_t>::max();

std::shared_ptr<const Zone> load(const char* name) {
    auto zone = loadZone(name);
    EXPECT_TRUE(zone.ok()) << name << ": " << (zone ? std::string() : zone.error().message());
    return zone ? *zone : utcZone();
}

struct PeriodCase {
    const char* zone;
    std::int64_t at;
    std::int32_t offset;
    std::int64_t start;
    std::int64_t end;
};

TEST(Zone, OffsetsAndPeriodsOfDatabaseZones) {
    const PeriodCase cases[] = {
        {"America/New_York", 1622505600, -14400, 1615705200, 1636264800}, // 2021-06-01
        {"America/New_York", 1615705199, -18000, 1604210400, 1615705200}, // just before the jump
        {"Europe/Berlin", 1622505600, 7200, 1616893200, 1635642000},
        {"Australia/Lord_Howe", 1640995200, 39600, 1633188600, 1648911600}, // +11 in summer
        {"Australia/Lord_Howe", 1622505600, 37800, 1617462000, 1633188600}, // +10:30 in winter
        {"Pacific/Apia", 1325239199, -36000, 1316872800, 1325239200}, // 2011-12-29 23:59:59 local
        {"Pacific/Apia", 1325246400, 50400, 1325239200, 1333202400},  // 2011-12-31 02:00 local
        {"America/Havana", 1622505600, -14400, 1615698000, 1636261200},
        {"Asia/Beirut", 1622505600, 10800, 1616882400, 1635627600},
        // Past the table the footer rule answers: summer 2100 in New York.
        {"America/New_York", 4115491200, -14400, 4108690800, 4129250400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " at " + std::to_string(c.at));
        const auto zone = load(c.zone);
        const OffsetPeriod period = zone->periodAt(c.at);
        EXPECT_EQ(period.offset, c.offset);
        EXPECT_EQ(period.start, c.start);
        EXPECT_EQ(period.end, c.end);
    }
}

TEST(Zone, FooterRuleEndsPeriodsBeyondTheTable) {
    // Lord Howe on 2100-01-01: summer time until 2100-04-03T15:00Z, then +10:30 until October.
    const auto zone = load("Australia/Lord_Howe");
    const OffsetPeriod summer = zone->periodAt(4102444800);
    EXPECT_EQ(summer.offset, 39600);
    EXPECT_LE(summer.start, 4102444800);
    EXPECT_EQ(summer.end, 4110447600);
    const OffsetPeriod winter = zone->periodAt(summer.end);
    EXPECT_EQ(winter.offset, 37800);
    EXPECT_EQ(winter.start, 4110447600);
    EXPECT_EQ(winter.end, 4126174200);
}

// Walking period by period: each period holds its offset from start to end and the next one
// begins where it ends, from the early tables to beyond the expanded years.
TEST(Zone, PeriodsTileTheTimeLine) {
    for (const char* name : {"America/New_York", "Europe/Berlin", "Australia/Lord_Howe",
                             "Pacific/Apia", "America/Havana", "Asia/Beirut", "Asia/Shanghai"}) {
        SCOPED_TRACE(name);
        const auto zone = load(name);
        std::int64_t at = -3000000000; // 1874
        int changes = 0;
        while (at < 4300000000) { // 2106
            const OffsetPeriod period = zone->periodAt(at);
            ASSERT_LE(period.start, at);
            ASSERT_GT(period.end, at);
            ASSERT_EQ(zone->periodAt(period.end - 1).offset, period.offset);
            if (period.start != k_min) {
                ASSERT_EQ(zone->periodAt(period.start).offset, period.offset);
                ASSERT_EQ(zone->periodAt(period.start).end, period.end);
            }
            if (period.end == k_max) {
                break;
            }
            ASSERT_EQ(zone->periodAt(period.end).start, period.end);
            changes += zone->periodAt(period.end).offset != period.offset ? 1 : 0;
            at = period.end;
        }
        EXPECT_GT(changes, 0);
    }
}

// Local times are turned into instants from the periods alone: the offset at the reading taken as
// UTC, corrected to the neighbouring period when the result falls outside it.
std::int64_t fromLocal(const Zone& zone, int year, int month, int day, int hour, int minute) {
    const std::int64_t u = secondsFromCivil(year, month, day, hour, minute, 0);
    const OffsetPeriod period = zone.periodAt(u);
    std::int32_t offset = period.offset;
    if (offset != 0) {
        if (u - offset < period.start) {
            offset = zone.periodAt(period.start - 1).offset;
        } else if (u - offset >= period.end) {
            offset = zone.periodAt(period.end).offset;
        }
    }
    return u - offset;
}

TEST(Zone, PeriodsDecideGapsAndOverlaps) {
    const struct {
        const char* zone;
        int year, month, day, hour, minute;
        std::int64_t utc;
    } cases[] = {
        {"America/New_York", 2021, 6, 1, 8, 0, 1622548800},
        {"America/New_York", 2021, 3, 14, 2, 30, 1615703400},    // gap: 01:30 of the old offset
        {"Europe/Berlin", 2021, 3, 28, 2, 30, 1616895000},       // gap: 03:30 of the new offset
        {"America/New_York", 2021, 11, 7, 1, 30, 1636263000},    // overlap: first occurrence
        {"Europe/Berlin", 2021, 10, 31, 2, 30, 1635643800},      // overlap: second occurrence
        {"Australia/Lord_Howe", 2021, 10, 3, 2, 15, 1633189500}, // half-hour gap
        {"Pacific/Apia", 2011, 12, 30, 12, 0, 1325282400},       // the day that was skipped
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zone);
        EXPECT_EQ(fromLocal(*load(c.zone), c.year, c.month, c.day, c.hour, c.minute), c.utc);
    }
}

TEST(Zone, LoadZoneNamesAndErrors) {
    EXPECT_EQ(loadZone("").value(), utcZone());
    EXPECT_EQ(loadZone("UTC").value(), utcZone());
    EXPECT_EQ(loadZone("Local").value(), localZone());
    const struct {
        const char* name;
        const char* message;
    } failures[] = {
        {"../x", "time: invalid location name"},
        {"Europe/../Berlin", "time: invalid location name"},
        {"/etc/localtime", "time: invalid location name"},
        {"\\Windows", "time: invalid location name"},
        {"Mars/Base", "unknown time zone Mars/Base"},
        {"Europe", "unknown time zone Europe"},
        {"europe/berlin_", "unknown time zone europe/berlin_"},
    };
    for (const auto& f : failures) {
        auto zone = loadZone(f.name);
        ASSERT_FALSE(zone.ok()) << f.name;
        EXPECT_EQ(zone.error().message(), f.message);
    }
}

TEST(Zone, LoadedZonesAreSharedAcrossThreads) {
    std::vector<std::shared_ptr<const Zone>> found(8);
    std::vector<std::thread> threads;
    for (auto& slot : found) {
        threads.emplace_back([&slot] { slot = loadZone("Asia/Shanghai").value(); });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (const auto& zone : found) {
        EXPECT_EQ(zone, found[0]);
    }
    EXPECT_EQ(found[0]->name(), "Asia/Shanghai");
    EXPECT_EQ(found[0]->periodAt(1622505600).offset, 28800);
}

TEST(Zone, CivilReadingInZone) {
    const CivilTime civil = civilInZone(*load("Asia/Shanghai"), 1622505600);
    EXPECT_EQ(civil.year, 2021);
    EXPECT_EQ(civil.month, 6);
    EXPECT_EQ(civil.day, 1);
    EXPECT_EQ(civil.hour, 8);
}

TEST(Zone, RuleZonesExpandLikeTheRule) {
    auto zone = zoneFromPosixRule("test", "EST5EDT,M3.2.0,M11.1.0");
    ASSERT_TRUE(zone.ok());
    const OffsetPeriod period = (*zone)->periodAt(1622505600);
    EXPECT_EQ(period.offset, -14400);
    EXPECT_EQ(period.start, 1615705200);
    EXPECT_EQ(period.end, 1636264800);
    EXPECT_EQ((*zone)->periodAt(-5017881600).offset, -18000); // before the table, in winter
    EXPECT_FALSE(zoneFromPosixRule("bad", "EST5EDT,").ok());
}

// The local zone from the values TZ can take on POSIX systems.
TEST(Zone, TzVariableForms) {
    const std::int64_t summer = 1622505600;
    const struct {
        const char* value;
        std::int32_t offset;
    } cases[] = {
        {"", 0},
        {"America/New_York", -14400},
        {":America/New_York", -14400},
        {"EST5EDT,M3.2.0,M11.1.0", -14400},
        {"<+0330>-3:30", 12600},
        {":EST5EDT,M3.2.0,M11.1.0", 0}, // a ':' value must be a file
        {"Nowhere/Zone", 0},
        {"../../etc/passwd", 0},
    };
    for (const auto& c : cases) {
        const auto zone = zoneFromTzVariable(c.value);
        EXPECT_EQ(zone->periodAt(summer).offset, c.offset) << c.value;
        EXPECT_EQ(zone->name(), "Local");
    }
    const std::string path = "/usr/share/zoneinfo/Europe/Berlin";
    if (statFollowing(path).ok()) {
        EXPECT_EQ(zoneFromTzVariable(path)->periodAt(summer).offset, 7200);
        EXPECT_EQ(zoneFromTzVariable(":" + path)->periodAt(summer).offset, 7200);
    }
}

// Run by a separate CTest entry with TZ set to a database name: the local zone must then agree
// with that database zone from 2001 on (on Windows it is built from the system's rules of each
// year: New York changed its rule in 2007, Sydney in 2006 and 2008).
TEST(LocalZone, FollowsTzVariable) {
    const auto tz = environmentVariable("TZ");
    if (!tz || tz->empty() || !loadZone(*tz).ok() || *tz == "UTC") {
        GTEST_SKIP() << "TZ does not name a database zone";
    }
    const auto named = loadZone(*tz).value();
    const auto local = readLocalZone();
    EXPECT_EQ(local->name(), "Local");
    constexpr std::int64_t k_from = 978307200;                        // 2001-01-01
    for (std::int64_t at = k_from; at < 1924992000; at += 3600 * 7) { // .. 2031
        const OffsetPeriod expected = named->periodAt(at);
        const OffsetPeriod actual = local->periodAt(at);
        ASSERT_EQ(actual.offset, expected.offset) << at;
        if (expected.start > k_from) {
            ASSERT_EQ(actual.start, expected.start) << at;
        }
        ASSERT_EQ(actual.end, expected.end) << at;
    }
}

} // namespace
