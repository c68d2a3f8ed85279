#!/usr/bin/env bash
# The cost of cluster mode on loopback: starts a three-member etcd, then (1) runs
# activation_claim_bench (claim latency, median and 99th percentile; target: a won claim's median
# under 5 ms), and (2) runs three vantrel side by side for VANTREL_BENCH_SECONDS (default 20) on an
# every-second entry whose command prints the time it started: one without app.cluster, one that
# claims ahead of time (the default), and one that claims at the activation as before
# (app.cluster.claim_ahead "0s"), each in a cluster of its own. It reports the start lateness
# after the scheduled second of each; target: the claimed median within 0.5 ms of the unclustered
# one.
# Usage: bench/cluster_bench.sh [build folder, default build/native, configured with
# -DVANTREL_BENCH=ON]
set -euo pipefail
build=$(realpath "${1:-$(dirname "$0")/../build/native}")
seconds=${VANTREL_BENCH_SECONDS:-20}
work=$(mktemp -d)
source "$(dirname "$0")/../tests/e2e/etcd_lib.sh"
have_etcd || { echo "etcd and etcdctl are needed" >&2; exit 1; }
start_etcd "$work" || { echo "etcd did not start: $(tail -n 5 "$work/m1.log")" >&2; exit 1; }

echo "== claims (three members on loopback)"
VANTREL_ETCD_ENDPOINTS=$endpoints "$build/activation_claim_bench" --benchmark_counters_tabular=true

echo "== start lateness over $seconds s: claimed ahead, claimed at the activation, unclustered"
json_endpoints="\"${endpoints//,/\", \"}\""
for node in claimed before alone; do
    mkdir -p "$work/$node"
    cluster=""
    ahead=""
    [ "$node" != before ] || ahead=', "claim_ahead": "0s"'
    [ "$node" = alone ] || cluster=", \"cluster\": { \"endpoints\": [$json_endpoints], \"name\": \"bench-$$-$node\"$ahead }"
    cat >"$work/$node/config.json" <<JSON
{ "app": { "model": "s", "exec_mode": "bash",
           "crontab_cmd": [{ "cmd": "date +%s.%N", "crontab": "* * * * * *" }]$cluster } }
JSON
    (cd "$work/$node" && exec "$build/vantrel" < <(sleep "$seconds"; echo) >stdout 2>stderr) &
    pids+=($!)
done
wait "${pids[@]: -3}"
lateness() { # lateness NODE: the milliseconds after the scheduled second, sorted
    cat "$work/$1"/logs/vantrel-2*.log | grep -o '输出： [0-9]*\.[0-9]*' | sed 's/.* //' |
        awk '{ s = int($1); printf "%.3f\n", ($1 - s) * 1000 }' | sort -n
}
summary() { # summary NODE
    lateness "$1" | awk -v node="$1" '{ v[NR] = $1 } END {
        if (NR == 0) { print node ": no runs"; exit }
        high = int(NR * 0.99); if (high < 1) high = 1
        printf "%-8s runs %3d  p50 %7.3f ms  p99 %7.3f ms\n", node, NR, v[int((NR + 1) / 2)], v[high] }'
}
summary claimed
summary before
summary alone
median() { # median NODE
    lateness "$1" | awk '{ v[NR] = $1 } END { print (NR ? v[int((NR + 1) / 2)] : 0) }'
}
paste <(median claimed) <(median before) <(median alone) | awk '{
    printf "median lateness added by the claim: %.3f ms ahead of time (claimed/alone %.2f), %.3f ms at the activation as before\n",
        $1 - $3, ($3 > 0 ? $1 / $3 : 0), $2 - $3
    verdict = ($1 - $3 <= 0.5) ? "met" : "missed"
    printf "target (claimed within 0.5 ms of unclustered): %s\n", verdict }'
