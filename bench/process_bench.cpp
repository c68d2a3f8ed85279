// Child runs measured against plain forms: spawn and wait of `bash -c true` (also while this
// process holds 1 GiB), and capturing 1 GiB of output (throughput and peak memory).
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "bench/support/process_reference.hpp"
#include "platform/process.hpp"

namespace {

constexpr std::size_t k_gibibyte = std::size_t{1} << 30;

// The search runs once, on the first call; later calls return the stored path, or /bin/bash when
// nothing was found.
const std::string& bashPath() {
    static const std::string path =
        findProgram("bash", currentSearchEnvironment()).value_or("/bin/bash");
    return path;
}

const std::vector<std::string> k_true{"bash", "-c", "true"};
// The byte count is 2^30, the same as k_gibibyte.
const std::vector<std::string> k_gibibyteOutput{"bash", "-c", "head -c 1073741824 /dev/zero"};

// Memory this process holds and has touched, as a long-running program might.
void holdGibibyte(bool hold) {
    // Static, so the block outlives the call: a repeated call with true keeps it, and only a call
    // with false frees it.
    static std::unique_ptr<char[]> held;
    if (hold && !held) {
        held = std::make_unique<char[]>(k_gibibyte);
        // Writes a non-zero value to every byte, so the pages are backed by memory of the
        // process's own.
        std::memset(held.get(), 1, k_gibibyte);
        benchmark::DoNotOptimize(held.get());
    }
    if (!hold) {
        held.reset();
    }
}

void BM_RunProcessTrue(benchmark::State& state) {
    // Done before the loop, so filling the block is not timed.
    holdGibibyte(state.range(0) != 0);
    for (auto _ : state) {
        const ProcessResult result = runProcess("bash", k_true);
        if (result.error) {
            state.SkipWithError(result.error->message().c_str());
            // Leaves the loop rather than the function, so that the block is still released below.
            break;
        }
    }
    holdGibibyte(false);
}

void BM_BareSpawnTrue(benchmark::State& state) {
    holdGibibyte(state.range(0) != 0);
    for (auto _ : state) {
        const Expected<int> status = spawnAndWait(bashPath(), k_true);
        if (!status || *status != 0) {
            state.SkipWithError("bash -c true failed");
            break;
        }
    }
    holdGibibyte(false);
}

// Peak memory above what the process held before, per byte of output.
void reportPeak(benchmark::State& state, std::size_t before, std::size_t outputSize) {
    const std::size_t peak = peakResidentBytes();
    // The sizes are unsigned: without the first test a peak below the start would wrap to a huge
    // number, and the second avoids dividing by zero. With 10 MiB before, a peak of 1034 MiB and
    // 1024 MiB of output, the counter is 1.0. Each iteration overwrites it, so the last one is
    // reported.
    if (peak > before && outputSize > 0) {
        state.counters["peak_per_output_byte"] =
            static_cast<double>(peak - before) / static_cast<double>(outputSize);
    }
}

void BM_CaptureGibibyteRunProcess(benchmark::State& state) {
    std::size_t size = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Reset first, so that an earlier iteration's peak does not count as this one's starting
        // level.
        resetPeakResidentBytes();
        const std::size_t before = peakResidentBytes();
        state.ResumeTiming();
        const ProcessResult result = runProcess("bash", k_gibibyteOutput);
        size = result.output.size();
        state.PauseTiming();
        reportPeak(state, before, size);
        // Timing has to be running again when the body ends; freeing the captured output therefore
        // counts as well.
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void BM_CaptureGibibyteGrowingString(benchmark::State& state) {
    std::size_t size = 0;
    for (auto _ : state) {
        state.PauseTiming();
        resetPeakResidentBytes();
        const std::size_t before = peakResidentBytes();
        state.ResumeTiming();
        const Expected<std::string> output = spawnAndReadIntoString(bashPath(), k_gibibyteOutput);
        // A failed run counts as 0 bytes, for which reportPeak sets no counter.
        size = output ? output->size() : 0;
        state.PauseTiming();
        reportPeak(state, before, size);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

} // namespace

// Wall-clock time, because the work is done in a child while this thread waits.
BENCHMARK(BM_RunProcessTrue)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(1.0)
    ->UseRealTime();
BENCHMARK(BM_BareSpawnTrue)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(1.0)
    ->UseRealTime();
BENCHMARK(BM_CaptureGibibyteRunProcess)->Iterations(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaptureGibibyteGrowingString)->Iterations(4)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
