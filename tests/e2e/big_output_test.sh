#!/usr/bin/env bash
# A command that prints a large output: its record is logged whole, as one line, and the records
# of another task keep landing. VANTREL_BIG_MIB sets the size (default 256 MiB for the Linux
# build, 16 MiB under wine, whose cmd copies a file slowly); the peak resident memory is printed.
source "$(dirname "$0")/lib.sh"
set -e
# Byte-wise matching: in a UTF-8 locale grep takes minutes over a line of this size.
export LC_ALL=C

new_case big_output
if on_wine; then
    mib=${VANTREL_BIG_MIB:-16}
    head -c $((mib * 1048576)) /dev/zero | tr '\000' Q >big.txt
    big_cmd="type big.txt"
    # The command text holds no Q.
    extra_q=0
else
    mib=${VANTREL_BIG_MIB:-256}
    big_cmd="head -c $((mib * 1048576)) /dev/zero | tr '\\000' Q"
    extra_q=1
fi
bytes=$((mib * 1048576))
second=$(((10#$(date +%S) + 2) % 60))
write_config "$second * * * * *|$big_cmd" "* * * * * *|$(tick_cmd)"
peak=0
# Under wine, pid is wine's launcher; the figure is then only printed when /proc shows it.
sample_peak() {
    local hwm
    hwm=$(sed -n 's/^VmHWM:[[:space:]]*\([0-9]*\) kB/\1/p' "/proc/$pid/status" 2>/dev/null || true)
    if [ -n "$hwm" ] && [ "$hwm" -gt "$peak" ]; then peak=$hwm; fi
}
log=logs/vantrel-$(date +%Y-%m-%d).log
has_big_record() {
    sample_peak
    [ "$(count_records '输出： QQQ' "$log")" -ge 1 ]
}
# The lines after the large record fit in the end of the file, which is read without it.
ticks_after_big() {
    sample_peak
    [ "$(tail -c 65536 "$log" | LC_ALL=C grep -c '执行命令： echo tick' || true)" -ge 3 ]
}
# The large run starts within two seconds, or a minute later after a slow start; a sanitizer
# build on a busy machine takes its time over the output.
patience=300
start_running
wait_until "record of the large output" has_big_record
wait_until "three records after the large one" ticks_after_big
stop_running
expect_status 0
# Where links cannot be made (wine), each change of file says so on stderr.
[ -z "$(tr -d '\r' <stderr | grep -v -e '^failed to rotate: ' -e '^$' || true)" ] ||
    fail "$case_name: unexpected stderr: $(od -c stderr | head -n 20)"
big_lines=$(grep -c '^{"level":"info","msg":"执行命令： '"${big_cmd%% *}" "$log" || true)
[ "$big_lines" = 1 ] || fail "$case_name: $big_lines records of the large output, expected 1"
q=$(grep '^{"level":"info","msg":"执行命令： '"${big_cmd%% *}" "$log" | tr -cd Q | wc -c)
[ "$q" = $((bytes + extra_q)) ] || fail "$case_name: the record holds $q bytes of output, expected $bytes"
expect_whole_lines "$log"
# The ticks before and after the large record all landed.
landed=$(count_records "执行命令： echo tick" "$log")
expect_accounted "$landed" 0
big_line=$(grep -nm1 -F '输出： QQQ' "$log" | cut -d: -f1)
after=$(grep -nF "执行命令： echo tick" "$log" | awk -F: -v big="$big_line" '$1 > big {n++} END {print n + 0}')
expect_between "records after the large one" "$after" 3 "$landed"
echo "output of $mib MiB: record of $(grep 'QQQ' "$log" | wc -c) bytes, peak resident ${peak} kB"
finish
