#!/usr/bin/env bash
# A program that falls behind says so: stopped for three seconds (SIGSTOP, then SIGCONT), each
# every-second entry skips the activations it could not start and tells it in one "error" record
# that names the entry, and runs go on.
source "$(dirname "$0")/fault_lib.sh"
set -e

new_case fell_behind
entries=3
write_config '* * * * * *|echo a' '* * * * * *|echo b' '* * * * * *|echo c'
mkfifo input
exec 7<>input
$VANTREL_RUNNER "$VANTREL" <input >stdout 2>stderr &
pid=$!

skip_records() { count_records "activations skipped: the program fell behind" logs/vantrel-*.log; }
has_skip_records() { [ "$(skip_records)" -ge "$1" ]; }
has_run_records() { [ "$(count_records "执行命令：" logs/vantrel-*.log)" -ge "$1" ]; }

wait_until "first runs" has_run_records $entries
kill -STOP "$pid"
# The fault itself: three seconds in which nothing of the program runs.
sleep 3
kill -CONT "$pid"
wait_until "records of skipped activations" has_skip_records $entries
before=$(count_records "执行命令：" logs/vantrel-*.log)
wait_until "runs after the stop" has_run_records $((before + entries))
echo >&7
finish_run
exec 7>&-
expect_status 0

# One record each for the fault; a late wake-up after it is told at the stop.
expect_between "records of skipped activations" "$(skip_records)" $entries $((2 * entries))
skipped=$(sed -n 's/.*"level":"error","msg":"task [123] (\* \* \* \* \* \*): \([0-9]*\) activations skipped: the program fell behind".*/\1/p' \
    logs/vantrel-*.log)
expect_between "records that name their entry" "$(echo "$skipped" | grep -c .)" "$(skip_records)" "$(skip_records)"
for n in $skipped; do
    expect_between "activations skipped by one entry" "$n" 1 6
done
expect_whole_lines logs/vantrel-*.log
finish
