#!/usr/bin/env bash
# The program's surroundings at start: closed or dead standard streams, an input that never ends
# a line, a zone file that never ends, and a second copy started in the same directory.
source "$(dirname "$0")/fault_lib.sh"
set -e

today_log="./logs/vantrel-$(date +%Y-%m-%d).log"
tick="执行命令： echo tick"

# Each closed standard stream gets the null device: no file opened later takes its number, so
# neither the log nor the directory's lock file receives the program's own texts.
for closed in 0 1 2; do
    new_case "closed_$closed"
    mkdir logs
    : >"$today_log"_lock # the first record then writes "failed to rotate" to standard error
    write_config "* * * * * *|$(tick_cmd)"
    set +e
    case $closed in
    0) $VANTREL_RUNNER "$VANTREL" <&- >stdout 2>stderr ;;
    1) (sleep 3; printf '\n') | $VANTREL_RUNNER "$VANTREL" >&- 2>stderr ;;
    2) (sleep 3; printf '\n') | $VANTREL_RUNNER "$VANTREL" >stdout 2>&- ;;
    esac
    status=$?
    set -e
    err=$(cat stderr 2>/dev/null || true)
    expect_status 0
    grep -qsvE '^[0-9]+$' vantrel.lock && fail "$case_name: the lock file holds more than the id"
    # Closed input is the end of input: the program stops before any record.
    [ "$closed" = 0 ] && continue
    expect_between "landed records" "$(count_records "$tick" "$today_log")" 1 4
    expect_whole_lines "$today_log"
    [ "$closed" = 2 ] || expect_err_contains "failed to rotate: "
done

# Standard error a pipe whose reader is gone: the rotation message fails and is dropped, and the
# program runs on. The command's 2 s delay puts the message after the reader has closed.
new_case dead_stderr
mkdir logs
: >"$today_log"_lock
write_config "* * * * * *|sleep 2; echo tick"
[ -z "$VANTREL_RUNNER" ] || write_config "* * * * * *|ping -n 3 127.0.0.1 >NUL & echo tick"
mkfifo err.fifo
: >stderr
exec 4<>err.fifo # a reader while the program opens its standard error
{ (sleep 7) | $VANTREL_RUNNER "$VANTREL" >stdout 2>err.fifo; } 4<&- &
pid=$!
wait_until "start message" grep -q "输入任意键退出" stdout
exec 4<&-
finish_run
expect_status 0
expect_between "landed records" "$(count_records "输出： tick" "$today_log")" 1 5

# A time-zone file that never ends is refused like any unreadable one: the program starts.
new_case endless_zone_file
if [ -n "$VANTREL_RUNNER" ] || [ ! -e /dev/zero ]; then
    skip_case "the Windows build takes its zone from the system, not from a TZ file"
else
    write_config
    set +e
    TZ=/dev/zero timeout 60 "$VANTREL" </dev/null >stdout 2>stderr
    status=$?
    set -e
    out=$(cat stdout)
    err=$(cat stderr)
    expect_status 0
    expect_out_contains "输入任意键退出"
fi

# Input without a line feed is read in blocks: 1 GiB ends the program within the bound (read a
# byte at a time, 100 MiB took from 20 s to minutes). From a file, what follows the first line is left for the next
# reader.
new_case endless_input_line
write_config
set +e
head -c $((1024 * 1048576)) /dev/zero | tr '\000' x | timeout 60 $VANTREL_RUNNER "$VANTREL" >stdout 2>stderr
status=$?
set -e
err=$(cat stderr)
expect_status 0

new_case input_shared_with_script
write_config
printf 'first line\nsecond line\n' >input.txt
set +e
rest=$({ $VANTREL_RUNNER "$VANTREL" >stdout 2>stderr; cat; } <input.txt)
status=$?
set -e
err=$(cat stderr)
expect_status 0
[ "$rest" = "second line" ] || fail "$case_name: the script read on with '$rest'"

# A second copy in the same directory stops at start; once the first has ended, even by SIGKILL,
# the directory is free again. The first copy's input is a FIFO that this script holds open.
new_case second_copy
write_config "* * * * * *|$(tick_cmd)"
mkfifo in.fifo
exec 5<>in.fifo
$VANTREL_RUNNER "$VANTREL" <in.fifo >stdout 2>stderr &
first=$!
wait_until "first record" has_records 1 "$today_log"
set +e
$VANTREL_RUNNER "$VANTREL" </dev/null >second.out 2>second.err
second_status=$?
set -e
[ "$second_status" = 2 ] || fail "$case_name: the second copy ended with $second_status, expected 2"
grep -qE '^another vantrel is running in this directory \(pid [1-9][0-9]*\)$' second.err ||
    fail "$case_name: second copy's message: $(cat second.err)"
# Under wine the id is the Windows process id, which the shell does not see.
[ -n "$VANTREL_RUNNER" ] || grep -qF "(pid $first)" second.err ||
    fail "$case_name: the message does not name pid $first"
[ ! -s second.out ] || fail "$case_name: the second copy printed $(cat second.out)"
kill -0 "$first" 2>/dev/null || fail "$case_name: the first copy ended"
kill -9 "$first"
set +e
wait "$first" 2>/dev/null
$VANTREL_RUNNER "$VANTREL" </dev/null >third.out 2>third.err
third_status=$?
set -e
exec 5<&-
[ "$third_status" = 0 ] || fail "$case_name: after SIGKILL a new copy ended with $third_status: $(cat third.err)"

finish
