// What the UTF-8 check of a child's output costs against capturing it: 100 MiB of ASCII read from
// a child in the pieces the process service reads, without and with the check of each piece as it
// arrives, and the check's share of the capture measured in the same iterations.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

#include <unistd.h>

#include "base/utf8.hpp"
#include "platform/byte_buffer.hpp"

namespace {

constexpr std::int64_t k_outputSize = 100 * 1024 * 1024;
constexpr std::size_t k_readChunk = 256 * 1024;
constexpr const char* k_command =
    "yes 'a line of plain ASCII output, as a command writes it' | head -c 104857600";

// Reads the command's whole output as the process service does; check, when given, sees each
// piece right after it is read. Returns the seconds spent in the check.
double capture(benchmark::State& state, ByteBuffer& output, Utf8Check* check) {
    double checkSeconds = 0;
    std::FILE* child = popen(k_command, "r");
    for (;;) {
        std::size_t available = 0;
        char* tail = output.reserveTail(k_readChunk, available);
        // One read at a time, as the process service reads: a pipe gives at most what it holds.
        const ssize_t read = ::read(fileno(child), tail, available);
        if (read <= 0) {
            break;
        }
        const auto got = static_cast<std::size_t>(read);
        output.commit(got);
        if (check != nullptr) {
            const auto start = std::chrono::steady_clock::now();
            check->feed({tail, got});
            checkSeconds +=
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
    }
    pclose(child);
    if (static_cast<std::int64_t>(output.size()) != k_outputSize) {
        state.SkipWithError("the child did not write 100 MiB");
    }
    return checkSeconds;
}

void BM_Capture100MiB(benchmark::State& state) {
    for (auto _ : state) {
        ByteBuffer output;
        capture(state, output, nullptr);
        benchmark::DoNotOptimize(output.data());
    }
    state.SetBytesProcessed(state.iterations() * k_outputSize);
}

void BM_Capture100MiBAndCheck(benchmark::State& state) {
    double totalSeconds = 0;
    double checkSeconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        ByteBuffer output;
        Utf8Check check;
        checkSeconds += capture(state, output, &check);
        totalSeconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!check.valid()) {
            state.SkipWithError("ASCII judged invalid");
        }
    }
    state.SetBytesProcessed(state.iterations() * k_outputSize);
    state.counters["check_share"] = checkSeconds / (totalSeconds - checkSeconds);
}

} // namespace

BENCHMARK(BM_Capture100MiB)->Iterations(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Capture100MiBAndCheck)->Iterations(8)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
