#!/usr/bin/env bash
# Reading the run journal: `vantrel-check status` over a journal of LINES lines (start and end
# lines of 20 entries, a few unreadable ones among them), beside cat and wc of the same file as
# the floor a streaming read cannot go below.
# Usage: bench/status_read.sh [LINES] [PROGRAM]
set -euo pipefail
lines=${1:-1000000}
program=$(realpath "${2:-build/native/vantrel-check}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
{
    printf '{"app": {"exec_mode": "bash", "crontab_cmd": [\n'
    for ((i = 0; i < 20; i++)); do
        [ "$i" -gt 0 ] && printf ',\n'
        printf '{"cmd": "echo %d", "crontab": "*/5 * * * * *", "name": "entry %d"}' "$i" "$i"
    done
    printf ']}}\n'
} >config.json
mkdir logs
day=$(date +%Y-%m-%d)
offset=$(date +%:z)
awk -v n="$lines" -v d="$day" -v o="$offset" 'BEGIN {
    for (i = 0; i < n; i += 2) {
        t = sprintf("%sT%02d:%02d:%02d", d, int(i / 7200) % 24, int(i / 120) % 60, int(i / 2) % 60)
        common = sprintf("\"task\":\"entry %d\",\"id\":%d,\"scheduled\":\"%s.000%s\",\"started\":\"%s.004%s\",\"run\":%d", i % 20, i % 20 + 1, t, o, t, o, i / 2 + 1)
        printf "{\"event\":\"start\",%s}\n", common
        if (i % 1000 == 998) { print "{\"event\":\"end\",\"task\":" ; continue }
        printf "{\"event\":\"end\",%s,\"ended\":\"%s.900%s\",\"duration_ms\":896,\"outcome\":\"%s\",\"exit_code\":%d,\"output_bytes\":12}\n", common, t, o, (i % 10 == 0) ? "failed" : "ok", (i % 10 == 0) ? 1 : 0
    }
}' >"logs/runs-$day.jsonl"
bytes=$(wc -c <"logs/runs-$day.jsonl")
measure() {
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || true
    end=$(date +%s.%N)
    awk -v s="$start" -v e="$end" 'BEGIN {printf "%.3f", e - s}'
}
cat_s=$(measure cat "logs/runs-$day.jsonl")
wc_s=$(measure wc -l "logs/runs-$day.jsonl")
status_s=$(measure "$program" status)
json_s=$(measure "$program" status --json)
echo "$lines lines, $bytes bytes: status ${status_s} s, status --json ${json_s} s, cat ${cat_s} s, wc -l ${wc_s} s"
awk -v s="$status_s" -v w="$wc_s" -v n="$lines" 'BEGIN {
    printf "status reads %.0f lines/s; %.1f times wc -l\n", n / s, (w > 0 ? s / w : 0)
}'
"$program" status 2>&1 | tail -n 1
