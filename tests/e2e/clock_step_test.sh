#!/usr/bin/env bash
# Steps of the system clock, as the program sees them through a preloaded library that moves its
# wall clock while elapsed time runs on: set back an hour and restored, set forward a day and
# corrected. After each step an every-second entry and an interval entry run again at once, a
# fixed-time entry stays where it was, and the step is told in one record. Under wine the library
# has to be in the wine server too, which reads the clock for the program: a prefix of the test's
# own starts a server that inherits it.
source "$(dirname "$0")/fault_lib.sh"
set -e

new_case clock_steps
compiler=$(command -v c++ || command -v g++ || true)
if [ -z "$compiler" ] ||
    ! "$compiler" -shared -fPIC -O2 -o "$work/clock_offset.so" "$(dirname "$0")/clock_offset_preload.cpp"; then
    skip_case "no C++ compiler to build the clock library"
    finish
    exit 0
fi

if on_wine; then
    export WINEPREFIX="$work/wineprefix"
    trap 'wineserver -k 2>/dev/null; rm -rf "$work"' EXIT
fi
offset_file="$case_dir/offset"
echo 0 >"$offset_file"
# The fixed-time entry is due three minutes from now, so no step below reaches it.
fixed=$(date -u -d "@$(($(date +%s) + 180))" '+%S %M %H')
write_config '* * * * * *|echo x>>second.txt' '@every 2s|echo x>>every.txt' \
    "TZ=UTC $fixed * * *|echo x>>fixed.txt"
mkfifo input
exec 7<>input
VANTREL_CLOCK_OFFSET_FILE="$offset_file" LD_PRELOAD="$work/clock_offset.so" \
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" \
    $VANTREL_RUNNER "$VANTREL" <input >stdout 2>stderr &
pid=$!

# runs_grow FILE COUNT: FILE has more than COUNT lines.
runs_grow() { [ "$(count_lines "$1")" -gt "$2" ]; }

# step_to OFFSET: moves the wall clock, then waits until both repeating entries have run after it.
step_to() {
    local second every
    second=$(count_lines second.txt)
    every=$(count_lines every.txt)
    echo "$1" >"$offset_file"
    wait_until "every-second run after the step to $1" runs_grow second.txt $((second + 1))
    wait_until "interval run after the step to $1" runs_grow every.txt "$every"
}

# The first runs; a new wine prefix takes a while to be made, so allow a minute.
for _ in $(seq 600); do
    runs_grow every.txt 0 && break
    sleep 0.1
done
wait_until "first runs" runs_grow every.txt 0
step_to -3600
step_to 0
step_to 86400
step_to 0
echo >&7
finish_run
exec 7>&-
expect_status 0

for step in "back by 1h0m0s" "forward by 1h0m0s" "forward by 24h0m0s" "back by 24h0m0s"; do
    expect_between "records of the step $step" \
        "$(count_records "\"level\":\"info\",\"msg\":\"system clock stepped $step\"" logs/vantrel-*.log)" 1 1
done
expect_between "fixed-time runs" "$(count_lines fixed.txt)" 0 0
expect_whole_lines logs/vantrel-*.log
finish
