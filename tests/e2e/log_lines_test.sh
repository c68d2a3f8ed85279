#!/usr/bin/env bash
# Whole lines in the log, whatever happens around it: a file left with half a record, a stop
# during a record, today's file deleted while the program runs, a leftover temporary link, links
# that cannot be made (old files go all the same), and a record made just before midnight.
source "$(dirname "$0")/fault_lib.sh"
set -e

today=$(date +%Y-%m-%d)
today_log="./logs/vantrel-$today.log"
tick="执行命令： echo tick"

# A start after a kill in the middle of a record: the half line is ended before the first record.
new_case half_line_left
mkdir logs
half='{"level":"info","msg":"执行命令： echo cut short'
printf '%s' "$half" >"$today_log"
write_config "* * * * * *|$(tick_cmd)"
start_for 3
finish_run
expect_status 0
[ "$(head -n 1 "$today_log")" = "$half" ] || fail "$case_name: first line: $(head -n 1 "$today_log")"
tail -n +2 "$today_log" >rest.log
expect_whole_lines rest.log
expect_between "landed records" "$(count_records "$tick" rest.log)" 1 3

# A stop (a line on standard input, or SIGTERM) while a record is being written: the record is
# finished before the program ends. A preloaded library holds the write in the middle of the
# record until the stop has come (a FIFO, which would hold it too, is no log file the program
# opens).
compiler=$(command -v c++ || command -v g++ || true)
for stop in line term; do
    new_case "stop_during_record_$stop"
    if on_wine; then
        skip_case "wine writes files in its own server, out of reach of a preloaded library"
        continue
    elif [ -z "$compiler" ] ||
        ! "$compiler" -shared -fPIC -O2 -o "$work/write_hold.so" "$(dirname "$0")/write_hold_preload.cpp"; then
        skip_case "no C++ compiler to build the write library"
        continue
    fi
    mkdir logs
    mkfifo in.fifo
    exec 6<>in.fifo
    second=$(((10#$(date +%S) + 2) % 60))
    write_config "$second * * * * *|head -c 1048576 /dev/zero | tr '\\000' Q"
    VANTREL_HOLD_FILE="$case_dir/$today_log" VANTREL_HOLD_DIR="$case_dir" \
        LD_PRELOAD="$work/write_hold.so" \
        ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" \
        "$VANTREL" <in.fifo >stdout 2>stderr 6<&- &
    pid=$!
    # The program is now held in the middle of its write.
    patience=70 wait_until "the record's write" test -e held
    if [ "$stop" = line ]; then echo >&6; else kill -TERM "$pid"; fi
    touch release
    finish_run
    exec 6<&-
    if [ "$stop" = line ]; then expect_status 0; else expect_status 143; fi
    expect_whole_lines "$today_log"
    # The output and the Q of the command text.
    [ "$(tr -cd Q <"$today_log" | wc -c)" = $((1048576 + 1)) ] || fail "$case_name: the record was cut"
done

# start_held: starts the program with a FIFO as its standard input, held open by this script
# (descriptor 6) until stop_held writes the line that ends it. Sets pid.
start_held() {
    mkfifo in.fifo
    exec 6<>in.fifo
    $VANTREL_RUNNER "$VANTREL" <in.fifo >stdout 2>stderr 6<&- &
    pid=$!
}
stop_held() {
    echo >&6
    finish_run
    exec 6<&-
}

# Today's file deleted, then the whole directory: both times the file is created again.
new_case deleted_while_running
write_config "* * * * * *|$(tick_cmd)"
start_held
wait_until "first record" has_records 1 "$today_log"
rm "$today_log"
wait_until "record in the file made again" has_records 1 "$today_log"
rm -r logs
wait_until "record in the directory made again" has_records 1 "$today_log"
stop_held
expect_status 0
expect_whole_lines "$today_log"
if grep -q "re-create" stderr; then fail "$case_name: $err"; fi

# A temporary link left behind by a switch cut short does not block the link.
new_case leftover_temporary_link
if on_wine; then
    skip_case "wine makes no symbolic links"
else
    mkdir logs
    ln -s vantrel-2000-01-01.log "$today_log"_symlink
    write_config "* * * * * *|$(tick_cmd)"
    start_for 2
    finish_run
    expect_status 0
    [ -z "$err" ] || fail "$case_name: stderr: $err"
    [ "$(readlink logs/vantrel.log)" = "vantrel-$today.log" ] ||
        fail "$case_name: link points to $(readlink logs/vantrel.log)"
    [ ! -e "$today_log"_symlink ] && [ ! -L "$today_log"_symlink ] ||
        fail "$case_name: the temporary link is still there"
fi

# Where the link cannot be made (wine never makes one; natively a directory holds its name),
# files 7 days old are removed all the same and today's file stays.
new_case purge_without_link
mkdir -p logs
on_wine || mkdir logs/vantrel.log
old=logs/vantrel-2000-01-01.log
printf 'old\n' >"$old"
touch -d '8 days ago' "$old"
printf 'recent\n' >logs/vantrel-2000-01-02.log
write_config "* * * * * *|$(tick_cmd)"
start_held
gone() { [ ! -e "$old" ]; }
wait_until "removal of the old file" gone
stop_held
expect_status 0
expect_err_contains "failed to rotate: "
[ -e logs/vantrel-2000-01-02.log ] || fail "$case_name: a recent file was removed"
[ -e "$today_log" ] || fail "$case_name: today's file was removed"

# Records made around midnight (the program's wall clock set to a few seconds before it by the
# clock library of clock_jump_test.sh): each lands in the file of the date its "time" shows.
new_case around_midnight
if on_wine; then
    skip_case "wine reads the clock in its own server, out of reach of a preloaded library"
elif [ -z "$compiler" ] ||
    ! "$compiler" -shared -fPIC -O2 -o "$work/clock_offset.so" "$(dirname "$0")/clock_offset_preload.cpp"; then
    skip_case "no C++ compiler to build the clock library"
else
    echo $(($(date -d 'tomorrow 00:00' +%s) - 4 - $(date +%s))) >offset
    next_day=$(date -d tomorrow +%Y-%m-%d)
    write_config "* * * * * *|$(tick_cmd)" "* * * * * *|$(tick_cmd)"
    mkfifo in.fifo
    exec 6<>in.fifo
    VANTREL_CLOCK_OFFSET_FILE="$case_dir/offset" LD_PRELOAD="$work/clock_offset.so" \
        ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" \
        "$VANTREL" <in.fifo >stdout 2>stderr 6<&- &
    pid=$!
    wait_until "records after midnight" has_records 4 "logs/vantrel-$next_day.log"
    stop_held
    expect_status 0
    for file in logs/vantrel-*-*-*.log; do
        date=${file#logs/vantrel-}
        date=${date%.log}
        other=$(grep -vc "\"time\":\"$date " "$file" || true)
        [ "$other" = 0 ] || fail "$case_name: $other record(s) in $file of another date"
        expect_whole_lines "$file"
    done
    expect_between "records before midnight" "$(count_lines "$today_log")" 1 12
fi

finish
