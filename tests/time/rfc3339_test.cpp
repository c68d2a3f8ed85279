/*
 * Checks parseRfc3339 and formatRfc3339 against fixed texts. Parsed instants are compared by
 * writing them back in UTC, so the first test leans on the formatter that the last one checks by
 * itself. The zone k_west, with one gap and one overlap, matters for the texts that carry no
 * offset.
 */
#include "time/rfc3339.hpp"

#include <gtest/gtest.h>

#include "tests/support/fake_zone.hpp"
#include "time/civil_time.hpp"

namespace {

// Clocks 02:00 -> 03:00 at UTC-5, 02:00 -> 01:00 back at UTC-4 (2021 in New York).
const FakeZone k_west("West", -5 * 3600,
                      {{secondsFromCivil(2021, 3, 14, 7, 0, 0), -4 * 3600},
                       {secondsFromCivil(2021, 11, 7, 6, 0, 0), -5 * 3600}});

} // namespace

TEST(Rfc3339, ReadsTimesWithOffsetsFractionsOrTheLocalZone) {
    struct Case {
        const char* text;
        const char* utc; // the instant, written in UTC
        std::int32_t nanos;
    };
    // In the gap, 02:30 is taken at the earlier offset, UTC-5, giving 07:30 UTC, which reads 03:30
    // there; in the overlap, 01:30 is taken at UTC-4, before the change at 06:00 UTC.
    const Case cases[] = {
        {"2021-05-11T00:00:00+08:00", "2021-05-10T16:00:00+00:00", 0},
        {"2021-05-11T00:00:00Z", "2021-05-11T00:00:00+00:00", 0},
        {"2021-05-11t00:00:00.5z", "2021-05-11T00:00:00+00:00", 500'000'000},
        {"2021-05-11 00:00:00.123456789123-01:30", "2021-05-11T01:30:00+00:00", 123'456'789},
        {"2021-07-01T12:00:00", "2021-07-01T16:00:00+00:00", 0},
        {"2021-03-14T02:30:00", "2021-03-14T07:30:00+00:00", 0}, // in the gap: moved past it
        {"2021-11-07T01:30:00", "2021-11-07T05:30:00+00:00", 0}, // overlap: first occurrence
        {"2024-02-29T00:00:00Z", "2024-02-29T00:00:00+00:00", 0},
    };
    for (const Case& c : cases) {
        const Expected<Instant> instant = parseRfc3339(c.text, k_west);
        ASSERT_TRUE(instant) << c.text << ": " << instant.error().message();
        EXPECT_EQ(formatRfc3339(*instant, *utcZone()), c.utc) << c.text;
        // The written text has no fraction, so the nanoseconds need a check of their own.
        EXPECT_EQ(instant->nanos, c.nanos) << c.text;
    }
}

TEST(Rfc3339, RejectsMalformedTimes) {
    for (const char* text :
         {"", "2021-05-11", "2021-05-11T00:00", "2021-02-29T00:00:00Z", "2021-13-01T00:00:00Z",
          "2021-05-11T24:00:00Z", "2021-05-11T00:00:00.Z", "2021-05-11T00:00:00+0800",
          "2021-05-11T00:00:00Zx", "now"}) {
        EXPECT_FALSE(parseRfc3339(text, *utcZone())) << text;
    }
}

TEST(Rfc3339, WritesTheReadingWithANumericOffset) {
    struct Case {
        std::int64_t seconds;
        std::int32_t offset;
        const char* text;
    };
    // An offset that is not whole minutes gets a seconds part: 00:00:00 less 4:56:02 is 19:03:58
    // on the day before.
    const Case cases[] = {
        {secondsFromCivil(2021, 5, 10, 16, 0, 0), 8 * 3600, "2021-05-11T00:00:00+08:00"},
        {secondsFromCivil(2021, 5, 10, 16, 0, 0), 0, "2021-05-10T16:00:00+00:00"},
        {secondsFromCivil(2021, 5, 10, 16, 0, 0), -(9 * 3600 + 30 * 60),
         "2021-05-10T06:30:00-09:30"},
        {secondsFromCivil(1900, 1, 1, 0, 0, 0), -(4 * 3600 + 56 * 60 + 2),
         "1899-12-31T19:03:58-04:56:02"},
    };
    for (const Case& c : cases) {
        const FakeZone zone("Fixed", c.offset);
        // The fraction is dropped, not rounded: 999'999'999 nanoseconds leave the second as it is.
        EXPECT_EQ(formatRfc3339(Instant{c.seconds, 999'999'999}, zone), c.text);
    }
}
