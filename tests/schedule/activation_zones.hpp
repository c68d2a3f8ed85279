// Zones with daylight-saving changes of every kind, for tests of the activation search.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/fake_zone.hpp"
#include "time/civil_time.hpp"
#include "time/zone.hpp"

struct ActivationZone {
    std::string label;
    std::shared_ptr<const Zone> zone;
    std::int64_t from; // changes in [from, until) are of interest, UTC seconds
    std::int64_t until;
};

namespace activation_detail {

inline std::int64_t utc(int year, int month, int day, int hour, int minute = 0) {
    return secondsFromCivil(year, month, day, hour, minute, 0);
}

inline ActivationZone fake(std::string label, std::int32_t initial,
                           std::vector<FakeZone::Change> changes) {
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
        fake("fake west 02:00", -5 * h,
             {{utc(2021, 3, 14, 7), -4 * h}, {utc(2021, 11, 7, 6), -5 * h}}),
        fake("fake east 02:00", 1 * h,
             {{utc(2021, 3, 28, 1), 2 * h}, {utc(2021, 10, 31, 1), 1 * h}}),
        fake("fake west midnight", -5 * h,
             {{utc(2021, 3, 14, 5), -4 * h}, {utc(2021, 11, 7, 4), -5 * h}}),
        fake("fake east midnight", 2 * h,
             {{utc(2021, 3, 25, 22), 3 * h}, {utc(2021, 10, 28, 21), 2 * h}}),
        fake("fake half hour", 10 * h + 1800,
             {{utc(2021, 10, 2, 15, 30), 11 * h}, {utc(2022, 4, 2, 15), 10 * h + 1800}}),
        fake("fake skipped day", -10 * h, {{utc(2011, 12, 30, 10), 14 * h}}),
        fake("fake repeated day", 14 * h, {{utc(2011, 12, 30, 10), -10 * h}}),
    };
}

// Zones of the IANA database around changes of every kind: 02:00 changes (New York, Berlin),
// midnight changes west (Havana, Santiago, Sao Paulo) and east (Beirut, Cairo), half an hour
// (Lord Howe), a skipped day (Apia, Kiritimati), a change at 00:01 (St Johns), two hours (Troll),
// lasting changes of standard time (Moscow). A zone that cannot be loaded has a null zone.
inline std::vector<ActivationZone> databaseZones() {
    using activation_detail::utc;
    struct Entry {
        const char* name;
        int firstYear;
        int lastYear;
    };
    const Entry entries[] = {
        {"America/New_York", 2021, 2021},  {"Europe/Berlin", 2021, 2021},
        {"America/Havana", 2012, 2013},    {"America/Santiago", 2021, 2022},
        {"America/Sao_Paulo", 2018, 2018}, {"Asia/Beirut", 2021, 2021},
        {"Africa/Cairo", 2023, 2023},      {"Australia/Lord_Howe", 2012, 2013},
        {"Pacific/Apia", 2011, 2011},      {"Pacific/Kiritimati", 1994, 1994},
        {"America/St_Johns", 1996, 1996},  {"Antarctica/Troll", 2021, 2021},
        {"Europe/Moscow", 2011, 2014},
    };
    std::vector<ActivationZone> zones;
    for (const Entry& entry : entries) {
        Expected<std::shared_ptr<const Zone>> zone = loadZone(entry.name);
        zones.push_back({entry.name, zone ? *zone : nullptr, utc(entry.firstYear, 1, 1, 0),
                         utc(entry.lastYear + 1, 1, 1, 0)});
    }
    return zones;
}

// The instants at which the zone's offset changes within [from, until).
inline std::vector<std::int64_t> zoneChanges(const Zone& zone, std::int64_t from,
                                             std::int64_t until) {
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
