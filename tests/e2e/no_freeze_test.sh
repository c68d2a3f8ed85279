#!/usr/bin/env bash
# No write freezes the program: a FIFO planted as today's log file is never written to, a log
# write that never returns (a hung disk, played by a preloaded library) and a standard-error pipe
# whose reader never reads hold nothing up. Runs go on, and a line or SIGTERM ends the program
# within 10 s.
source "$(dirname "$0")/lib.sh"
set -e

today=$(date +%Y-%m-%d)
today_log="./logs/vantrel-$today.log"

has_runs() { [ "$(count_lines runs.txt)" -ge "$1" ]; }
has_err_line() { grep -qF -- "$1" "$2"; }

# stop_within_10s HOW: a line or SIGTERM (HOW line or term), then the program must end within
# 10 s; a program still running then is killed and fails the case. Sets status.
stop_within_10s() {
    if [ "$1" = line ]; then
        (echo >&"$input_fd") 2>/dev/null || true
    else
        kill -TERM "$pid"
    fi
    patience=10 wait_until "end within 10 s of the stop" has_ended
    is_running && kill -KILL "$pid"
    exec {input_fd}>&-
    set +e
    wait "$pid"
    status=$?
    set -e
    out=$(cat "$case_dir/stdout")
    err=$(cat "$case_dir/stderr" 2>/dev/null || true)
}

expect_stop_status() {
    if [ "$1" = line ]; then expect_status 0; else expect_status 143; fi
}

stops="line term"
on_wine && stops=line # Windows has no SIGTERM

# A FIFO as today's log file, nobody reading it: records are refused, runs go on. The records
# are large, so that a FIFO written to would soon be full.
big_output="head -c 100000 /dev/zero | tr '\\000' Q"
on_wine && big_output="type big.txt"
head -c 100000 /dev/zero | tr '\000' Q >"$work/big.txt"
for stop in $stops; do
    new_case "fifo_log_file_$stop"
    mkdir logs
    mkfifo "$today_log"
    cp "$work/big.txt" .
    write_config "* * * * * *|$(tick_cmd)" "* * * * * *|$big_output"
    start_running
    wait_until "runs beside the FIFO" has_runs 4
    wait_until "the refusal on standard error" has_err_line "not a regular file" stderr
    stop_within_10s "$stop"
    expect_stop_status "$stop"
    [ -p "$today_log" ] || fail "$case_name: the FIFO was replaced"
    expect_err_contains "Failed to write to log, no log file to write to: failed to open file $today_log: open $today_log: not a regular file"
    # Two records a second, at most one line a second: the others are counted.
    lines=$(grep -c 'not a regular file' stderr || true)
    runs=$(count_lines runs.txt)
    [ "$lines" -le $((runs + 1)) ] || fail "$case_name: $lines failure lines for $runs seconds"
    grep -q 'not a regular file (.* more like it dropped)$' stderr ||
        fail "$case_name: no count of dropped lines: $err"
done

# A log write that never returns, as on a hung disk: a preloaded library holds the first large
# record in the middle. A fall behind (SIGSTOP, then SIGCONT) makes the run loop report skips
# while the log is held: runs go on all the same, and the stop is bounded.
compiler=$(command -v c++ || command -v g++ || true)
for stop in $stops; do
    new_case "hung_write_$stop"
    if on_wine; then
        skip_case "wine writes files in its own server, out of reach of a preloaded library"
        continue
    elif [ -z "$compiler" ] ||
        ! "$compiler" -shared -fPIC -O2 -o "$work/write_hold.so" "$(dirname "$0")/write_hold_preload.cpp"; then
        skip_case "no C++ compiler to build the write library"
        continue
    fi
    mkdir logs
    write_config "* * * * * *|$(tick_cmd)" "* * * * * *|$big_output"
    start_running VANTREL_HOLD_FILE="$case_dir/$today_log" VANTREL_HOLD_DIR="$case_dir" \
        LD_PRELOAD="$work/write_hold.so" \
        ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
    wait_until "the held write" test -e held
    kill -STOP "$pid"
    # The fault itself: three seconds in which nothing of the program runs.
    sleep 3
    kill -CONT "$pid"
    before=$(count_lines runs.txt)
    wait_until "runs while the log is held" has_runs $((before + 6))
    stop_within_10s "$stop"
    expect_stop_status "$stop"
done

# Standard error a full pipe whose reader never reads: every record fails (a file named logs is
# in the way), and the lines that say so wait for a reader that never comes.
for stop in $stops; do
    new_case "full_stderr_$stop"
    printf 'in the way\n' >logs
    write_config "* * * * * *|$(tick_cmd)"
    mkfifo err.fifo input
    exec {err_fd}<>err.fifo
    # The pipe's 64 KiB are filled before the program starts.
    dd if=/dev/zero bs=4096 count=16 of=/dev/fd/$err_fd 2>/dev/null
    runner=${VANTREL_RUNNER:+$(command -v "$VANTREL_RUNNER")}
    $runner "$VANTREL" <input >stdout 2>err.fifo &
    pid=$!
    exec {input_fd}>input
    wait_until "runs while standard error is full" has_runs 4
    stop_within_10s "$stop"
    exec {err_fd}<&-
    expect_stop_status "$stop"
done

# A fatal stop with standard error full: its message cannot go out, and the process ends all the
# same.
new_case fatal_stop_full_stderr
mkfifo err.fifo
exec {err_fd}<>err.fifo
dd if=/dev/zero bs=4096 count=16 of=/dev/fd/$err_fd 2>/dev/null
runner=${VANTREL_RUNNER:+$(command -v "$VANTREL_RUNNER")}
$runner "$VANTREL" </dev/null >stdout 2>err.fifo &
pid=$!
patience=10 wait_until "end within 10 s of a fatal stop" has_ended
is_running && kill -KILL "$pid"
set +e
wait "$pid"
status=$?
set -e
exec {err_fd}<&-
err="(standard error was full)"
expect_status 2

finish
