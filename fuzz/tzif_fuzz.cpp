// Zone data from arbitrary bytes: TZif content (or, for text that is not TZif, a POSIX TZ rule)
// must be read without crash or hang, and a zone built from it must answer periods that contain
// their instant and meet their neighbours.
#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_checks.hpp"
#include "time/tzif_reader.hpp"
#include "time/zone.hpp"

namespace {

constexpr std::int64_t k_lowest = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t k_highest = std::numeric_limits<std::int64_t>::max();
// About the year 14600 either way.
constexpr std::int64_t k_reach = 400'000'000'000;

void checkPeriod(const Zone& zone, std::int64_t t) {
    const OffsetPeriod period = zone.periodAt(t);
    FUZZ_REQUIRE(period.start <= t && (t < period.end || period.end == k_highest));
    FUZZ_REQUIRE(period.offset > -26 * 3600 && period.offset < 26 * 3600);
    // Neighbours are compared within the years schedules reach; rules stop being evaluated some
    // hundred million years out, where the periods need not meet.
    if (period.end > -k_reach && period.end < k_reach) {
        FUZZ_REQUIRE(zone.periodAt(period.end).start == period.end);
    }
    if (period.start > -k_reach && period.start < k_reach) {
        FUZZ_REQUIRE(zone.periodAt(period.start - 1).end == period.start);
        FUZZ_REQUIRE(zone.periodAt(period.start).offset == period.offset);
    }
    // Readings of the years schedules reach.
    if (t > -k_reach && t < k_reach) {
        const CivilTime c = civilInZone(zone, t);
        FUZZ_REQUIRE(c.month >= 1 && c.month <= 12 && c.day >= 1 && c.day <= 31);
    }
}

void checkZone(const Zone& zone, const std::vector<std::int64_t>& transitions) {
    for (const std::int64_t t :
         {k_lowest, std::int64_t{-62135596800}, std::int64_t{-2208988801}, std::int64_t{0},
          std::int64_t{1'700'000'000}, std::int64_t{4102444800}, std::int64_t{253402300799},
          k_highest - 1}) {
        checkPeriod(zone, t);
    }
    for (std::size_t i = 0; i < transitions.size() && i < 64; ++i) {
        checkPeriod(zone, transitions[i]);
        if (transitions[i] != k_lowest) {
            checkPeriod(zone, transitions[i] - 1);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string_view content(reinterpret_cast<const char*>(bytes), size);
    if (!content.starts_with("TZif")) {
        auto zone = zoneFromPosixRule("Fuzz", content);
        if (zone) {
            checkZone(*zone.value(), {});
        }
        return 0;
    }
    auto data = parseTzif(content);
    if (!data) {
        FUZZ_REQUIRE(data.error().message().starts_with("malformed time zone data: "));
        return 0;
    }
    FUZZ_REQUIRE(data->transitions.size() == data->offsets.size());
    for (std::size_t i = 1; i < data->transitions.size(); ++i) {
        FUZZ_REQUIRE(data->transitions[i - 1] < data->transitions[i]);
    }
    auto zone = zoneFromTzif("Fuzz", content);
    if (zone) {
        checkZone(*zone.value(), data->transitions);
    }
    return 0;
}
