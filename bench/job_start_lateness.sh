#!/usr/bin/env bash
# How late a command starts after its activation, through the whole program: each program given
# runs an every-second entry whose command writes the time it began, and the lateness is that
# time's distance from the whole second (the Scheduler, the job body, the spawn and bash's own
# start). The programs run side by side over the same seconds, so they meet the same load; the
# last one also runs an entry with a time limit and no overlap, for the cost of the run controls.
# Usage: bench/job_start_lateness.sh [SECONDS] PROGRAM... (Linux; default 30 s)
set -euo pipefail
seconds=30
if [[ ${1:-} =~ ^[0-9]+$ ]]; then
    seconds=$1
    shift
fi
[ $# -ge 1 ] || { echo "usage: $0 [SECONDS] PROGRAM..." >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

entry() { printf '{"cmd": "date +%%s.%%N >>%s", "crontab": "* * * * * *"%s}' "$1" "${2:+, $2}"; }

programs=()
for program in "$@"; do programs+=("$(realpath "$program")"); done
index=0
last=$#
for program in "${programs[@]}"; do
    index=$((index + 1))
    dir="$work/$index"
    mkdir -p "$dir"
    entries=$(entry plain.txt)
    if [ "$index" = "$last" ]; then
        entries="$entries, $(entry controlled.txt '"timeout": "10s", "overlap": false')"
    fi
    printf '{"app": {"model": "s", "exec_mode": "bash", "crontab_cmd": [%s]}}\n' "$entries" \
        >"$dir/config.json"
    (cd "$dir" && (sleep "$seconds") | "$program" >/dev/null 2>&1) &
done
wait

# figures FILE: p50, p99 and max of the lateness in milliseconds.
figures() {
    awk '{f = $1 - int($1); print f * 1000}' "$1" | sort -n |
        awk '{v[NR] = $1} END {
            p50 = v[int(0.50 * (NR - 1) + 1.5)]; p99 = v[int(0.99 * (NR - 1) + 1.5)]
            printf "runs %3d  p50 %.3f ms  p99 %.3f ms  max %.3f ms\n", NR, p50, p99, v[NR]}'
}

index=0
for program in "$@"; do
    index=$((index + 1))
    echo "$program: $(figures "$work/$index/plain.txt")"
    if [ "$index" = "$last" ]; then
        echo "$program, with timeout and overlap false: $(figures "$work/$index/controlled.txt")"
    fi
done
