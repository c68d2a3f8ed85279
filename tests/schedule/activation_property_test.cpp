// Compares the activation search with a second-by-second scan of wall-clock readings, for random
// schedules around daylight-saving changes, and with the search that kept nothing between calls.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "schedule/field_schedule.hpp"
#include "tests/schedule/activation_zones.hpp"
#include "tests/support/reference_field_schedule.hpp"
#include "time/civil_time.hpp"
#include "time/rfc3339.hpp"

namespace {

constexpr std::uint64_t k_star = FieldSchedule::k_starMark;

// Decides a single wall-clock reading directly, without any search: value v of a field is bit v of
// its set.
bool matches(const FieldSchedule::Sets& sets, const CivilTime& c) {
    const auto has = [](std::uint64_t set, int value) { return ((set >> value) & 1) != 0; };
    const bool day = has(sets[FieldSchedule::DayOfMonth], c.day);
    const bool weekday = has(sets[FieldSchedule::DayOfWeek], c.weekday);
    // Without a star in either day field one match is enough: day 13 and weekday 5 fire on every
    // 13th and on every weekday 5. With a star both must match, and where the starred field holds
    // every value, the other one decides.
    const bool starred =
        ((sets[FieldSchedule::DayOfMonth] | sets[FieldSchedule::DayOfWeek]) & k_star) != 0;
    return has(sets[FieldSchedule::Month], c.month) &&
           (starred ? day && weekday : day || weekday) && has(sets[FieldSchedule::Hour], c.hour) &&
           has(sets[FieldSchedule::Minute], c.minute) && has(sets[FieldSchedule::Second], c.second);
}

// The first whole second after t, up to `last` inclusive, whose reading matches; -1 for none.
std::int64_t scan(const FieldSchedule::Sets& sets, const Zone& zone, Instant t, std::int64_t last) {
    OffsetPeriod period = zone.periodAt(t.seconds + 1);
    // Starting at t.seconds + 1 keeps the answer strictly after t whatever its fraction: from
    // 100.0 s and from 100.9 s the first candidate is 101.
    for (std::int64_t second = t.seconds + 1; second <= last; ++second) {
        // The offset holds up to period.end, which is exclusive, so the zone is asked again only
        // there. Keeping the old offset past it would read the wall clock wrong by the size of the
        // change.
        if (second >= period.end) {
            period = zone.periodAt(second);
        }
        if (matches(sets, civilFromSeconds(second + period.offset))) {
            return second;
        }
    }
    return -1;
}

// Draws random field sets from one generator, so each draw shifts the ones after it: adding or
// reordering a pick changes the later schedules of a seed.
class RandomSets {
  public:
    explicit RandomSets(std::uint32_t seed) : m_random(seed) {}

    // A schedule likely to fire within a day or two of a change at local hour `hour`.
    FieldSchedule::Sets near(int hour, int month, int day, int weekday) {
        FieldSchedule::Sets sets{};
        sets[FieldSchedule::Second] = pick({{0, 0}, {0, 59}}, 0.6, 0.2, 0, 59);
        sets[FieldSchedule::Minute] = pick({{0, 0}, {30, 30}, {0, 59}}, 0.5, 0.15, 0, 59);
        std::uint64_t hours = pick({{hour, hour}, {0, 0}, {0, 23}}, 0.4, 0.25, 0, 23);
        if (chance(0.5)) {
            // Adds the hours next to the change, where readings are skipped or repeated. The
            // modulo wraps at midnight: for hour 0, -1 becomes 23, and for hour 23, 24 becomes 0.
            for (int h = hour - 1; h <= hour + 1; ++h) {
                hours |= chance(0.6) ? std::uint64_t{1} << ((h + 24) % 24) : 0;
            }
        }
        sets[FieldSchedule::Hour] = hours;
        // For day 31 the second range ends at 32, which pick() cuts back to 31.
        sets[FieldSchedule::DayOfMonth] = pick({{day, day}, {day, day + 1}}, 0.6, 0.2, 1, 31);
        sets[FieldSchedule::Month] = pick({{month, month}}, 0.8, 0.3, 1, 12);
        sets[FieldSchedule::DayOfWeek] = pick({{weekday, weekday}, {1, 5}}, 0.6, 0.3, 0, 6);
        return sets;
    }

  private:
    struct Range {
        int first;
        int last;
    };

    bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(m_random) < p; }

    // With probability starShare "*"; otherwise one of the ranges or a random subset.
    std::uint64_t pick(std::initializer_list<Range> ranges, double starShare, double density,
                       int minimum, int maximum) {
        std::uint64_t set = 0;
        if (chance(starShare)) {
            for (int v = minimum; v <= maximum; ++v) {
                set |= std::uint64_t{1} << v;
            }
            // About one full set in ten goes without the mark. In a day field that can switch
            // matches() to its either-day rule although the values are the same.
            return set | (chance(0.9) ? k_star : 0);
        }
        if (chance(0.5)) {
            const auto index =
                std::uniform_int_distribution<std::size_t>(0, ranges.size() - 1)(m_random);
            const Range range = ranges.begin()[index];
            for (int v = std::max(range.first, minimum); v <= std::min(range.last, maximum); ++v) {
                set |= std::uint64_t{1} << v;
            }
            return set;
        }
        for (int v = minimum; v <= maximum; ++v) {
            set |= chance(density) ? std::uint64_t{1} << v : 0;
        }
        return set;
    }

    std::mt19937 m_random;
};

std::string describe(const FieldSchedule::Sets& sets) {
    std::string text;
    for (const std::uint64_t set : sets) {
        text += std::to_string(set) + " ";
    }
    return text;
}

// Holds the search against scan() for random schedules that start shortly before each offset
// change.
void compareWithScan(const std::vector<ActivationZone>& zones, std::uint32_t seed, int rounds) {
    constexpr std::int64_t k_window = 2 * 86400;
    RandomSets random(seed);
    std::mt19937 offsets(seed);
    int compared = 0;
    for (const ActivationZone& entry : zones) {
        ASSERT_NE(entry.zone, nullptr) << entry.label << " cannot be loaded";
        const Zone& zone = *entry.zone;
        const std::vector<std::int64_t> changes = zoneChanges(zone, entry.from, entry.until);
        // A zone without changes would otherwise skip the inner loop and pass unnoticed.
        EXPECT_FALSE(changes.empty()) << entry.label;
        for (const std::int64_t change : changes) {
            const CivilTime local = civilInZone(zone, change);
            for (int round = 0; round < rounds; ++round) {
                const FieldSchedule schedule(
                    random.near(local.hour, local.month, local.day, local.weekday), nullptr);
                // At most 129600 s, 36 hours, before the change: the window of 48 hours then still
                // covers 12 hours after it.
                const std::int64_t lead =
                    std::uniform_int_distribution<std::int64_t>(0, 129600)(offsets);
                const Instant t{change - lead, std::uniform_int_distribution<std::int32_t>(
                                                   0, 999'999'999)(offsets)};
                const std::int64_t expected = scan(schedule.sets(), zone, t, t.seconds + k_window);
                const Instant actual = schedule.next(t, zone);
                const std::string context = entry.label + " from " + formatRfc3339(t, zone) +
                                            " sets " + describe(schedule.sets());
                if (expected >= 0) {
                    // scan() sees only whole seconds, so the answer must have no fraction even
                    // where t has one.
                    EXPECT_EQ(actual, (Instant{expected, 0}))
                        << context << " got " << formatRfc3339(actual, zone);
                    ++compared;
                } else {
                    // Nothing fires in the window, so the search may only report none or a time
                    // past it.
                    EXPECT_TRUE(isNone(actual) || actual.seconds > t.seconds + k_window) << context;
                }
            }
        }
    }
    // Shows that enough schedules fired in the window; otherwise the test could pass on empty
    // results alone.
    EXPECT_GT(compared, 100);
}

} // namespace

TEST(ActivationProperty, MatchesASecondBySecondScanAroundFakeZoneChanges) {
    compareWithScan(activationZones(), 20210314, 16);
}

TEST(ActivationProperty, MatchesASecondBySecondScanAroundDatabaseZoneChanges) {
    compareWithScan(databaseZones(), 20111230, 8);
}

TEST(ActivationProperty, MatchesADayByDayScanOfTheDayRules) {
    // Midnight schedules in UTC with random month and day sets: the reference walks the days up to
    // the end of the fifth year after the start year.
    std::mt19937 random(31);
    const auto randomSet = [&](int minimum, int maximum, double density) {
        std::uint64_t set = 0;
        for (int v = minimum; v <= maximum; ++v) {
            set |= std::uniform_real_distribution<double>(0, 1)(random) < density
                       ? std::uint64_t{1} << v
                       : 0;
        }
        return set;
    };
    const auto fieldSet = [&](int minimum, int maximum) {
        switch (std::uniform_int_distribution<int>(0, 3)(random)) {
        case 0: // "*"
            return randomSet(minimum, maximum, 2.0) | k_star;
        case 1: // "*/2": every value but no star mark
            return randomSet(minimum, maximum, 2.0);
        case 2:
            return randomSet(minimum, maximum, 0.08);
        default:
            return randomSet(minimum, maximum, 0.3);
        }
    };
    const Zone& utc = *utcZone();
    for (int round = 0; round < 400; ++round) {
        // Bit 0 in second, minute and hour means 00:00:00, so the reference needs to look at
        // midnights only. The zeros are replaced below.
        FieldSchedule::Sets sets{1, 1, 1, 0, 0, 0};
        sets[FieldSchedule::DayOfMonth] = fieldSet(1, 31);
        // Sparse sets can be empty; this bit guarantees a month, running from 1 in round 0 to 12
        // in round 11 and then over again.
        sets[FieldSchedule::Month] = fieldSet(1, 12) | std::uint64_t{1} << (1 + round % 12);
        sets[FieldSchedule::DayOfWeek] = fieldSet(0, 6);
        const FieldSchedule schedule(sets, nullptr);
        const std::int64_t year = std::uniform_int_distribution<int>(1995, 2100)(random);
        const Instant t{secondsFromCivil(year, 1, 1, 0, 0, 0) +
                            std::uniform_int_distribution<std::int64_t>(0, 365 * 86400)(random),
                        0};
        // The limit is exclusive: for a start in June 2096 it is 2102-01-01. A schedule for 29
        // February alone then has no answer, as 2100 is not a leap year and 2104 lies past the
        // limit.
        const std::int64_t limit =
            secondsFromCivil(civilFromSeconds(t.seconds + 1).year + 6, 1, 1, 0, 0, 0);
        std::int64_t expected = -1;
        // Rounds up to the first midnight strictly after t: t = 86399 gives 86400, and t = 86400
        // gives 172800.
        for (std::int64_t day = (t.seconds + 1 + 86399) / 86400 * 86400; day < limit;
             day += 86400) {
            if (matches(sets, civilFromSeconds(day))) {
                expected = day;
                break;
            }
        }
        const Instant actual = schedule.next(t, utc);
        EXPECT_EQ(actual, (expected < 0 ? k_noActivation : Instant{expected, 0}))
            << "from " << formatRfc3339(t, utc) << " sets " << describe(sets) << " got "
            << formatRfc3339(actual, utc);
    }
}

TEST(ActivationProperty, AgreesWithTheSearchThatKeptNothingBetweenCalls) {
    // The search keeps the last answer's day and offset period between calls. Chains of calls,
    // jumps back and forth, and one schedule read in one zone after another must give exactly
    // what a search that starts afresh each time gives.
    std::vector<ActivationZone> zones = activationZones();
    for (ActivationZone& zone : databaseZones()) {
        zones.push_back(std::move(zone));
    }
    // The zeros mark a zone without a range of changes; its start times are drawn from whole years
    // below.
    zones.push_back({"UTC", utcZone(), 0, 0});
    std::mt19937_64 random(1717);
    const auto chance = [&](int percent) { return static_cast<int>(random() % 100) < percent; };
    const auto randomSet = [&](int minimum, int maximum) {
        std::uint64_t set = 0;
        // Gives a full set in 40 percent of the draws, and a density of 10 or of 40 percent in 30
        // percent each.
        const int percent = chance(40) ? 100 : chance(50) ? 10 : 40;
        for (int v = minimum; v <= maximum; ++v) {
            set |= chance(percent) ? std::uint64_t{1} << v : 0;
        }
        // An empty set would match nothing and leave little to compare.
        if (set == 0) {
            set = std::uint64_t{1}
                  << (minimum + static_cast<int>(random() % (maximum - minimum + 1)));
        }
        return set | (percent == 100 && chance(80) ? k_star : 0);
    };
    for (int round = 0; round < 4000; ++round) {
        FieldSchedule::Sets sets{};
        sets[FieldSchedule::Second] = chance(50) ? 1 : randomSet(0, 59);
        sets[FieldSchedule::Minute] = randomSet(0, 59);
        sets[FieldSchedule::Hour] = randomSet(0, 23);
        sets[FieldSchedule::DayOfMonth] = randomSet(1, 31);
        sets[FieldSchedule::Month] = randomSet(1, 12);
        sets[FieldSchedule::DayOfWeek] = randomSet(0, 6);
        const ActivationZone& own = zones[random() % zones.size()];
        const std::shared_ptr<const Zone> prefix = chance(30) ? own.zone : nullptr;
        // One object serves all three legs, so what it kept from one zone is still there when the
        // next zone is asked.
        const FieldSchedule schedule(sets, prefix);
        const reference::FieldScheduleBefore before(sets, prefix);
        for (int leg = 0; leg < 3; ++leg) {
            const ActivationZone& local = zones[random() % zones.size()];
            const std::int64_t around =
                local.from != 0
                    ? local.from + static_cast<std::int64_t>(random() % 200) * 3600
                    : secondsFromCivil(1990 + static_cast<int>(random() % 100), 1, 1, 0, 0, 0) +
                          static_cast<std::int64_t>(random() % (366 * 86400));
            Instant t{around, static_cast<std::int32_t>(random() % 1'000'000'000)};
            for (int step = 0; step < 12; ++step) {
                const Instant expected = before.next(t, *local.zone);
                const Instant actual = schedule.next(t, *local.zone);
                ASSERT_EQ(actual, expected)
                    << local.label << " from " << formatRfc3339(t, *local.zone) << " sets "
                    << describe(sets) << (prefix ? " prefix " + own.label : "") << " step " << step;
                if (isNone(expected)) {
                    break;
                }
                // Mostly on from the answer, as the Scheduler goes; now and then just before it, a
                // little later, or back.
                switch (random() % 9) {
                case 7: {
                    // Back across the change of offset before the answer, within its day.
                    const std::int64_t change = local.zone->periodAt(expected.seconds).start;
                    // If the answer's offset period began less than a day earlier, the next
                    // question goes 1 to 5400 s before that change. The day may then be the same
                    // while the offset differs, which a search reusing both would get wrong.
                    if (change > expected.seconds - 86400) {
                        t = Instant{change - 1 - static_cast<std::int64_t>(random() % 5400), 0};
                    } else {
                        t = expected;
                    }
                    break;
                }
                case 0:
                    // From one second before, the same answer has to come again.
                    t = Instant{expected.seconds - 1 - static_cast<std::int64_t>(random() % 3), 0};
                    break;
                case 1:
                    t = Instant{expected.seconds + static_cast<std::int64_t>(random() % 7200), 0};
                    break;
                case 2:
                    // Goes back from the last question, not from its answer, by just under 25
                    // hours at most.
                    t = Instant{t.seconds - static_cast<std::int64_t>(random() % 90000), 0};
                    break;
                default:
                    t = expected;
                    break;
                }
            }
        }
    }
}

TEST(ActivationProperty, CallersOnSeveralThreadsShareTheZones) {
    // A schedule is one thread's, but the zones are shared; each caller must still get the answer
    // of a search that keeps nothing.
    auto newYork = loadZone("America/New_York");
    ASSERT_TRUE(newYork.ok());
    const std::shared_ptr<const Zone> zones[] = {utcZone(), *newYork};
    // Second 0 of minutes 0 to 3 in every hour of every day: four answers an hour, so 3000 steps
    // cover 750 hours.
    FieldSchedule::Sets sets{
        1, 0b1111, 0xFFFFFF | k_star, 0xFFFFFFFE | k_star, 0x1FFE | k_star, 0x7F | k_star};
    const reference::FieldScheduleBefore before(sets, nullptr);
    // The threads only count; the one check follows after they have joined.
    std::atomic<int> mismatches{0};
    std::vector<std::thread> callers;
    for (int caller = 0; caller < 4; ++caller) {
        // The caller number is copied because the loop goes on changing it while threads run; the
        // rest outlives them through the join below.
        callers.emplace_back([&, caller] {
            const FieldSchedule schedule(sets, nullptr);
            const Zone& zone = *zones[caller % 2];
            Instant t{secondsFromCivil(2021, 3, 13 + caller, 23, 0, 0), 0};
            for (int step = 0; step < 3000; ++step) {
                const Instant expected = before.next(t, zone);
                if (schedule.next(t, zone) != expected) {
                    ++mismatches;
                }
                // Going on from the expected answer keeps one mismatch from spoiling the later
                // steps.
                t = expected;
            }
        });
    }
    for (std::thread& caller : callers) {
        caller.join();
    }
    EXPECT_EQ(mismatches.load(), 0);
}
