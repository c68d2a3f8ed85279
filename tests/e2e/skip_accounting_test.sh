#!/usr/bin/env bash
# Skip reports are complete: 2,000 entries due every second of a ten-second window fall behind
# twice (SIGSTOP, then SIGCONT); for every entry its runs and the skips its reports name (by
# TaskId and expression, the second fall told only at the stop) add up to the ten activations.
source "$(dirname "$0")/lib.sh"
set -e

new_case skip_accounting
if on_wine; then
    # Every run is a process start, which takes wine about a second: 2,000 a second are out of
    # its reach. The accounting is the Scheduler's own, on both systems.
    skip_case "wine cannot start 2,000 processes a second"
    finish
    exit 0
fi
entries=2000
window=10
# The window starts far enough ahead for registration, and within one minute.
start=$(($(date +%s) + 10))
second=$((10#$(date -d "@$start" +%S)))
if [ $((second + window)) -gt 60 ]; then
    start=$((start + 60 - second))
fi
read -r s m h d mo <<<"$(date -d "@$start" '+%S %M %H %d %m')"
expression="$((10#$s))-$((10#$s + window - 1)) $((10#$m)) $((10#$h)) $((10#$d)) $((10#$mo)) *"
specs=()
for i in $(seq 1 "$entries"); do
    specs+=("$expression|echo t$i")
done
write_config "${specs[@]}"
start_running
threads() { ls "/proc/$pid/task" 2>/dev/null | wc -l; }
now_past() { [ "$(date +%s)" -ge "$1" ]; }
skip_records() { count_records "activations skipped: the program fell behind" logs/vantrel-*.log; }
has_skip_records() { [ "$(skip_records)" -ge "$1" ]; }
patience=60 wait_until "the window" now_past $((start + 1))
# Two falls behind inside the window: the first is told at once, the second only at the stop.
kill -STOP "$pid"
sleep 2
kill -CONT "$pid"
wait_until "the first reports" has_skip_records "$entries"
kill -STOP "$pid"
sleep 2
kill -CONT "$pid"
patience=60 wait_until "the window's end" now_past $((start + window + 1))
# Every run has written its record once no job thread is left: the main thread, the loop, the
# notices' and standard error's.
few_threads() { [ "$(threads)" -le 4 ]; }
patience=120 wait_until "the runs' end" few_threads
stop_running
expect_status 0
expect_whole_lines logs/vantrel-*.log

# TaskId to command from the table, runs per command and skips per TaskId from the log.
totals=$(
    {
        sed -n 's/^| *\([0-9][0-9]*\) | .* | *echo \(t[0-9]*\) *| *nil *|$/id \1 \2/p' stdout
        LC_ALL=C grep -ho '"msg":"执行命令： echo t[0-9]* 输出：' logs/vantrel-*.log |
            sed 's/.*echo \(t[0-9]*\) .*/run \1/'
        LC_ALL=C grep -ho '"msg":"task [0-9]* ([^)]*): [0-9]* activations skipped' logs/vantrel-*.log |
            sed 's/"msg":"task \([0-9]*\) ([^)]*): \([0-9]*\) .*/skip \1 \2/'
    } | awk -v window="$window" -v entries="$entries" '
        $1 == "id" { name[$2] = $3; ids++ }
        $1 == "run" { runs[$2]++; allRuns++ }
        $1 == "skip" { skips[$2] += $3; reports[$2]++; allSkips += $3 }
        END {
            for (id in name) { due[name[id]] += skips[id]; if (reports[id] >= 2) twice++ }
            for (id in name) { n = name[id]; if (due[n] + runs[n] != window) wrong++ }
            printf "%d %d %d %d %d\n", ids, wrong + 0, allRuns + 0, allSkips + 0, twice + 0
        }')
read -r ids wrong runs skips twice <<<"$totals"
expect_between "entries in the table" "$ids" "$entries" "$entries"
expect_between "entries whose runs and skips miss the $window activations" "$wrong" 0 0
expect_between "runs and skips" $((runs + skips)) $((entries * window)) $((entries * window))
# Both falls behind were seen, the second told at the stop.
expect_between "skipped activations" "$skips" "$entries" $((entries * window))
expect_between "entries told twice" "$twice" 1 "$entries"
finish
