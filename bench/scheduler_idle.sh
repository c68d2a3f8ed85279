#!/usr/bin/env bash
# What an idle vantrel costs: runs the built program (Linux) on a configuration whose one task is
# due in an hour, and reports over VANTREL_BENCH_SECONDS (default 60) its CPU time, the wake-ups
# of its threads (context switches) and its resident memory. Targets: one wake-up a minute (the
# loop looks at the clock at least that often), under 4 MB.
# Usage: bench/scheduler_idle.sh [path/to/vantrel]
set -euo pipefail
program=$(realpath "${1:-$(dirname "$0")/../build/native/vantrel}")
seconds=${VANTREL_BENCH_SECONDS:-60}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/config.json" <<'JSON'
{"app": {"model": "s", "exec_mode": "bash",
         "crontab_cmd": [{"cmd": "true", "crontab": "@every 1h"}]}}
JSON
mkfifo "$work/input"
cd "$work"
"$program" <"$work/input" >"$work/output" 2>&1 &
pid=$!
exec 3>"$work/input" # holds standard input open until the closing line
sleep 1

# Sum over all threads: voluntary and involuntary switches, user and system clock ticks.
sample() {
    local switches=0 ticks=0 task
    for task in /proc/"$pid"/task/*; do
        switches=$((switches + $(awk '/ctxt_switches/ {s += $2} END {print s}' "$task/status")))
        ticks=$((ticks + $(awk '{print $14 + $15}' "$task/stat")))
    done
    echo "$switches $ticks"
}
read -r switches0 ticks0 < <(sample)
threads=$(ls /proc/"$pid"/task | wc -l)
sleep "$seconds"
read -r switches1 ticks1 < <(sample)
rss=$(awk '/VmRSS/ {print $2}' /proc/"$pid"/status)
echo >&3
exec 3>&-
wait "$pid" || true
hz=$(getconf CLK_TCK)
echo "idle vantrel over ${seconds} s: ${threads} threads, $((switches1 - switches0)) wake-ups," \
     "$(((ticks1 - ticks0) * 1000 / hz)) ms CPU, resident ${rss} KiB"
