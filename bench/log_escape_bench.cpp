// Escaping speed on command-output-like text (ASCII and Chinese) and on random bytes, beside the
// escaper as it was before bulk UTF-8 validation, and the memory one very large record costs on
// its way through the Logger into a log file.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <random>
#include <string>

#include "bench/support/baseline_json_escape.hpp"
#include "logging/json_escape.hpp"
#include "logging/logger.hpp"
#include "logging/rotating_log_file.hpp"
#include "platform/system.hpp"
#include "tests/support/reference_escape.hpp"
#include "time/zone.hpp"

namespace {

// Live and peak bytes on the heap, counted by the replaced global allocation functions below.
std::atomic<std::size_t> g_liveBytes{0};
std::atomic<std::size_t> g_peakBytes{0};
std::atomic<std::size_t> g_allocations{0};

constexpr std::size_t k_header = 16; // keeps the block's size, and malloc's alignment

} // namespace

void* operator new(std::size_t size) {
    auto* block = static_cast<unsigned char*>(std::malloc(size + k_header));
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    *reinterpret_cast<std::size_t*>(block) = size;
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    const std::size_t live = g_liveBytes.fetch_add(size) + size;
    std::size_t peak = g_peakBytes.load();
    while (live > peak && !g_peakBytes.compare_exchange_weak(peak, live)) {
    }
    return block + k_header;
}

void operator delete(void* pointer) noexcept {
    if (pointer == nullptr) {
        return;
    }
    auto* block = static_cast<unsigned char*>(pointer) - k_header;
    g_liveBytes.fetch_sub(*reinterpret_cast<std::size_t*>(block));
    std::free(block);
}

void* operator new[](std::size_t size) {
    return operator new(size);
}
void operator delete[](void* pointer) noexcept {
    operator delete(pointer);
}
void operator delete(void* pointer, std::size_t) noexcept {
    operator delete(pointer);
}
void operator delete[](void* pointer, std::size_t) noexcept {
    operator delete(pointer);
}

namespace {

// What commands print: lines of printable ASCII of varying length, now and then a quoted word
// or a tab.
std::string logLikeText(std::size_t size) {
    std::mt19937_64 random(42);
    static const char* const k_words[] = {
        "build", "step",   "ok", "warning:", "compiling",  "src/main.cpp",   "[100%]", "linking",
        "tests", "passed", "=",  "12.5s",    "2021-03-04", "path/to/file.o", "done."};
    static const char* const k_rare[] = {"\"quoted\"", "\t", "a->b", "&&"};
    std::string text;
    text.reserve(size);
    while (text.size() < size) {
        const int words = 4 + static_cast<int>(random() % 12);
        for (int i = 0; i < words && text.size() < size; ++i) {
            const auto pick = random();
            text += pick % 32 == 0 ? k_rare[(pick >> 8) % 4] : k_words[(pick >> 8) % 15];
            text += ' ';
        }
        text.back() = '\n';
    }
    text.resize(size);
    return text;
}

// What a Chinese program prints: lines of CJK ideographs and full-width punctuation, with now
// and then a number or an ASCII word.
std::string cjkText(std::size_t size) {
    std::mt19937_64 random(11);
    static const char* const k_ascii[] = {" 12", " ok ", "3.5", " [INFO] ", "%"};
    std::string text;
    text.reserve(size + 64);
    while (text.size() < size) {
        const int characters = 8 + static_cast<int>(random() % 40);
        for (int i = 0; i < characters; ++i) {
            const auto pick = random();
            if (pick % 16 == 0) {
                text += k_ascii[(pick >> 8) % 5];
            } else if (pick % 16 == 1) {
                text += (pick >> 8) % 2 == 0 ? "，" : "。";
            } else {
                appendUtf8(text, static_cast<char32_t>(0x4E00 + (pick >> 8) % 0x51A6));
            }
        }
        text += '\n';
    }
    // Cut at a character boundary, as a whole output would end.
    while ((static_cast<unsigned char>(text[size]) & 0xC0) == 0x80) {
        --size;
    }
    text.resize(size);
    return text;
}

std::string randomBytes(std::size_t size) {
    std::mt19937_64 random(7);
    std::string text(size, '\0');
    for (char& c : text) {
        c = static_cast<char>(random() & 0xFF);
    }
    return text;
}

using EscapeFunction = void (*)(std::string&, std::string_view);

void escapeBench(benchmark::State& state, const std::string& input,
                 EscapeFunction escape = appendJsonEscaped) {
    std::string out;
    out.reserve(input.size() * 6);
    for (auto _ : state) {
        out.clear();
        escape(out, input);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
    state.counters["out/in"] = static_cast<double>(out.size()) / static_cast<double>(input.size());
}

void referenceBench(benchmark::State& state, const std::string& input) {
    std::string out;
    out.reserve(input.size() * 6);
    for (auto _ : state) {
        out.clear();
        appendReferenceEscaped(out, input);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

// memcpy of the same input: the ceiling on this machine at this moment.
void BM_CopyOnly64KiB(benchmark::State& state) {
    const std::string input = logLikeText(64 * 1024);
    std::string out(input.size(), '\0');
    for (auto _ : state) {
        std::memcpy(out.data(), input.data(), input.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}
BENCHMARK(BM_CopyOnly64KiB);

void BM_ReferenceLogLike64KiB(benchmark::State& state) {
    referenceBench(state, logLikeText(64 * 1024));
}
BENCHMARK(BM_ReferenceLogLike64KiB);

void BM_ReferenceRandomBytes64KiB(benchmark::State& state) {
    referenceBench(state, randomBytes(64 * 1024));
}
BENCHMARK(BM_ReferenceRandomBytes64KiB);

void BM_BaselineLogLike64KiB(benchmark::State& state) {
    escapeBench(state, logLikeText(64 * 1024), baseline::appendJsonEscaped);
}
BENCHMARK(BM_BaselineLogLike64KiB);

void BM_BaselineRandomBytes64KiB(benchmark::State& state) {
    escapeBench(state, randomBytes(64 * 1024), baseline::appendJsonEscaped);
}
BENCHMARK(BM_BaselineRandomBytes64KiB);

void BM_BaselineCjk1MiB(benchmark::State& state) {
    escapeBench(state, cjkText(1024 * 1024), baseline::appendJsonEscaped);
}
BENCHMARK(BM_BaselineCjk1MiB);

void BM_EscapeLogLike64KiB(benchmark::State& state) {
    escapeBench(state, logLikeText(64 * 1024));
}
BENCHMARK(BM_EscapeLogLike64KiB);

void BM_EscapeRandomBytes64KiB(benchmark::State& state) {
    escapeBench(state, randomBytes(64 * 1024));
}
BENCHMARK(BM_EscapeRandomBytes64KiB);

void BM_EscapeCjk1MiB(benchmark::State& state) {
    escapeBench(state, cjkText(1024 * 1024));
}
BENCHMARK(BM_EscapeCjk1MiB);

// A 64 MiB command output logged as one record into a real file: the heap above the message
// itself must stay within about one more copy of it.
void BM_LogOne64MiBRecord(benchmark::State& state) {
    namespace fs = std::filesystem;
    const fs::path directory = fs::temp_directory_path() / "vantrel-log-escape-bench";
    fs::remove_all(directory);
    const std::string message = logLikeText(64 * 1024 * 1024);
    RealSystem system;
    auto file = RotatingLogFile::create({directory.generic_string() + "/logs/vantrel-%Y-%m-%d.log",
                                         directory.generic_string() + "/logs/vantrel.log",
                                         7 * 24 * 3600, 24 * 3600},
                                        system, *localZone(), stderrReporter());
    auto logger =
        std::make_unique<Logger>(system, *localZone(), std::move(file).value(), stderrReporter());
    logger->printLine({"warm-up"});
    double worst = 0;
    for (auto _ : state) {
        const std::size_t before = g_liveBytes.load();
        g_peakBytes.store(before);
        logger->printLine({"执行命令：", "make", "输出：", message});
        const double extra = static_cast<double>(g_peakBytes.load() - before);
        worst = std::max(worst, extra / static_cast<double>(message.size()));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * message.size()));
    state.counters["peak_extra/message"] = worst;
    // The file goes with the Logger, before its directory.
    logger.reset();
    fs::remove_all(directory);
}
BENCHMARK(BM_LogOne64MiBRecord)->Unit(benchmark::kMillisecond)->Iterations(5);

// A typical record, steady state: the line buffer comes from the pool and the file stays open,
// so no allocation should happen per record.
void BM_LogSmallRecord(benchmark::State& state) {
    namespace fs = std::filesystem;
    const fs::path directory = fs::temp_directory_path() / "vantrel-log-small-bench";
    fs::remove_all(directory);
    RealSystem system;
    auto file = RotatingLogFile::create({directory.generic_string() + "/logs/vantrel-%Y-%m-%d.log",
                                         directory.generic_string() + "/logs/vantrel.log",
                                         7 * 24 * 3600, 24 * 3600},
                                        system, *localZone(), stderrReporter());
    auto logger =
        std::make_unique<Logger>(system, *localZone(), std::move(file).value(), stderrReporter());
    const std::string output = "build ok <3 files> & done\r\n";
    logger->printLine({"warm-up"});
    const std::size_t before = g_allocations.load();
    for (auto _ : state) {
        logger->printLine({"执行命令：", "make all", "输出：", output});
    }
    state.counters["allocs/record"] = static_cast<double>(g_allocations.load() - before) /
                                      static_cast<double>(state.iterations());
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    // The file goes with the Logger, before its directory.
    logger.reset();
    fs::remove_all(directory);
}
BENCHMARK(BM_LogSmallRecord);

} // namespace

BENCHMARK_MAIN();
