#!/usr/bin/env bash
# Runs that outlast their period pile up beside each other: forty every-second entries whose
# command takes five seconds keep some two hundred runs going at once; every finished run is
# logged, and no run is held back by the others. Under wine, four entries of two seconds.
source "$(dirname "$0")/lib.sh"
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
log=logs/vantrel-$(date +%Y-%m-%d).log
runs_ended() { [ "$(count_lines runs.txt)" -ge "$1" ]; }
records_landed() { [ "$(count_records "输出： slow" "$log")" -ge "$1" ]; }
patience=120
# Started half-way through a second, so that the end of input does not meet a wave of runs
# that end together.
sleep "$(date +%s.%N | awk '{d = 0.5 - ($1 - int($1)); if (d < 0) d += 1; print d}')"
start_running
# Once the first wave has ended, a run of every entry starts each second while `length` older
# ones are still going.
wait_until "the first wave of runs" runs_ended "$entries"
# Under wine the children are Windows processes of their own server; only the Linux build
# shows them as children of the program.
in_flight=$(pgrep -c -P "$pid" || true)
waves=4
wait_until "$waves waves of records" records_landed $((entries * waves))
stop_running
expect_status 0
[ -z "$(grep -v '^failed to rotate: ' stderr || true)" ] || fail "$case_name: unexpected stderr: $err"
landed=$(count_records "输出： slow" "$log")
# Runs end in waves of one per entry; a wave that is still being logged when input ends under
# load (a sanitizer build, a busy CI machine) is abandoned with the program, as designed.
expect_accounted "$landed" 0 "$entries"
expect_whole_lines "$log"
if ! on_wine; then
    expect_between "runs in flight" "$in_flight" $((entries * (length - 1))) $((entries * (length + 1)))
fi
echo "entries $entries, runs in flight after the first wave: $in_flight, records: $landed"
finish
