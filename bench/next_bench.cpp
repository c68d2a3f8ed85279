// Time per activation search, chained from 2021-01-01T00:00:00Z, beside the search as it was
// before it kept the last answer's day and offset period, and beside a plain bitset search in
// UTC (the floor); and time per parse.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include "bench/support/bitset_next.hpp"
#include "schedule/expression_parser.hpp"
#include "schedule/field_schedule.hpp"
#include "tests/support/reference_field_schedule.hpp"
#include "time/civil_time.hpp"

namespace {

using Form = ExpressionParser::Form;

struct BenchCase {
    const char* expression;
    Form form;
};

constexpr BenchCase k_cases[] = {
    {"*/5 * * * *", Form::FiveField},  {"0 30 9 * * 1-5", Form::SixField},
    {"0 0 29 2 *", Form::FiveField},   {"15 10 * * 1-5", Form::FiveField},
    {"0 0 1,15 * 5", Form::FiveField}, {"* * * * * *", Form::SixField},
    {"0 0 30 2 *", Form::FiveField},
};

const Zone& benchZone(bool newYork) {
    if (!newYork) {
        return *utcZone();
    }
    static const std::shared_ptr<const Zone> zone = [] {
        auto loaded = loadZone("America/New_York");
        if (!loaded) {
            std::abort();
        }
        return *loaded;
    }();
    return *zone;
}

// Calls next(t) with t the previous answer, as the Scheduler does.
template <typename Next> void chain(benchmark::State& state, Next next) {
    const Instant start{secondsFromCivil(2021, 1, 1, 0, 0, 0), 0};
    // Millions of chained calls would run centuries ahead; start again after ten years so that
    // the figures stay those of present-day dates.
    const std::int64_t restart = secondsFromCivil(2031, 1, 1, 0, 0, 0);
    Instant t = start;
    for (auto _ : state) {
        const Instant answer = next(t);
        benchmark::DoNotOptimize(answer);
        t = isNone(answer) || answer.seconds >= restart ? start : answer;
    }
}

const FieldSchedule* parsedSchedule(benchmark::State& state,
                                    std::unique_ptr<const Schedule>& owner) {
    const BenchCase& bench = k_cases[state.range(0)];
    auto parsed = ExpressionParser(bench.form).parse(bench.expression);
    if (!parsed) {
        state.SkipWithError(parsed.error().message().c_str());
        return nullptr;
    }
    owner = std::move(parsed).value();
    return dynamic_cast<const FieldSchedule*>(owner.get());
}

std::string label(benchmark::State& state, bool newYork) {
    return std::string(k_cases[state.range(0)].expression) + (newYork ? " New_York" : " UTC");
}

void chainedNext(benchmark::State& state) {
    std::unique_ptr<const Schedule> owner;
    const FieldSchedule* schedule = parsedSchedule(state, owner);
    if (schedule == nullptr) {
        return;
    }
    // Called as the Scheduler calls it, through the interface.
    const Schedule* called = schedule;
    benchmark::DoNotOptimize(called);
    const Zone& zone = benchZone(state.range(1) != 0);
    chain(state, [&](Instant t) { return called->next(t, zone); });
    state.SetLabel(label(state, state.range(1) != 0));
}

void chainedNextBefore(benchmark::State& state) {
    std::unique_ptr<const Schedule> owner;
    const FieldSchedule* schedule = parsedSchedule(state, owner);
    if (schedule == nullptr) {
        return;
    }
    const reference::FieldScheduleBefore before(schedule->sets(), nullptr);
    const Schedule* called = &before;
    benchmark::DoNotOptimize(called);
    const Zone& zone = benchZone(state.range(1) != 0);
    chain(state, [&](Instant t) { return called->next(t, zone); });
    state.SetLabel(label(state, state.range(1) != 0));
}

void bitsetFloor(benchmark::State& state) {
    std::unique_ptr<const Schedule> owner;
    const FieldSchedule* schedule = parsedSchedule(state, owner);
    if (schedule == nullptr) {
        return;
    }
    const BitsetNext floor(schedule->sets());
    chain(state, [&](Instant t) { return floor(t); });
    state.SetLabel(label(state, false));
}

void parse(benchmark::State& state) {
    const BenchCase& bench = k_cases[state.range(0)];
    const ExpressionParser parser(bench.form);
    for (auto _ : state) {
        auto parsed = parser.parse(bench.expression);
        benchmark::DoNotOptimize(parsed);
    }
    state.SetLabel(bench.expression);
}

} // namespace

BENCHMARK(bitsetFloor)->DenseRange(0, 6, 1);
BENCHMARK(chainedNextBefore)->ArgsProduct({benchmark::CreateDenseRange(0, 6, 1), {0, 1}});
BENCHMARK(chainedNext)->ArgsProduct({benchmark::CreateDenseRange(0, 6, 1), {0, 1}});
BENCHMARK(parse)->DenseRange(0, 6, 1);

BENCHMARK_MAIN();
