/*
 * Checks the reading and writing of durations, held as signed 64-bit counts of nanoseconds,
 * against tables of text and count. One table holds accepted text, one holds rejected text with
 * the exact message, and one runs both ways: each count is written as text, which must then read
 * back as the same count.
 */
#include "schedule/duration_reader.hpp"

#include <gtest/gtest.h>

#include <string>

TEST(DurationReader, ReadsNanoseconds) {
    struct Case {
        const char* text;
        std::int64_t nanos;
    };
    // The last three rows sit on the ends of the 64-bit range: 2562047h47m is 9223372020 s, and
    // 16.854775807 s more gives exactly 2^63 - 1 ns. The negative end reaches one nanosecond
    // further, so its magnitude does not fit a positive int64.
    const Case cases[] = {
        {"0", 0},
        {"-0", 0},
        {"+0", 0},
        {"0s", 0},
        {"90s", 90'000'000'000},
        {"1h30m", 5'400'000'000'000},
        {"1.5h", 5'400'000'000'000},
        {"1.s", 1'000'000'000},
        {".25s", 250'000'000},
        {"1.0000000019s", 1'000'000'001}, // cut, not rounded
        {"0.333333333333333333333333s", 333'333'333},
        {"1ns1us1ms", 1'001'001},
        {"-1.5s", -1'500'000'000},
        {"9223372036854775807ns", 9'223'372'036'854'775'807},
        {"-9223372036854775808ns", std::numeric_limits<std::int64_t>::min()},
        {"2562047h47m16.854775807s", 9'223'372'036'854'775'807},
    };
    for (const Case& c : cases) {
        const Expected<std::int64_t> nanos = readDuration(c.text);
        ASSERT_TRUE(nanos) << c.text << ": " << nanos.error().message();
        EXPECT_EQ(*nanos, c.nanos) << c.text;
    }
}

TEST(DurationReader, RejectsWithItsThreeMessages) {
    struct Case {
        const char* text;
        const char* message;
    };
    // A unit runs up to the next digit, so "5m-3s" fails on the unit "m-" and "5 m" on " m". The
    // message quotes the input without escaping it. 2562047h48m is 9223372080 s, just above the
    // limit of about 9223372036.85 s.
    const Case cases[] = {
        {"", "time: invalid duration \"\""},
        {"-", "time: invalid duration \"-\""},
        {"s", "time: invalid duration \"s\""},
        {".s", "time: invalid duration \".s\""},
        {" 5m", "time: invalid duration \" 5m\""},
        {"5m-3s", "time: unknown unit \"m-\" in duration \"5m-3s\""},
        {"30", "time: missing unit in duration \"30\""},
        {"1h30", "time: missing unit in duration \"1h30\""},
        {"5x", "time: unknown unit \"x\" in duration \"5x\""},
        {"5 m", "time: unknown unit \" m\" in duration \"5 m\""},
        {"5M", "time: unknown unit \"M\" in duration \"5M\""},
        {"9223372036854775808ns", "time: invalid duration \"9223372036854775808ns\""},
        {"99999999999999999999ns", "time: invalid duration \"99999999999999999999ns\""},
        {"2562048h", "time: invalid duration \"2562048h\""},
        {"2562047h48m", "time: invalid duration \"2562047h48m\""},
        {"\"1s", "time: invalid duration \"\"1s\""},
    };
    for (const Case& c : cases) {
        const Expected<std::int64_t> nanos = readDuration(c.text);
        ASSERT_FALSE(nanos) << c.text;
        EXPECT_EQ(nanos.error().message(), c.message) << c.text;
    }
}

TEST(DurationReader, WritesTheUsualText) {
    struct Case {
        std::int64_t nanos;
        const char* text;
    };
    // Once a larger unit is written, the smaller ones down to seconds follow even at zero:
    // 3601000000001 gives 1h, 0m and 1.000000001s. Below a second a single unit with a fraction is
    // used.
    const Case cases[] = {
        {0, "0s"},
        {1, "1ns"},
        {1'500, "1.5\xC2\xB5s"},
        {2'000'000, "2ms"},
        {999'999'999, "999.999999ms"},
        {1'000'000'000, "1s"},
        {1'500'000'000, "1.5s"},
        {90'000'000'000, "1m30s"},
        {600'000'000'000, "10m0s"},
        {3'600'000'000'000, "1h0m0s"},
        {5'400'000'000'000, "1h30m0s"},
        {-3'600'000'000'000, "-1h0m0s"},
        {3'601'000'000'001, "1h0m1.000000001s"},
        {std::numeric_limits<std::int64_t>::max(), "2562047h47m16.854775807s"},
        {std::numeric_limits<std::int64_t>::min(), "-2562047h47m16.854775808s"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(durationText(c.nanos), c.text) << c.nanos;
        // What is written reads back as the same duration.
        const Expected<std::int64_t> back = readDuration(durationText(c.nanos));
        ASSERT_TRUE(back) << c.text;
        EXPECT_EQ(*back, c.nanos) << c.text;
    }
}
