#!/usr/bin/env bash
# Soak run: vantrel with a busy six-field configuration for a set time, then the records written
# against the records due, peak resident memory, and descriptors and threads at the end against
# the start (they must not grow).
#
#   bench/soak.sh DURATION [PROGRAM]
#
# DURATION in seconds (or with a suffix m for minutes); PROGRAM defaults to build/native/vantrel.
# SOAK_EVERY_SECOND (default 100) entries run every second, SOAK_EVERY_FIFTH (default 20) every
# fifth second and fail, which logs two records per run. Linux only: it reads /proc.
set -eu
export LC_ALL=C

duration=${1:?usage: bench/soak.sh DURATION [PROGRAM]}
case $duration in
*m) duration=$((${duration%m} * 60)) ;;
esac
program=$(realpath "${2:-$(dirname "$0")/../build/native/vantrel}")
every_second=${SOAK_EVERY_SECOND:-100}
every_fifth=${SOAK_EVERY_FIFTH:-20}
[ "$duration" -ge 20 ] || { echo "DURATION must be at least 20 seconds" >&2; exit 1; }

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
{
    printf '{"app": {"model": "s", "exec_mode": "bash", "crontab_cmd": [\n'
    for i in $(seq 1 "$every_second"); do
        printf '{"cmd": "echo soak %d", "crontab": "* * * * * *"},\n' "$i"
    done
    for i in $(seq 1 "$every_fifth"); do
        printf '{"cmd": "echo fifth %d; exit 3", "crontab": "*/5 * * * * *"},\n' "$i"
    done
    printf '{"cmd": "never", "crontab": "0 0 0 30 2 *"}]}}\n'
} >config.json

status_field() { sed -n "s/^$1:[[:space:]]*\\([0-9]*\\).*/\\1/p" "/proc/$pid/status"; }
descriptors() { find "/proc/$pid/fd" -mindepth 1 -maxdepth 1 | wc -l; }
# Samples are taken half-way between two wake-ups, when the runs of a second have ended.
half_second() { sleep "$(date +%s.%N | awk '{d = 0.5 - ($1 - int($1)); if (d < 0) d += 1; print d}')"; }

started=$(date +%s.%N)
(sleep "$duration") | "$program" >stdout 2>stderr &
pid=$!
sleep 4
half_second
fd_start=$(descriptors)
threads_start=$(status_field Threads)
rss_start=$(status_field VmRSS)
# Resident memory every thirty seconds, to tell a plateau from growth.
trend=""
left=$((duration - 8))
while [ "$left" -gt 30 ]; do
    sleep 30
    left=$((left - 30))
    trend="$trend $(status_field VmRSS)"
done
sleep "$left"
half_second
fd_end=$(descriptors)
threads_end=$(status_field Threads)
rss_end=$(status_field VmRSS)
peak=$(status_field VmHWM)
wait "$pid"
stopped=$(date +%s.%N)

# Runs due in whole seconds after the start and at least a second before the stop: the runs of
# the last second may still be going when input ends, and those are abandoned by design.
first=$(awk -v t="$started" 'BEGIN {print int(t) + 1}')
last=$(awk -v t="$stopped" 'BEGIN {print int(t - 1)}')
seconds=$((last - first + 1))
fifths=$(((last / 5) - ((first - 1) / 5)))
expected=$((every_second * seconds + 2 * every_fifth * fifths))
from=$(date -d "@$first" '+%Y-%m-%d %H:%M:%S')
to=$(date -d "@$last" '+%Y-%m-%d %H:%M:%S')
written=$(cat logs/vantrel-*.log | awk -v from="$from" -v to="$to" '
    { t = substr($0, length($0) - 20, 19) }
    t >= from && t <= to { n++ }
    END { print n + 0 }')
bad=$(grep -hcvE '^\{"level":"(info|error)","msg":".*","time":"[0-9-]{10} [0-9:]{8}"\}$' logs/vantrel-*.log |
    awk '{n += $1} END {print n + 0}')

echo "duration:          ${duration} s (${seconds} whole seconds counted, ${from} to ${to})"
echo "entries:           ${every_second} every second, ${every_fifth} every fifth second (failing)"
echo "records written:   ${written} of ${expected} due; malformed lines: ${bad}"
echo "stderr lines:      $(wc -l <stderr)"
echo "peak resident:     ${peak} kB (VmHWM); resident at 5 s ${rss_start} kB, at the end ${rss_end} kB"
echo "resident trend:   ${trend} kB (every 30 s)"
echo "descriptors:       ${fd_start} at 5 s, ${fd_end} at the end"
echo "threads:           ${threads_start} at 5 s, ${threads_end} at the end"
[ "$written" = "$expected" ] && [ "$bad" = 0 ] && [ "$fd_end" -le "$fd_start" ]
