// periodAt on the path of every activation search: database zones inside the expanded table,
// beyond it (footer rule), and a zone built from a rule string (the Windows local zone).
#include <benchmark/benchmark.h>

#include "time/zone.hpp"

namespace {

void periodAtLoop(benchmark::State& state, const Zone& zone, std::int64_t from) {
    std::int64_t at = from;
    for (auto _ : state) {
        benchmark::DoNotOptimize(zone.periodAt(at));
        at += 3607; // walk across the years so that the search is not always the same
        if (at > from + 10LL * 365 * 86400) {
            at = from;
        }
    }
}

void BM_PeriodAtNewYork(benchmark::State& state) {
    periodAtLoop(state, *loadZone("America/New_York").value(), 1767225600); // 2026
}
BENCHMARK(BM_PeriodAtNewYork);

void BM_PeriodAtBerlinBeyondTable(benchmark::State& state) {
    periodAtLoop(state, *loadZone("Europe/Berlin").value(), 4200000000); // 2103
}
BENCHMARK(BM_PeriodAtBerlinBeyondTable);

void BM_PeriodAtRuleZone(benchmark::State& state) {
    periodAtLoop(state, *zoneFromPosixRule("rule", "EST5EDT,M3.2.0,M11.1.0").value(), 1767225600);
}
BENCHMARK(BM_PeriodAtRuleZone);

void BM_LoadZoneCached(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(loadZone("Asia/Shanghai"));
    }
}
BENCHMARK(BM_LoadZoneCached);

} // namespace

BENCHMARK_MAIN();
