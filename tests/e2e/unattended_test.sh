#!/usr/bin/env bash
# The command line of packaging/vantrel.service: standard input is a FIFO opened for reading and
# writing, so it never ends by itself; a line written into it stops the program.
source "$(dirname "$0")/lib.sh"
set -e
if [ -n "$VANTREL_RUNNER" ]; then
    echo "systemd recipe is Linux only; skipped"
    exit 0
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
sleep 3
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
