// A schedule of allowed values per time field (second to day of week), read in a time zone.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "schedule/schedule.hpp"

class FieldSchedule : public Schedule {
  public:
    // Bit v of a set stands for value v; bit 63 marks a field written as "*" or "?" (or with a
    // step of 1), which only changes how the two day fields combine.
    static constexpr std::uint64_t k_starMark = std::uint64_t{1} << 63;

    enum Field { Second, Minute, Hour, DayOfMonth, Month, DayOfWeek, k_fieldCount };
    using Sets = std::array<std::uint64_t, k_fieldCount>;

    // zone is the zone the fields are read in; nullptr stands for the local zone given to next.
    // repeatsWithinDay: the second, minute or hour field was written with "*" or a step.
    FieldSchedule(const Sets& sets, std::shared_ptr<const Zone> zone,
                  bool repeatsWithinDay = false);

    const Sets& sets() const { return m_sets; }

    ClockStepRule clockStepRule() const override {
        return m_repeatsWithinDay ? ClockStepRule::Repeating : ClockStepRule::Fixed;
    }

    // The zone of a zone prefix, or nullptr for the local zone.
    const std::shared_ptr<const Zone>& zone() const { return m_zone; }

    // The earliest whole second strictly after t whose reading in the schedule's zone (or in
    // `local`) matches every field, looking no further than the end of the fifth year after the
    // year of t + 1 s; k_noActivation when there is none.
    Instant next(Instant t, const Zone& local) const override;

    struct Reading; // a calendar reading, private to the search

  private:
    // The first matching wall-clock reading from `first` up to `until` (exclusive), in
    // seconds of a reading taken as UTC; nullopt when there is none.
    std::optional<std::int64_t> search(const Reading& first, std::int64_t until) const;

    // The earliest second of the day at or after hour:minute:second that the hour, minute and
    // second sets allow; nullopt when the rest of the day has none.
    std::optional<int> firstTimeOfDay(int hour, int minute, int second) const;

    Sets m_sets;
    Sets m_searchSets{}; // m_sets without the star mark and values no reading can have
    std::shared_ptr<const Zone> m_zone;
    // For each weekday of the 1st of a month: the days 1..31 that pass the day rule.
    std::array<std::uint64_t, 7> m_dayMasks{};
    // A field with no value at all (other than the day fields) can never match.
    bool m_neverMatches = false;
    bool m_repeatsWithinDay;
};
