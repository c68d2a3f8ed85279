#!/usr/bin/env bash
# The log directory damaged while the program runs: in the way, unwritable, full, locked. Each
# case shows that the program keeps running, that every run's record either lands whole or is
# reported on standard error, and that records land again once the damage is undone.
# Mount cases run in a private mount namespace (root with unshare), so nothing leaks out.
source "$(dirname "$0")/lib.sh"
enter_mount_namespace "$@"
set -e

today=$(date +%Y-%m-%d)
today_log="./logs/vantrel-$today.log"
tick="执行命令： echo tick"
probe_mounts

# reported: the "Failed to write to log" lines of the case.
reported() { grep -c "^Failed to write to log, " "$case_dir/stderr" || true; }

new_case left_lock
mkdir logs
: >"$today_log"_lock
write_config "* * * * * *|$(tick_cmd)"
start_for 4
finish_run
expect_status 0
expect_err_contains "failed to rotate: open ${today_log}_lock: "
[ "$(count_lines stderr)" = 1 ] || fail "$case_name: expected one line on stderr: $err"
landed=$(count_records "$tick" "$today_log")
expect_between "landed records" "$landed" 1 5
expect_accounted "$landed" 0
[ -e "$today_log"_lock ] || fail "$case_name: the lock file of another writer was removed"
[ ! -e logs/vantrel.log ] || fail "$case_name: link made although the lock was taken"

new_case logs_is_a_file
printf 'in the way' >logs
write_config "* * * * * *|$(tick_cmd)"
start_for 6
wait_until "failed record" has_failure_line
rm logs
finish_run
expect_status 0
expect_err_contains "Failed to write to log, "
expect_err_contains "failed to create directory logs: mkdir logs: "
landed=$(count_records "$tick" "$today_log")
expect_between "landed records" "$landed" 1 5
expect_between "reported records" "$(reported)" 1 4
expect_accounted "$landed" "$(reported)"
expect_whole_lines "$today_log"

# Moving the directory away and putting a file in its place does not cost a record: the file
# cannot be made again under its name, which is said once, and records follow the open file.
new_case logs_moved_away
mkdir logs
write_config "* * * * * *|$(tick_cmd)"
start_for 6
wait_until "record" has_records 1 logs/vantrel-"$today".log
mv logs logs.old
printf 'in the way' >logs
finish_run
expect_status 0
expect_err_contains "failed to re-create log file: failed to create directory logs: mkdir logs: "
[ "$(grep -c '^failed to re-create log file: ' stderr)" = 1 ] || fail "$case_name: stderr: $err"
# Wine reports its links as made but makes none: its one switch reports the failed rename.
if grep -v -e '^failed to rotate: ' -e '^failed to re-create log file: ' stderr | grep -q .; then
    fail "$case_name: unexpected stderr: $err"
fi
landed=$(count_records "$tick" logs.old/vantrel-*.log)
expect_between "landed records" "$landed" 2 6
expect_accounted "$landed" 0
expect_whole_lines logs.old/vantrel-*.log

if [ "$mounts" = yes ]; then
    new_case read_only_logs
    mkdir logs
    mount -t tmpfs -o ro,size=64k,mode=0755 tmpfs logs
    write_config "* * * * * *|$(tick_cmd)"
    start_for 6
    wait_until "failed record" has_failure_line
    mount -o remount,rw logs
    finish_run
    expect_status 0
    expect_err_contains "failed to open file $today_log: open $today_log: Read-only file system"
    landed=$(count_records "$tick" "$today_log")
    expect_between "landed records" "$landed" 1 5
    expect_between "reported records" "$(reported)" 1 4
    expect_accounted "$landed" "$(reported)"
    expect_whole_lines "$today_log"
    umount logs

    # Records of 1.6 KB against 4 KiB pages: the disk fills up in the middle of a record.
    new_case disk_full
    mkdir logs
    mount -t tmpfs -o size=64k,mode=0755 tmpfs logs
    write_config "* * * * * *|printf %01500d 0; echo x >>runs.txt"
    start_for 9
    wait_until "records" has_records 2 "$today_log"
    dd if=/dev/zero of=logs/filler bs=4k 2>/dev/null || true
    sleep 3.5
    rm logs/filler
    finish_run
    expect_status 0
    expect_err_contains "Failed to write to log, write $today_log: No space left on device"
    landed=$(count_records "执行命令： printf" "$today_log")
    expect_between "landed records" "$landed" 4 8
    expect_accounted "$landed" "$(reported)"
    expect_whole_lines "$today_log"
    umount logs
else
    case_name=read_only_logs
    skip_case "needs root and a private mount namespace (unshare -m), and the Linux build"
    case_name=disk_full
    skip_case "needs root and a private mount namespace (unshare -m), and the Linux build"
fi

new_case file_size_limit
if on_wine; then
    skip_case "a file size limit would also hit wine's own files"
else
    # The same cut-off record as a full disk, without privileges: a 4 KiB limit on file size.
    write_config "* * * * * *|printf %01500d 0; echo x >>runs.txt"
    set +e
    (
        trap '' XFSZ
        ulimit -f 4
        (sleep 5) | "$VANTREL" >stdout 2>stderr
    )
    status=$?
    set -e
    err=$(cat stderr)
    expect_status 0
    expect_err_contains "Failed to write to log, write $today_log: File too large"
    landed=$(count_records "执行命令： printf" "$today_log")
    expect_between "landed records" "$landed" 2 2
    expect_accounted "$landed" "$(reported)"
    expect_whole_lines "$today_log"
fi

# A command that leaves a background process holding its output: that run lasts until the
# process ends, and the other task keeps running meanwhile.
new_case output_held_open
if on_wine; then
    skip_case "cmd has no background process that inherits the output pipe"
else
    second=$(((10#$(date +%S) + 3) % 60))
    write_config "$second * * * * *|sleep 3 & echo held \$(date +%s)" "* * * * * *|$(tick_cmd)"
    start_for 10
    finish_run
    expect_status 0
    held=$(grep -F '输出： held ' "$today_log" || true)
    [ "$(printf '%s\n' "$held" | grep -c .)" = 1 ] || fail "$case_name: expected one held record: $held"
    started=$(printf '%s' "$held" | sed -n 's/.*输出： held \([0-9]*\).*/\1/p')
    logged=$(date -d "$(printf '%s' "$held" | sed -n 's/.*"time":"\([^"]*\)".*/\1/p')" +%s)
    expect_between "seconds from start to record of the held run" $((logged - started)) 3 4
    landed=$(count_records "$tick" "$today_log")
    expect_between "landed records" "$landed" 8 10
    expect_accounted "$landed" 0
fi

finish
