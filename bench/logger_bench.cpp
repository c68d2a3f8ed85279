// How long a small record takes while another thread logs large ones, beside the same record
// with nothing else going on. A record is escaped before the Logger's lock is taken, so the
// ratio of the two stays near 1 however large the other records are; escaping under the lock
// made the small record wait for a whole large one.
#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "logging/logger.hpp"
#include "logging/rotating_log_file.hpp"
#include "platform/system.hpp"
#include "time/zone.hpp"

namespace {

// A file that takes every write and keeps nothing.
class NullFile final : public OpenFile {
  public:
    Expected<std::size_t> write(std::string_view bytes) override {
        benchmark::DoNotOptimize(bytes.data());
        return bytes.size();
    }
    Expected<std::optional<char>> lastByte() override { return std::optional<char>(); }
    bool isNamed(const std::string&) override { return true; }
};

// The real clocks with files that keep nothing, so that only formatting, locking and the log
// file's choice of name are measured.
class NullFiles final : public RealSystem {
  public:
    Expected<void> createDirectories(const std::string&) override { return {}; }
    Expected<std::unique_ptr<OpenFile>> openForAppend(const std::string&) override {
        return std::unique_ptr<OpenFile>(std::make_unique<NullFile>());
    }
    Expected<std::unique_ptr<OpenFile>> createExclusive(const std::string&) override {
        return std::unique_ptr<OpenFile>(std::make_unique<NullFile>());
    }
    Expected<FsStatus> statNotFollowing(const std::string& path) override {
        return Error("lstat " + path + ": No such file or directory");
    }
    Expected<std::vector<std::string>> listDirectory(const std::string&) override {
        return std::vector<std::string>();
    }
    Expected<void> createSymlink(const std::string&, const std::string&) override { return {}; }
    Expected<void> renameReplacing(const std::string&, const std::string&) override { return {}; }
    Expected<void> removeEntry(const std::string&) override { return {}; }
};

void BM_SmallRecord(benchmark::State& state) {
    const bool besideLarge = state.range(0) != 0;
    NullFiles system;
    auto file = RotatingLogFile::create(
        {"./logs/vantrel-%Y-%m-%d.log", "./logs/vantrel.log", 7 * 24 * 3600, 24 * 3600}, system,
        *localZone(), [](std::string_view) {});
    Logger logger(system, *localZone(), std::move(file).value(), [](std::string_view) {});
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
