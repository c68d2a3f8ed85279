#!/usr/bin/env bash
# The cost of cluster mode on loopback: starts a three-member etcd, then (1) runs
# activation_claim_bench (claim latency, median and 99th percentile; target: a won claim's median
# under 5 ms), and (2) runs two vantrel side by side for VANTREL_BENCH_SECONDS (default 20), one
# with app.cluster and one without, on an every-second entry whose command prints the time it
# started, and reports the start lateness after the scheduled second of both.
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

echo "== start lateness over $seconds s: claimed against unclustered"
json_endpoints="\"${endpoints//,/\", \"}\""
for node in claimed alone; do
    mkdir -p "$work/$node"
    cluster=""
    [ "$node" = alone ] || cluster=", \"cluster\": { \"endpoints\": [$json_endpoints], \"name\": \"bench-$$\" }"
    cat >"$work/$node/config.json" <<JSON
{ "app": { "model": "s", "exec_mode": "bash",
           "crontab_cmd": [{ "cmd": "date +%s.%N", "crontab": "* * * * * *" }]$cluster } }
JSON
    (cd "$work/$node" && exec "$build/vantrel" < <(sleep "$seconds"; echo) >stdout 2>stderr) &
    pids+=($!)
done
wait "${pids[@]: -2}"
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
summary alone
paste <(lateness claimed | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }') \
    <(lateness alone | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }') |
    awk '{ printf "median lateness added by the claim: %.3f ms (claimed/alone %.2f)\n", $1 - $2, ($2 > 0 ? $1 / $2 : 0) }'
