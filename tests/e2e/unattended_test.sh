#!/usr/bin/env bash
# packaging/vantrel.service: the unit passes systemd's own check, and its command line works:
# standard input is a FIFO opened for reading and writing, so it never ends by itself; a line
# written into it stops the program.
source "$(dirname "$0")/lib.sh"
set -e
if on_wine; then
    echo "systemd recipe is Linux only; skipped"
    exit 0
fi

new_case unit_file
if command -v systemd-analyze >/dev/null 2>&1; then
    # It reports what it ignores (an unknown key, a bad value) yet exits 0, so any output fails.
    report=$(systemd-analyze verify --man=no "$VANTREL_SOURCE_DIR/packaging/vantrel.service" 2>&1) ||
        fail "unit_file: systemd-analyze verify failed: $report"
    [ -z "$report" ] || fail "unit_file: systemd-analyze verify: $report"
else
    skip_case "systemd-analyze is not installed"
fi

new_case fifo
cat >config.json <<'JSON'
{"app": {"model": "s", "exec_mode": "bash",
         "crontab_cmd": [{"cmd": "echo unattended", "crontab": "* * * * * *"}]}}
JSON
mkfifo stdin
unit_line=$(sed -n 's/^ExecStart=//p' "$VANTREL_SOURCE_DIR/packaging/vantrel.service")
unit_line=${unit_line//\/opt\/vantrel\/bin\/vantrel/$VANTREL}
unit_line=${unit_line//\/run\/vantrel\/stdin/$case_dir/stdin}
eval "$unit_line" >stdout 2>stderr &
pid=$!
has_record() { has_records 1 "$case_dir"/logs/vantrel-*.log; }
wait_until "record" has_record
kill -0 "$pid" 2>/dev/null || fail "fifo: program ended before its line (stderr: $(cat stderr))"
stop_line=$(sed -n 's/^ExecStop=//p' "$VANTREL_SOURCE_DIR/packaging/vantrel.service")
stop_line=${stop_line//\/run\/vantrel\/stdin/$case_dir/stdin}
eval "$stop_line"
set +e
wait "$pid"
status=$?
set -e
expect_status 0
log=$(ls logs/vantrel-*.log 2>/dev/null | head -n 1)
[ -n "$log" ] || fail "fifo: no log file"
grep -qF '"msg":"执行命令： echo unattended 输出： unattended\n"' "$log" ||
    fail "fifo: no record of the run in $log"
finish
