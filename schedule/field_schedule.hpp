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
    // year of t + 1 s; k_noActivation when there is none. Not for two threads at once: each call
    // may rewrite the memo of the last answer.
    Instant next(Instant t, const Zone& local) const override;

    // The same search from the end of next's years on, up to the end of the 399th year after the
    // year of t + 1 s. A schedule with an empty set answers none at once.
    Instant nextBeyondHorizon(Instant t, const Zone& local) const override;

    struct Reading; // a calendar reading, private to the search

  private:
    // The day and the offset period of the last answer, so that a call from there (the usual
    // next call) skips the zone lookup and the calendar.
    struct Memo {
        std::uint64_t zoneSerial;
        std::int32_t offset;
        std::int64_t periodStart;
        std::int64_t periodEnd;
        std::int64_t dayStart;
        std::uint64_t date; // year, month, day, weekdays and month length, see the .cpp
    };

    // next from candidate = t + 1 s on, when the memo (if any) does not hold the answer, up to the
    // end of the year yearsAfter after the year of candidate's reading.
    Instant nextBeyondMemo(std::int64_t candidate, const Zone& zone, const Memo* memo,
                           std::int64_t yearsAfter) const;

    // Searches readings from c on, before `until` (exclusive, a reading) and before the year
    // yearLimit, for the first match. True with c at the match; false with c at a reading at or
    // after until or in yearLimit such that none from where c began up to it matches.
    bool search(Reading& c, std::int64_t until, std::int64_t yearLimit) const;

    // Moves c to the 1st of the first month from (year, month) on whose masks allow a day;
    // January of yearLimit when none comes before. month may be 13.
    void toMonthThatMayMatch(Reading& c, std::int64_t year, int month,
                             std::int64_t yearLimit) const;

    // The earliest second of the day at or after secondOfDay that the hour, minute and second
    // sets allow; -1 when the rest of the day has none.
    int firstTimeOfDay(int secondOfDay) const;

    // The days of a month of length days starting on firstWeekday that pass the day rules.
    std::uint64_t daysOfMonth(int firstWeekday, int length) const;

    // A field's set without the star mark and values no reading can have.
    std::uint64_t searchSet(Field field) const;

    Sets m_sets;
    std::shared_ptr<const Zone> m_zone;
    // The days 1..37 of a month starting on a Sunday whose weekday is allowed; a month that
    // starts w days later has them shifted down by w.
    std::uint64_t m_weekdayDays = 0;
    // "*" in a day field: both day fields must match rather than either.
    bool m_bothDays = false;
    // The allowed months with a day the day rules may allow, in a common and in a leap year.
    std::array<std::uint64_t, 2> m_monthsWithDays{};
    // A field with no value at all (other than the day fields) can never match.
    bool m_neverMatches = false;
    bool m_repeatsWithinDay;
    mutable std::optional<Memo> m_memo; // none before the first answer
};
