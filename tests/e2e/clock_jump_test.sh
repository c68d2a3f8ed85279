#!/usr/bin/env bash
# The system clock set forward and back while the program runs, as the program sees it: a
# preloaded library moves its wall clock (elapsed time goes on unchanged, as with a real change).
# Forward to the next day: runs go on every second, records go to the new date's file. Forward
# again while ./logs is read-only: those records are reported, and land once it is writable.
# Back three seconds: an every-second entry goes on from the new time, so those seconds run again.
# Each step writes its one record.
if [ -z "${VANTREL_FAULT_NAMESPACE:-}" ] && [ -z "${VANTREL_RUNNER:-}" ] && [ "$(id -u)" = 0 ] &&
    unshare -m --propagation private true 2>/dev/null; then
    VANTREL_FAULT_NAMESPACE=1 exec unshare -m --propagation private bash "$0" "$@"
fi
source "$(dirname "$0")/fault_lib.sh"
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
mounts=no
mkdir "$work/probe"
if [ -n "${VANTREL_FAULT_NAMESPACE:-}" ] && mount -t tmpfs -o size=64k tmpfs "$work/probe" 2>/dev/null; then
    umount "$work/probe"
    mounts=yes
fi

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
# An ASan build insists on coming first among the loaded libraries; the preload is harmless to it.
(sleep 22) | VANTREL_CLOCK_OFFSET_FILE="$offset_file" LD_PRELOAD="$work/clock_offset.so" \
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" \
    "$VANTREL" >stdout 2>stderr &
pid=$!
sleep 3.5
echo $day >"$offset_file"
sleep 4
if [ "$mounts" = yes ]; then
    mount -t tmpfs -o ro,size=64k,mode=0755 tmpfs logs
fi
echo $((2 * day)) >"$offset_file"
sleep 3
if [ "$mounts" = yes ]; then
    umount logs
fi
sleep 3
echo $((2 * day - 3)) >"$offset_file"
finish_run
expect_status 0

reported=$(grep -c "^Failed to write to log, " stderr || true)
# Three steps, each told in one record; those written while ./logs was read-only are reported.
notices=$(count_records "system clock stepped" logs/vantrel-*.log)
expect_between "clock step records" "$(count_records '"msg":"system clock stepped forward by 24h0m0s"' logs/vantrel-*.log)" 1 2
expect_between "clock step records" "$(count_records '"msg":"system clock stepped back by 3s"' logs/vantrel-*.log)" 1 1
reported=$((reported - (3 - notices)))
if [ "$mounts" = yes ]; then
    expect_err_contains "failed to open file ./logs/vantrel-$d2.log: open ./logs/vantrel-$d2.log: Read-only file system"
    expect_between "reported records" "$reported" 2 5
else
    skip_case "read-only ./logs part: needs root and a private mount namespace"
    expect_between "reported records" "$reported" 0 0
fi
ticks() { count_records "执行命令： echo tick" "logs/vantrel-$1.log"; }
expect_between "records of the first day" "$(ticks "$d0")" 2 4
expect_between "records of the next day" "$(ticks "$d1")" 3 5
landed=$(($(ticks "$d0") + $(ticks "$d1") + $(ticks "$d2")))
expect_accounted "$landed" "$reported"
# No second is left without its run, and only the three seconds stepped back over run twice.
runs=$(count_lines runs.txt)
expect_between "runs" "$runs" 19 23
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
