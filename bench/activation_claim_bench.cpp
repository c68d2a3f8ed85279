// Claims of activations against a running etcd (its members' URLs, comma-separated, in
// VANTREL_ETCD_ENDPOINTS; bench/cluster_bench.sh starts three on loopback ports and sets it): the
// latency of a claim won and of one lost to another node, as median and 99th percentile. Target:
// a won claim's median under 5 ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "app/activation_claims.hpp"
#include "platform/clock.hpp"
#include "platform/env.hpp"

namespace {

std::unique_ptr<ActivationClaims> openClaims(const std::string& node) {
    const std::optional<std::string> endpoints = environmentVariable("VANTREL_ETCD_ENDPOINTS");
    if (!endpoints) {
        return nullptr;
    }
    ClusterSettings settings;
    std::size_t begin = 0;
    while (begin <= endpoints->size()) {
        const std::size_t comma = std::min(endpoints->find(',', begin), endpoints->size());
        settings.endpoints.push_back(endpoints->substr(begin, comma - begin));
        begin = comma + 1;
    }
    settings.prefix = "/vantrel-bench/" + std::to_string(systemNow().seconds) + "/";
    Expected<EtcdClient> client = EtcdClient::open(settings);
    if (!client) {
        return nullptr;
    }
    return std::make_unique<ActivationClaims>(std::move(*client), settings.prefix, node,
                                              k_defaultClaimAheadNanos);
}

// One claim in UTC with the default deadline from now: true when won, false when lost.
Expected<bool> claimNow(ActivationClaims& claims, std::string_view identity, Instant activation) {
    const ClaimResult result = claims.claim(identity, activation, "UTC UTC+00:00",
                                            monotonicNanos() + k_defaultClaimDeadlineNanos);
    if (result.kind == ClaimResult::Kind::notClaimed) {
        return *result.reason;
    }
    return result.kind == ClaimResult::Kind::won;
}

void report(benchmark::State& state, std::vector<double>& millis) {
    if (millis.empty()) {
        return;
    }
    std::sort(millis.begin(), millis.end());
    state.counters["p50_ms"] = millis[millis.size() / 2];
    state.counters["p99_ms"] = millis[std::min(millis.size() - 1, millis.size() * 99 / 100)];
}

// Each iteration claims an activation nobody has claimed: the transaction creates the key. With
// a pause before each claim (range(0) milliseconds), as a running node claims once a second.
void BM_ClaimWon(benchmark::State& state) {
    const auto pause = std::chrono::milliseconds(state.range(0));
    const std::unique_ptr<ActivationClaims> claims = openClaims("bench-a");
    if (!claims) {
        state.SkipWithError("VANTREL_ETCD_ENDPOINTS is not set or not usable");
        return;
    }
    Instant activation{1'800'000'000, 0};
    (void)claimNow(*claims, "warm-up", activation); // the lease and the connection
    std::vector<double> millis;
    for (auto _ : state) {
        ++activation.seconds;
        if (pause.count() > 0) {
            state.PauseTiming();
            std::this_thread::sleep_for(pause);
            state.ResumeTiming();
        }
        const std::int64_t begin = monotonicNanos();
        const Expected<bool> won = claimNow(*claims, "won", activation);
        millis.push_back(static_cast<double>(monotonicNanos() - begin) / 1e6);
        if (!won || !*won) {
            state.SkipWithError(won ? "claim lost" : won.error().message().c_str());
            break;
        }
    }
    report(state, millis);
}
BENCHMARK(BM_ClaimWon)->Arg(0)->Iterations(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClaimWon)->Arg(500)->Iterations(20)->Unit(benchmark::kMillisecond);

// Another node claimed each activation first: the transaction finds the key and reads it.
void BM_ClaimLost(benchmark::State& state) {
    const std::unique_ptr<ActivationClaims> first = openClaims("bench-a");
    const std::unique_ptr<ActivationClaims> second = openClaims("bench-b");
    if (!first || !second) {
        state.SkipWithError("VANTREL_ETCD_ENDPOINTS is not set or not usable");
        return;
    }
    Instant activation{1'900'000'000, 0};
    (void)claimNow(*first, "warm-up", activation);
    (void)claimNow(*second, "warm-up", activation);
    std::vector<double> millis;
    for (auto _ : state) {
        state.PauseTiming();
        ++activation.seconds;
        (void)claimNow(*first, "lost", activation);
        state.ResumeTiming();
        const std::int64_t begin = monotonicNanos();
        const Expected<bool> won = claimNow(*second, "lost", activation);
        millis.push_back(static_cast<double>(monotonicNanos() - begin) / 1e6);
        if (!won || *won) {
            state.SkipWithError(won ? "claim won twice" : won.error().message().c_str());
            break;
        }
    }
    report(state, millis);
}
BENCHMARK(BM_ClaimLost)->Iterations(1000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
