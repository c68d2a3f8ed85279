// Activation search from arbitrary expressions, instants and zones: next must answer a whole
// second strictly later than its argument, or none; a field schedule's answer must read as a
// match in its zone, be the earliest one after the argument, and be found again from just
// before it. Hangs are caught by the fuzzer's time limit.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_checks.hpp"
#include "schedule/expression_parser.hpp"
#include "schedule/field_schedule.hpp"
#include "schedule/interval_schedule.hpp"
#include "time/zone.hpp"

namespace {

// Each name serves twice, as a zone loaded by zones() and as the text of a TZ= prefix, so an index
// drawn from zones().size() fits this array too.
constexpr std::array<const char*, 4> k_zoneNames = {"UTC", "America/New_York",
                                                    "Australia/Lord_Howe", "Pacific/Apia"};

// The first call loads the zones and the static keeps them for the whole process, so references
// handed out stay valid from one input to the next.
const std::vector<std::shared_ptr<const Zone>>& zones() {
    static const auto loaded = [] {
        std::vector<std::shared_ptr<const Zone>> result;
        for (const char* name : k_zoneNames) {
            auto zone = loadZone(name);
            // Skipping a zone that fails to load would put the list out of step with k_zoneNames,
            // so a failure counts as a failed check.
            FUZZ_REQUIRE(zone.ok());
            result.push_back(zone.value());
        }
        return result;
    }();
    return loaded;
}

// Bit n stands for the value n: 0b1010 holds 1 and 3. The value must lie in 0 to 63, as other
// shifts are undefined.
constexpr bool contains(std::uint64_t set, int value) {
    return (set >> value) & 1;
}

bool readingMatches(const FieldSchedule& schedule, const Zone& zone, std::int64_t seconds) {
    const auto& sets = schedule.sets();
    const CivilTime c = civilInZone(zone, seconds);
    const bool dayOfMonth = contains(sets[FieldSchedule::DayOfMonth], c.day);
    const bool dayOfWeek = contains(sets[FieldSchedule::DayOfWeek], c.weekday);
    // A star mark in either day field means both must match; without one, either is enough. For
    // the 13th and Friday, both unstarred, a Tuesday the 13th matches.
    const bool starred = ((sets[FieldSchedule::DayOfMonth] | sets[FieldSchedule::DayOfWeek]) &
                          FieldSchedule::k_starMark) != 0;
    const bool day = starred ? dayOfMonth && dayOfWeek : dayOfMonth || dayOfWeek;
    return day && contains(sets[FieldSchedule::Month], c.month) &&
           contains(sets[FieldSchedule::Hour], c.hour) &&
           contains(sets[FieldSchedule::Minute], c.minute) &&
           contains(sets[FieldSchedule::Second], c.second);
}

// Longest gap searched second by second for an earlier match.
constexpr std::int64_t k_bruteForceSeconds = 400;

void checkNext(const Schedule& schedule, const Zone& local, Instant t) {
    const Instant answer = schedule.next(t, local);
    if (isNone(answer)) {
        // An interval can always be added, so only a field schedule may run out of activations.
        FUZZ_REQUIRE(dynamic_cast<const IntervalSchedule*>(&schedule) == nullptr);
        return;
    }
    FUZZ_REQUIRE(answer > t);
    FUZZ_REQUIRE(answer.nanos == 0);
    if (const auto* interval = dynamic_cast<const IntervalSchedule*>(&schedule)) {
        // The fraction of t is dropped, not rounded: from 10.7 s with a delay of 5 the answer is
        // 15 s.
        FUZZ_REQUIRE(answer.seconds == t.seconds + interval->delaySeconds());
        return;
    }
    const auto& field = dynamic_cast<const FieldSchedule&>(schedule);
    // A zone named in the expression wins over the local one, and the answer has to be read in
    // that same zone.
    const Zone& zone = field.zone() ? *field.zone() : local;
    FUZZ_REQUIRE(readingMatches(field, zone, answer.seconds));
    if (answer.seconds - t.seconds <= k_bruteForceSeconds) {
        // The scan starts at t.seconds + 1 because t.seconds itself is never later than t. Wider
        // gaps skip only this scan.
        for (std::int64_t s = t.seconds + 1; s < answer.seconds; ++s) {
            FUZZ_REQUIRE(!readingMatches(field, zone, s));
        }
    }
    const Instant justBefore{answer.seconds - 1, 0};
    // With t at 100.5 s and an answer of 101 s, justBefore is 100 s, which precedes t, so the
    // second search is left out.
    if (justBefore >= t) {
        FUZZ_REQUIRE(schedule.next(justBefore, local) == answer);
    }
}

} // namespace

// The provider takes numbers and flags from the end of the input and the remaining bytes from its
// front, so the expression text opens the input. Reordering the draws changes what saved corpus
// inputs mean.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    FuzzedDataProvider data(bytes, size);
    const auto form =
        data.ConsumeBool() ? ExpressionParser::Form::SixField : ExpressionParser::Form::FiveField;
    const Zone& local = *zones()[data.ConsumeIntegralInRange<std::size_t>(0, zones().size() - 1)];
    std::string expression;
    if (data.ConsumeBool()) {
        expression = std::string("TZ=") +
                     k_zoneNames[data.ConsumeIntegralInRange<std::size_t>(0, zones().size() - 1)] +
                     " ";
    }
    // Instants from the year 1 to 9999, mostly near the present, where the zones change most.
    Instant t;
    if (data.ConsumeBool()) {
        t.seconds = data.ConsumeIntegralInRange<std::int64_t>(-62135596800, 253402300799);
    } else {
        t.seconds = data.ConsumeIntegralInRange<std::int64_t>(0, 4102444800);
    }
    t.nanos = data.ConsumeBool() ? 0 : data.ConsumeIntegralInRange<std::int32_t>(0, 999'999'999);
    // Drawn before the expression, which uses up whatever is left.
    const int steps = data.ConsumeIntegralInRange<int>(1, 4);
    expression += data.ConsumeRemainingBytesAsString();

    const ExpressionParser parser(form);
    auto parsed = parser.parse(expression);
    if (!parsed) {
        return 0;
    }
    const Schedule& schedule = *parsed.value();
    for (int step = 0; step < steps; ++step) {
        checkNext(schedule, local, t);
        const Instant answer = schedule.next(t, local);
        if (isNone(answer)) {
            break;
        }
        // Feeding the answer back makes every later step start on a match, where an answer equal
        // to t would show a search that is not strict.
        t = answer;
    }
    return 0;
}
