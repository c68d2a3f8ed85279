#!/usr/bin/env bash
# Runs that outlast their period pile up beside each other: forty every-second entries whose
# command takes five seconds keep some two hundred runs going at once; every finished run is
# logged, and no run is held back by the others. Under wine, four entries of two seconds.
source "$(dirname "$0")/fault_lib.sh"
set -e

new_case two_hundred_runs
if on_wine; then
    entries=4
    slow_cmd="ping -n 3 127.0.0.1 >nul& echo x>>runs.txt& echo slow"
    length=2
else
    entries=40
    slow_cmd="sleep 5; echo x >>runs.txt; echo slow"
    length=5
fi
list=()
for _ in $(seq 1 "$entries"); do list+=("* * * * * *|$slow_cmd"); done
write_config "${list[@]}"
# Started half-way through a second, so that the end of input does not meet a wave of runs
# that end together.
sleep "$(date +%s.%N | awk '{d = 0.5 - ($1 - int($1)); if (d < 0) d += 1; print d}')"
start_for 11
sleep 8
# Under wine the children are Windows processes of their own server; only the Linux build
# shows them as children of the program.
in_flight=$(pgrep -c -P "$pid" || true)
finish_run
expect_status 0
[ -z "$(grep -v '^failed to rotate: ' stderr || true)" ] || fail "$case_name: unexpected stderr: $err"
log=$(ls logs/vantrel-*.log | head -n 1)
landed=$(count_records "输出： slow" "$log")
# Runs end in waves of one per entry; a wave that is still being logged when input ends under
# load (a sanitizer build, a busy CI machine) is abandoned with the program, as designed.
expect_accounted "$landed" 0 "$entries"
# Runs started in the first 11 - length seconds have ended and are logged; under wine a start
# of cmd takes up to a second more.
slack=1
if on_wine; then slack=4; fi
expect_between "landed records" "$landed" $((entries * (11 - length - slack))) $((entries * (11 - length + 1)))
expect_whole_lines "$log"
if ! on_wine; then
    expect_between "runs in flight" "$in_flight" $((entries * (length - 1))) $((entries * (length + 1)))
fi
echo "entries $entries, runs in flight after 8 s: $in_flight, records: $landed"
finish
