// How long a small record takes while another thread logs large ones, beside the same record
// with nothing else going on. A record is escaped before the Logger's lock is taken, so the
// ratio of the two stays near 1 however large the other records are; escaping under the lock
// made the small record wait for a whole large one.
#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "logging/log_clock.hpp"
#include "logging/logger.hpp"

namespace {

// Takes every record and keeps nothing, so that only formatting and locking are measured.
class NullSink : public ByteSink {
  public:
    Expected<std::size_t> write(std::string_view bytes, Instant) override {
        benchmark::DoNotOptimize(bytes.data());
        return bytes.size();
    }
};

void BM_SmallRecord(benchmark::State& state) {
    const bool besideLarge = state.range(0) != 0;
    Logger logger(systemLogClock(), [](std::string_view) {});
    logger.configure(JsonRecordFormatter{}, std::make_shared<NullSink>());
    // 16 MiB with escapes, a command output of the kind that takes a while to format.
    const std::string large(16 * 1024 * 1024, '<');
    std::atomic<bool> done{false};
    std::thread other;
    if (besideLarge) {
        other = std::thread([&] {
            while (!done.load(std::memory_order_relaxed)) {
                logger.printLine({"执行命令：", "cat big", "输出：", large});
            }
        });
    }
    for (auto _ : state) {
        logger.printLine({"执行命令：", "echo tick", "输出：", "tick\n"});
    }
    done = true;
    if (other.joinable()) {
        other.join();
    }
}
BENCHMARK(BM_SmallRecord)->ArgName("beside_large")->Arg(0)->Arg(1)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
