// Time per activation search, chained from 2021-01-01T00:00:00Z, and per parse.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include "schedule/expression_parser.hpp"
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

void chainedNext(benchmark::State& state) {
    const BenchCase& bench = k_cases[state.range(0)];
    const Zone& zone = benchZone(state.range(1) != 0);
    const auto parsed = ExpressionParser(bench.form).parse(bench.expression);
    if (!parsed) {
        state.SkipWithError(parsed.error().message().c_str());
        return;
    }
    const Schedule& schedule = **parsed;
    const Instant start{secondsFromCivil(2021, 1, 1, 0, 0, 0), 0};
    // Millions of chained calls would run centuries ahead; start again after ten years so that
    // the figures stay those of present-day dates.
    const std::int64_t restart = secondsFromCivil(2031, 1, 1, 0, 0, 0);
    Instant t = start;
    for (auto _ : state) {
        const Instant next = schedule.next(t, zone);
        benchmark::DoNotOptimize(next);
        t = isNone(next) || next.seconds >= restart ? start : next;
    }
    state.SetLabel(std::string(bench.expression) + (state.range(1) != 0 ? " New_York" : " UTC"));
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

BENCHMARK(chainedNext)->ArgsProduct({benchmark::CreateDenseRange(0, 6, 1), {0, 1}});
BENCHMARK(parse)->DenseRange(0, 6, 1);

BENCHMARK_MAIN();
