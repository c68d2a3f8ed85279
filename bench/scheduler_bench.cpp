// How punctual and how cheap the Scheduler is, on the real clocks:
// - JobLateness: the time from each activation of a "* * * * * *" entry to the start of its job
//   body, beside a bare thread that sleeps until the same instants with clock_nanosleep.
// - IdleScheduler: CPU time, loop wake-ups and resident memory of a scheduler whose only entry is
//   due in an hour, over one minute.
// Set VANTREL_BENCH_SECONDS to shorten or lengthen both runs (default 32 and 60 seconds).
// `scheduler_bench --idle` runs the idle measurement alone, before the benchmark library has set
// anything up, so that the resident figure is the scheduler's and the C++ runtime's only.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/support/bare_sleep.hpp"
#include "bench/support/process_usage.hpp"
#include "platform/clock.hpp"
#include "platform/env.hpp"
#include "schedule/scheduler.hpp"

namespace {

constexpr std::int64_t k_second = 1'000'000'000;

int benchSeconds(int fallback) {
    const std::optional<std::string> text = environmentVariable("VANTREL_BENCH_SECONDS");
    return text ? std::max(1, std::stoi(*text)) : fallback;
}

// Lateness of a start at `when` behind the whole second it belongs to, in microseconds.
double latenessMicros(const Instant& when) {
    return when.nanos / 1000.0;
}

struct Figures {
    double p50 = 0;
    double p99 = 0;
    double max = 0;
};

Figures figuresOf(std::vector<double> samples) {
    Figures figures;
    if (samples.empty()) {
        return figures;
    }
    std::sort(samples.begin(), samples.end());
    const auto rank = [&](double share) {
        const std::size_t index = static_cast<std::size_t>(share * (samples.size() - 1) + 0.5);
        return samples[std::min(index, samples.size() - 1)];
    };
    figures.p50 = rank(0.50);
    figures.p99 = rank(0.99);
    figures.max = samples.back();
    return figures;
}

void JobLateness(benchmark::State& state) {
    const int seconds = benchSeconds(32);
    for (auto _ : state) {
        std::mutex mutex;
        std::vector<double> jobSamples;
        std::vector<double> bareSamples;
        std::map<std::int64_t, double> jobBySecond;
        std::map<std::int64_t, double> bareBySecond;

        Scheduler scheduler(ExpressionParser::Form::SixField);
        const Scheduler::AddResult added = scheduler.add("* * * * * *", [&] {
            const Instant now = systemNow();
            std::lock_guard lock(mutex);
            jobSamples.push_back(latenessMicros(now));
            jobBySecond[now.seconds] = latenessMicros(now);
        });
        if (added.id == 0) {
            state.SkipWithError(added.error->message().c_str());
            return;
        }

        // The reference: wake at each whole second of the wall clock, measured the same way.
        std::atomic<bool> done{false};
        std::thread bare([&] {
            while (!done) {
                const Instant wall = systemNow();
                const std::int64_t left = k_second - wall.nanos;
                sleepUntilBare(monotonicNanos() + left);
                const Instant now = systemNow();
                std::lock_guard lock(mutex);
                bareSamples.push_back(latenessMicros(now));
                bareBySecond[now.seconds] = latenessMicros(now);
            }
        });

        scheduler.start();
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        scheduler.stop().wait();
        done = true;
        bare.join();

        // The first sample of each may belong to a part second; drop it.
        jobSamples.erase(jobSamples.begin());
        bareSamples.erase(bareSamples.begin());
        const Figures job = figuresOf(jobSamples);
        const Figures reference = figuresOf(bareSamples);
        state.counters["runs"] = static_cast<double>(jobSamples.size());
        state.counters["job_p50_us"] = job.p50;
        state.counters["job_p99_us"] = job.p99;
        state.counters["job_max_us"] = job.max;
        state.counters["bare_p50_us"] = reference.p50;
        state.counters["bare_p99_us"] = reference.p99;
        state.counters["bare_max_us"] = reference.max;
        state.counters["extra_p50_us"] = job.p50 - reference.p50;
        state.counters["extra_p99_us"] = job.p99 - reference.p99;
        // The same activation seen by both: how much later the job began than the bare sleeper.
        std::vector<double> differences;
        for (const auto& [second, lateness] : jobBySecond) {
            const auto bareLateness = bareBySecond.find(second);
            if (bareLateness != bareBySecond.end()) {
                differences.push_back(lateness - bareLateness->second);
            }
        }
        const Figures paired = figuresOf(differences);
        state.counters["paired_p50_us"] = paired.p50;
        state.counters["paired_p99_us"] = paired.p99;
    }
}

// The system clock, counting how often the run loop's sleep ends.
class CountingClock final : public SchedulerClock {
  public:
    Instant now() override { return m_inner->now(); }
    std::int64_t elapsedNanos() override { return m_inner->elapsedNanos(); }
    bool sleepUntil(std::int64_t deadline) override {
        const bool woken = m_inner->sleepUntil(deadline);
        ++wakeUps;
        return woken;
    }
    void wake() override { m_inner->wake(); }

    std::atomic<int> wakeUps{0};

  private:
    std::unique_ptr<SchedulerClock> m_inner = makeSystemSchedulerClock();
};

struct IdleFigures {
    int seconds = 0;
    int loopWakeUps = 0;
    double cpuMicros = 0;
    double contextSwitches = 0;
    double residentKib = 0;
    double residentBeforeKib = 0;
};

IdleFigures measureIdle(int seconds) {
    IdleFigures figures;
    figures.seconds = seconds;
    figures.residentBeforeKib = readProcessUsage().residentBytes / 1024.0;
    auto clock = std::make_shared<CountingClock>();
    const ExpressionParser parser(ExpressionParser::Form::SixField);
    Scheduler scheduler(Scheduler::Seams{
        [parser](std::string_view text) { return parser.parse(text); }, clock, nullptr, nullptr});
    (void)scheduler.add("@every 1h", [] {});
    scheduler.start();
    // Let the loop reach its sleep before counting.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const ProcessUsage start = readProcessUsage();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const ProcessUsage end = readProcessUsage();
    figures.loopWakeUps = clock->wakeUps;
    scheduler.stop();
    figures.cpuMicros = (end.cpuNanos - start.cpuNanos) / 1000.0;
    // Includes the measuring thread's own one sleep.
    figures.contextSwitches = static_cast<double>(end.contextSwitches - start.contextSwitches);
    figures.residentKib = end.residentBytes / 1024.0;
    return figures;
}

void IdleScheduler(benchmark::State& state) {
    for (auto _ : state) {
        const IdleFigures figures = measureIdle(benchSeconds(60));
        state.counters["seconds"] = figures.seconds;
        state.counters["loop_wakeups"] = figures.loopWakeUps;
        state.counters["cpu_us"] = figures.cpuMicros;
        state.counters["ctx_switches"] = figures.contextSwitches;
        state.counters["rss_kib"] = figures.residentKib;
        state.counters["rss_before_kib"] = figures.residentBeforeKib;
    }
}

BENCHMARK(JobLateness)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(IdleScheduler)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string_view(argv[1]) == "--idle") {
        const IdleFigures figures = measureIdle(benchSeconds(60));
        std::printf("idle scheduler over %d s: %d loop wake-ups, %.0f us CPU, %.0f context "
                    "switches, resident %.0f KiB (%.0f KiB before the scheduler)\n",
                    figures.seconds, figures.loopWakeUps, figures.cpuMicros,
                    figures.contextSwitches, figures.residentKib, figures.residentBeforeKib);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
