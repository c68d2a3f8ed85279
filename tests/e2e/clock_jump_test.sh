#!/usr/bin/env bash
# The system clock set forward and back while the program runs, as the program sees it: a
# preloaded library moves its wall clock (elapsed time goes on unchanged, as with a real change).
# Forward to the next day: runs go on every second, records go to the new date's file. Forward
# again while ./logs is read-only: those records are reported, and land once it is writable.
# Back three seconds: an every-second entry goes on from the new time, so those seconds run again.
# Each step writes its one record.
source "$(dirname "$0")/lib.sh"
enter_mount_namespace "$@"
set -e

new_case clock_jumps
compiler=$(command -v c++ || command -v g++ || true)
if on_wine; then
    skip_case "wine reads the clock in its own server, out of reach of a preloaded library"
    finish
    exit 0
fi
if [ -z "$compiler" ] ||
    ! "$compiler" -shared -fPIC -O2 -o "$work/clock_offset.so" "$(dirname "$0")/clock_offset_preload.cpp"; then
    skip_case "no C++ compiler to build the clock library"
    finish
    exit 0
fi
probe_mounts

day=86400
now=$(date +%s)
date_at() { date -d "@$((now + $1))" +%Y-%m-%d; }
d0=$(date_at 0)
d1=$(date_at $day)
d2=$(date_at $((2 * day)))
offset_file="$case_dir/offset"
echo 0 >"$offset_file"
# Each run prints the second in which it started, as the program's clock reads it.
write_config '* * * * * *|echo tick $(date +%s); echo x >>runs.txt'
ticks() { count_records "执行命令： echo tick" "logs/vantrel-$1.log"; }
ticks_at_least() { [ "$(ticks "$1")" -ge "$2" ]; }
reported_at_least() { [ "$(grep -c "^Failed to write to log, " stderr || true)" -ge "$1" ]; }
stepped_back() { [ "$(count_records '"msg":"system clock stepped back by 3s"' logs/vantrel-*.log)" -ge 1 ]; }
# Each step waits for what the one before it must have caused; a loaded machine only makes the
# run longer.
patience=60
# An ASan build insists on coming first among the loaded libraries; the preload is harmless to it.
start_running VANTREL_CLOCK_OFFSET_FILE="$offset_file" LD_PRELOAD="$work/clock_offset.so" \
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
wait_until "two records of the first day" ticks_at_least "$d0" 2
echo $day >"$offset_file"
wait_until "three records of the next day" ticks_at_least "$d1" 3
if [ "$mounts" = yes ]; then
    mount -t tmpfs -o ro,size=64k,mode=0755 tmpfs logs
fi
echo $((2 * day)) >"$offset_file"
if [ "$mounts" = yes ]; then
    # The step's own record is reported too.
    wait_until "two reported records" reported_at_least 3
    umount logs
fi
wait_until "two records of the third day" ticks_at_least "$d2" 2
echo $((2 * day - 3)) >"$offset_file"
wait_until "the step back" stepped_back
back_from=$(ticks "$d2")
wait_until "four runs after the step back" ticks_at_least "$d2" $((back_from + 4))
stop_running
expect_status 0

reported=$(grep -c "^Failed to write to log, " stderr || true)
# Three steps, each told in one record; those written while ./logs was read-only are reported.
notices=$(count_records "system clock stepped" logs/vantrel-*.log)
expect_between "clock step records" "$(count_records '"msg":"system clock stepped forward by 24h0m0s"' logs/vantrel-*.log)" 1 2
expect_between "clock step records" "$(count_records '"msg":"system clock stepped back by 3s"' logs/vantrel-*.log)" 1 1
reported=$((reported - (3 - notices)))
if [ "$mounts" = yes ]; then
    expect_err_contains "failed to open file ./logs/vantrel-$d2.log: open ./logs/vantrel-$d2.log: Read-only file system"
    expect_between "reported records" "$reported" 2 6
else
    skip_case "read-only ./logs part: needs root and a private mount namespace"
    expect_between "reported records" "$reported" 0 0
fi
expect_between "records of the first day" "$(ticks "$d0")" 2 5
expect_between "records of the next day" "$(ticks "$d1")" 3 6
landed=$(($(ticks "$d0") + $(ticks "$d1") + $(ticks "$d2")))
expect_accounted "$landed" "$reported"
# Only the three seconds stepped back over run twice.
runs=$(count_lines runs.txt)
# A record's time is taken when its run ends, so a run started just before the clock went back
# may carry an earlier second than the run before it; the start seconds are what must not repeat.
repeated=$(sed -n 's/.*输出： tick \([0-9]*\).*/\1/p' logs/vantrel-*.log | sort | uniq -d)
starts=$(sed -n 's/.*输出： tick \([0-9]*\).*/\1/p' logs/vantrel-*.log | grep -c . || true)
expect_between "runs with their start second" "$starts" "$landed" "$landed"
expect_between "seconds run twice" "$(echo "$repeated" | grep -c . || true)" 0 3
after_back=$(sed -n 's/.*"time":"\([^"]*\)".*/\1/p' "logs/vantrel-$d2.log" | tail -n 1)
[ -n "$after_back" ] || fail "$case_name: nothing logged on the third day"
[ "$(readlink logs/vantrel.log)" = "vantrel-$d2.log" ] ||
    fail "$case_name: link points at $(readlink logs/vantrel.log), expected vantrel-$d2.log"
expect_whole_lines logs/vantrel-*.log
echo "runs $runs, records $d0: $(ticks "$d0"), $d1: $(ticks "$d1"), $d2: $(ticks "$d2"), reported $reported"
finish
