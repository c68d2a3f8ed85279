// How punctual and how cheap the Scheduler is, on the real clocks:
// - JobLateness: the time from each activation of a "* * * * * *" entry to the start of its job
//   body, beside a bare thread that sleeps until the same instants with clock_nanosleep.
// - IdleScheduler: CPU time, loop wake-ups and resident memory of a scheduler whose only entry is
//   due in an hour, over one minute.
// - ManyEntries: the rate at which 2,000 entries due every second, each starting a child, are
//   started, against a bare thread-plus-posix_spawn loop; the ratio of the two in one run.
// Set VANTREL_BENCH_SECONDS to shorten or lengthen the runs (default 32, 60, and 10 per side).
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
#include "bench/support/process_reference.hpp"
#include "bench/support/process_usage.hpp"
#include "platform/clock.hpp"
#include "platform/env.hpp"
#include "platform/system.hpp"
#include "schedule/expression_parser.hpp"
#include "schedule/scheduler.hpp"
#include "time/zone.hpp"

namespace {

constexpr std::int64_t k_second = 1'000'000'000;

Scheduler::Parse sixFieldParse() {
    return [parser = ExpressionParser(ExpressionParser::Form::SixField)](std::string_view text) {
        return parser.parse(text);
    };
}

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

// Start times seen by one starter, by the second they belong to.
class Lateness {
  public:
    void record(const Instant& now) {
        std::lock_guard lock(m_mutex);
        m_bySecond[now.seconds] = latenessMicros(now);
    }

    // The seconds seen by this and by `other`, except the first of each (part of a second):
    // this one's lateness, and how much later it is than `other` in the same second.
    void report(benchmark::State& state, const std::string& name, const Lateness& other) const {
        std::vector<double> samples;
        std::vector<double> differences;
        for (auto at = m_bySecond.begin(); at != m_bySecond.end(); ++at) {
            if (at == m_bySecond.begin()) {
                continue;
            }
            samples.push_back(at->second);
            const auto same = other.m_bySecond.find(at->first);
            if (same != other.m_bySecond.end() && same != other.m_bySecond.begin()) {
                differences.push_back(at->second - same->second);
            }
        }
        const Figures figures = figuresOf(samples);
        state.counters[name + "_runs"] = static_cast<double>(samples.size());
        state.counters[name + "_p50_us"] = figures.p50;
        state.counters[name + "_p99_us"] = figures.p99;
        state.counters[name + "_max_us"] = figures.max;
        if (&other != this) {
            const Figures paired = figuresOf(differences);
            state.counters[name + "_extra_p50_us"] = paired.p50;
            state.counters[name + "_extra_p99_us"] = paired.p99;
        }
    }

  private:
    mutable std::mutex m_mutex;
    std::map<std::int64_t, double> m_bySecond;
};

// A "* * * * * *" entry in the Scheduler, beside a bare thread that sleeps until the same whole
// seconds of the wall clock with clock_nanosleep; both measured the same way, in one run.
void JobLateness(benchmark::State& state) {
    const int seconds = benchSeconds(32);
    for (auto _ : state) {
        Lateness job;
        Lateness bare;
        RealSystem system;
        Scheduler scheduler({.system = system, .zone = *localZone(), .parse = sixFieldParse()});
        const Scheduler::AddResult added =
            scheduler.add("* * * * * *", [&](Instant) { job.record(systemNow()); });
        if (added.id == 0) {
            state.SkipWithError(added.error->message().c_str());
            return;
        }
        std::atomic<bool> done{false};
        std::thread sleeper([&] {
            while (!done) {
                const Instant wall = systemNow();
                const std::int64_t left = k_second - wall.nanos;
                sleepUntilBare(monotonicNanos() + left);
                bare.record(systemNow());
            }
        });

        scheduler.start();
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        scheduler.stop().wait();
        done = true;
        sleeper.join();

        job.report(state, "job", bare);
        bare.report(state, "bare", bare);
    }
}

// The operating system, counting how often a sleep ends.
class CountingSystem final : public RealSystem {
  public:
    std::unique_ptr<Sleeper> makeSleeper() override {
        return std::make_unique<CountingSleeper>(RealSystem::makeSleeper(), wakeUps);
    }

    std::atomic<int> wakeUps{0};

  private:
    class CountingSleeper final : public Sleeper {
      public:
        CountingSleeper(std::unique_ptr<Sleeper> inner, std::atomic<int>& wakeUps)
            : m_inner(std::move(inner)), m_wakeUps(wakeUps) {}
        bool sleepUntil(std::int64_t deadline) override {
            const bool woken = m_inner->sleepUntil(deadline);
            ++m_wakeUps;
            return woken;
        }
        void wake() override { m_inner->wake(); }

      private:
        std::unique_ptr<Sleeper> m_inner;
        std::atomic<int>& m_wakeUps;
    };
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
    CountingSystem system;
    Scheduler scheduler({.system = system, .zone = *localZone(), .parse = sixFieldParse()});
    (void)scheduler.add("@every 1h", [](Instant) {});
    scheduler.start();
    // Let the loop reach its sleep before counting.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const ProcessUsage start = readProcessUsage();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const ProcessUsage end = readProcessUsage();
    figures.loopWakeUps = system.wakeUps;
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

// Job starts counted by the whole second of the wall clock they fall in.
class StartCounter {
  public:
    void record() {
        const std::int64_t second = systemNow().seconds;
        std::lock_guard lock(m_mutex);
        ++m_bySecond[second];
    }

    // Starts per second over the whole seconds from `first` to `last`.
    double rate(std::int64_t first, std::int64_t last) const {
        std::lock_guard lock(m_mutex);
        std::int64_t starts = 0;
        for (auto at = m_bySecond.lower_bound(first); at != m_bySecond.end() && at->first <= last;
             ++at) {
            starts += at->second;
        }
        return static_cast<double>(starts) / static_cast<double>(last - first + 1);
    }

  private:
    mutable std::mutex m_mutex;
    std::map<std::int64_t, std::int64_t> m_bySecond;
};

// The work of every start on both sides: one child process, waited for; counted while it runs.
std::atomic<int> g_spawning{0};

void spawnTrue() {
    (void)spawnAndWait("/bin/true", {"true"});
    --g_spawning;
}

void awaitSpawns() {
    while (g_spawning > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// VANTREL_BENCH_ENTRIES (default 2000) entries due every second, each starting a child: the
// Scheduler's start rate against a bare loop (one thread sleeping to each whole second, then a
// thread and a posix_spawn per entry), each for a few seconds, one after the other in one run.
void ManyEntries(benchmark::State& state) {
    const int seconds = std::max(3, benchSeconds(32) / 3);
    const std::optional<std::string> entriesText = environmentVariable("VANTREL_BENCH_ENTRIES");
    const int entries = entriesText ? std::max(1, std::stoi(*entriesText)) : 2000;
    for (auto _ : state) {
        // The measured seconds: the whole seconds after the first, and before the last.
        const auto measured = [&](const StartCounter& counter, std::int64_t start) {
            return counter.rate(start + 2, start + seconds - 1);
        };

        StartCounter bare;
        const std::int64_t bareStart = systemNow().seconds;
        while (systemNow().seconds < bareStart + seconds) {
            const Instant wall = systemNow();
            sleepUntilBare(monotonicNanos() + (k_second - wall.nanos));
            for (int i = 0; i < entries; ++i) {
                ++g_spawning;
                std::thread([&bare] {
                    bare.record();
                    spawnTrue();
                }).detach();
            }
        }
        // Let the last children end before the Scheduler's turn.
        awaitSpawns();

        StartCounter scheduled;
        std::atomic<int> told{0};
        RealSystem system;
        Scheduler scheduler({.system = system, .zone = *localZone(), .parse = sixFieldParse()});
        scheduler.setFailureHandler([&](const Error&) { ++told; });
        for (int i = 0; i < entries; ++i) {
            scheduler.add("* * * * * *", [&scheduled](Instant) {
                ++g_spawning;
                scheduled.record();
                spawnTrue();
            });
        }
        const std::int64_t scheduledStart = systemNow().seconds;
        scheduler.start();
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        scheduler.stop().wait();
        awaitSpawns();

        const double bareRate = measured(bare, bareStart);
        const double scheduledRate = measured(scheduled, scheduledStart);
        state.counters["due_per_s"] = entries;
        state.counters["bare_per_s"] = bareRate;
        state.counters["scheduler_per_s"] = scheduledRate;
        state.counters["ratio"] = bareRate > 0 ? scheduledRate / bareRate : 0;
        state.counters["skips_told"] = told.load();
    }
}

BENCHMARK(JobLateness)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(ManyEntries)->Iterations(1)->Unit(benchmark::kSecond);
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
