#!/usr/bin/env bash
# Start-up through the built program: configuration search, fatal messages, the wait for a line.
source "$(dirname "$0")/lib.sh"
set -e

start_message="程序已启动，请不要关闭终端"
prompt="输入任意键退出"
no_file="no such config file 当前目录没有config.json文件"
read_error="read config error 读取配置文件错误"

new_case missing
run_vantrel ""
expect_status 2
expect_err_contains "$no_file"
expect_out_empty

new_case yaml_only
printf 'app:\n  model: s\n' >config.yaml
run_vantrel ""
expect_status 2
expect_err_contains "$read_error"
expect_out_empty

for bad in '' '[1, 2]' '{"app": {}} x' '{"app": ' '"text"'; do
    new_case "bad_$(printf '%s' "$bad" | od -An -tx1 | tr -d ' \n')"
    printf '%s' "$bad" >config.json
    run_vantrel ""
    expect_status 2
    expect_err_contains "$read_error"
    expect_out_empty
done

new_case byte_order_mark
printf '\xef\xbb\xbf{"app": {"model": "s"}}' >config.json
run_vantrel ""
expect_status 2
expect_err_contains "$read_error"

new_case directory_passed_over
mkdir config.json
printf '{"app": {"crontab_cmd": []}}' >config
run_vantrel ""
expect_status 0
expect_out_contains "$start_message"

new_case json_before_toml
printf '{}' >config.json
printf 'not json' >config.toml
run_vantrel ""
expect_status 0

new_case null_file
printf 'null' >config.json
run_vantrel ""
expect_status 0
expect_out_contains "$start_message"
expect_out_contains "$prompt"

new_case empty_line_ends
printf '{}' >config.json
run_vantrel $'\n'
expect_status 0
run_vantrel $'\r\n'
expect_status 0
run_vantrel $'some words\nmore\n'
expect_status 0

new_case order_of_lines
printf '{}' >config.json
run_vantrel ""
expect_status 0
first=$(head -n 1 stdout)
last=$(tail -n 1 stdout)
[ "$first" = "$start_message" ] || fail "order_of_lines: first line '$first'"
[ "$last" = "$prompt" ] || fail "order_of_lines: last line '$last'"
if grep -q $'\r' stdout; then fail "order_of_lines: carriage return in output"; fi

# The seconds field follows app.model through folding and dotted members.
six='"crontab_cmd": [{"cmd": "x", "crontab": "* * * * * *"}]'
for model_case in \
    "folded|{\"App\": {\"Model\": \"s\", $six}}|1" \
    "dotted_upper|{\"APP.MODEL\": \"s\", \"app\": {$six}}|1" \
    "dotted_wins|{\"app.model\": \"x\", \"app\": {\"model\": \"s\", $six}}|0" \
    "number|{\"app\": {\"model\": 1, $six}}|0" \
    "blank_after|{\"app\": {\"model\": \"s \", $six}}|0"; do
    IFS='|' read -r name json id <<<"$model_case"
    new_case "model_$name"
    printf '%s' "$json" >config.json
    run_vantrel ""
    expect_status 0
    expect_out_contains "|      $id | * * * * * * |"
done

# Arguments: help and version answer alone, anything else is refused; nothing runs either way.
version=$(sed -n 's/^project(vantrel VERSION \([0-9.]*\).*/\1/p' "$VANTREL_SOURCE_DIR/CMakeLists.txt")
while IFS='|' read -r name argument want_status want_out want_err; do
    new_case "argument_$name"
    printf '{"app": {"model": "s", "crontab_cmd": [{"cmd": "echo x", "crontab": "* * * * * *"}]}}' >config.json
    capture $VANTREL_RUNNER "$VANTREL" "$argument"
    expect_status "$want_status"
    if [ -n "$want_out" ]; then
        [ "$(head -n 1 stdout)" = "$want_out" ] || fail "$case_name: stdout begins '$(head -n 1 stdout)'"
    else
        expect_out_empty
    fi
    [ "$err" = "$want_err" ] || fail "$case_name: stderr '$err', expected '$want_err'"
    [ ! -e logs ] && [ ! -e vantrel.lock ] || fail "$case_name: vantrel started"
done <<CASES
slash_question|/?|0|vantrel: runs the commands of config.json on their cron-style schedules|
dash_h|-h|0|vantrel: runs the commands of config.json on their cron-style schedules|
help|--help|0|vantrel: runs the commands of config.json on their cron-style schedules|
version|--version|0|vantrel $version|
stray|run|2||vantrel takes no arguments: run
stray_path|C:\\vantrel\\config.json|2||vantrel takes no arguments: C:\\vantrel\\config.json
CASES
new_case argument_help_text
capture $VANTREL_RUNNER "$VANTREL" --help
for shown in "working directory" "vantrel-check" "vantrel-YYYY-MM-DD.log" "当前目录的 config.json"; do
    expect_out_contains "$shown"
done

new_case task_entry_fields
cat >config.json <<'JSON'
{"app": {"crontab_cmd": [{"CMD": "echo a", "crontab": "1 * * * *"}, {"cmd": 5, "crontab": "2 * * * *"},
                         7, {"Cmd": "first", "cmd": "second", "crontab": "3 * * * *"}],
         "exec_mode": "bash"}}
JSON
run_vantrel ""
expect_status 0
expect_out_contains "| 1 * * * * |  echo a  |"
expect_out_contains "| 2 * * * * |          |"
expect_out_contains "| 3 * * * * |  second  |"
expect_out_contains "|      0 |           |          | task entry 3 is not an object |"

finish
