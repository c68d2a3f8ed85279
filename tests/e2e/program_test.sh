#!/usr/bin/env bash
# The whole program: registration, the table, runs at their activation times and their records.
source "$(dirname "$0")/lib.sh"
set -e

if on_wine; then
    mode=cmd
    echo_cmd="echo run"
    expected_output='run\\r\\n'
else
    mode=bash
    echo_cmd="echo run"
    expected_output='run\\n'
fi

records_at_least() { [ "$(count_lines "logs/vantrel-$(date +%Y-%m-%d).log")" -ge "$1" ]; }

new_case every_second
cat >config.json <<JSON
{"app": {"model": "s", "exec_mode": "$mode",
         "crontab_cmd": [{"cmd": "$echo_cmd", "crontab": "* * * * * *"}]}}
JSON
start_running
wait_until "two records" records_at_least 2
stop_running
expect_status 0
expect_out_contains "|      1 | * * * * * * | echo run |   nil    |"
today=$(date +%Y-%m-%d)
log="logs/vantrel-$today.log"
[ -f "$log" ] || fail "every_second: no $log (stderr: $err)"
records=$(grep -c . "$log" || true)
[ "$records" -ge 2 ] || fail "every_second: $records records"
pattern='^\{"level":"info","msg":"执行命令： echo run 输出： '"$expected_output"'","time":"[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}"\}$'
bad=$(grep -cvE "$pattern" "$log" || true)
[ "$bad" = 0 ] || fail "every_second: $bad records not in the expected form: $(head -n 2 "$log")"
if ! on_wine; then
    [ "$(readlink logs/vantrel.log)" = "vantrel-$today.log" ] || fail "every_second: link not to today's file"
    extra=$(ls -A logs | grep -vxF -e "vantrel-$today.log" -e vantrel.log || true)
    [ -z "$extra" ] || fail "every_second: unexpected entries in logs: $extra"
else
    # Wine reports success for links it never makes, so the rename of the new link fails.
    expect_err_contains "failed to rotate: failed to rename new symlink"
fi

new_case failed_command
cat >config.json <<JSON
{"app": {"model": "s", "exec_mode": "$mode",
         "crontab_cmd": [{"cmd": "exit 3", "crontab": "* * * * * *"}]}}
JSON
start_running
wait_until "two records" records_at_least 2
stop_running
expect_status 0
log="logs/vantrel-$(date +%Y-%m-%d).log"
first_two=$(head -n 2 "$log" | cut -c1-70)
case "$first_two" in
    '{"level":"error","msg":"exit status 3","time":'*$'\n''{"level":"info","msg":"执行命令： exit 3 输出： ","time"'*) ;;
    *) fail "failed_command: records $first_two" ;;
esac

new_case five_field_model
cat >config.json <<JSON
{"app": {"model": "S", "exec_mode": "$mode",
         "crontab_cmd": [{"cmd": "a", "crontab": "* * * * * *"}, {"cmd": "b", "crontab": ""},
                         {"cmd": "c", "crontab": "*/5 * * * *"}]}}
JSON
run_vantrel ""
expect_status 0
expect_out_contains "expected exactly 5 fields, found 6: [* * * * * *]"
expect_out_contains "empty spec string"
expect_out_contains "|      1 | */5 * * * * |    c     |"
[ ! -e logs ] || fail "five_field_model: logs created without a record"

new_case unsupported_mode
cat >config.json <<JSON
{"app": {"model": "s", "exec_mode": "Bash",
         "crontab_cmd": [{"cmd": "echo x", "crontab": "* * * * * *"}]}}
JSON
# The first activation ends the program.
start_running
wait_until "the end of the program" has_ended
stop_running
expect_status 2
expect_err_contains "只支持定义 bash 或 cmd 命令执行！"
expect_out_contains "输入任意键退出"
[ ! -e logs ] || fail "unsupported_mode: something was logged"

new_case interpreter_missing
cat >config.json <<JSON
{"app": {"model": "s", "exec_mode": "bash",
         "crontab_cmd": [{"cmd": "echo x", "crontab": "* * * * * *"}]}}
JSON
start_running PATH=/nonexistent WINEPATH=
if ! on_wine; then
    # The first activation ends the program.
    wait_until "the end of the program" has_ended
    stop_running
    expect_status 2
    expect_err_contains '请确认当前系统支持 bash 或 cmd 命令的执行环境，并且已添加至环境变量。错误：exec: "bash": executable file not found in $PATH'
else
    wait_until "the prompt" grep -q "输入任意键退出" stdout
    stop_running
fi

new_case no_entries
printf '{"app": {"crontab_cmd": []}}' >config.json
run_vantrel ""
expect_status 0
expect_out_contains "'--------'--------'----------'----------'"

finish
