// Zones with daylight-saving changes of every kind, for tests of the activation search.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/civil_time.hpp"
#include "schedule/zone.hpp"
#include "tests/schedule/fake_zone.hpp"

struct ActivationZone {
    std::string label;
    std::shared_ptr<const Zone> zone;
    std::int64_t from;  // changes in [from, until) are of interest, UTC seconds
    std::int64_t until;
};


namespace activation_detail {

inline std::int64_t utc(int year, int month, int day, int hour, int minute = 0) {
    return secondsFromCivil(year, month, day, hour, minute, 0);
}

inline ActivationZone fake(std::string label, std::int32_t initial, std::vector<FakeZone::Change> changes) {
    const std::int64_t from = changes.front().at - 86400;
    const std::int64_t until = changes.back().at + 86400;
    return {label, std::make_shared<FakeZone>(label, initial, std::move(changes)), from, until};
}

} // namespace activation_detail

// Fake zones with changes at 02:00, at midnight (west and east of UTC), of half an hour, and a
// skipped and a repeated day.
inline std::vector<ActivationZone> activationZones() {
    using activation_detail::fake;
    using activation_detail::utc;
    constexpr int h = 3600;
    return {
        fake("fake west 02:00", -5 * h, {{utc(2021, 3, 14, 7), -4 * h}, {utc(2021, 11, 7, 6), -5 * h}}),
        fake("fake east 02:00", 1 * h, {{utc(2021, 3, 28, 1), 2 * h}, {utc(2021, 10, 31, 1), 1 * h}}),
        fake("fake west midnight", -5 * h, {{utc(2021, 3, 14, 5), -4 * h}, {utc(2021, 11, 7, 4), -5 * h}}),
        fake("fake east midnight", 2 * h, {{utc(2021, 3, 25, 22), 3 * h}, {utc(2021, 10, 28, 21), 2 * h}}),
        fake("fake half hour", 10 * h + 1800,
             {{utc(2021, 10, 2, 15, 30), 11 * h}, {utc(2022, 4, 2, 15), 10 * h + 1800}}),
        fake("fake skipped day", -10 * h, {{utc(2011, 12, 30, 10), 14 * h}}),
        fake("fake repeated day", 14 * h, {{utc(2011, 12, 30, 10), -10 * h}}),
    };
}

// The instants at which the zone's offset changes within [from, until).
inline std::vector<std::int64_t> zoneChanges(const Zone& zone, std::int64_t from, std::int64_t until) {
    std::vector<std::int64_t> changes;
    std::int64_t at = from;
    while (changes.size() < 64) {
        const OffsetPeriod period = zone.periodAt(at);
        if (period.end >= until) {
            break;
        }
        changes.push_back(period.end);
        at = period.end;
    }
    return changes;
}
