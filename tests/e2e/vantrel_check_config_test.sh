#!/usr/bin/env bash
# vantrel-check without a mode: the configuration of the working directory read as vantrel reads
# it, the task table, the activations of each accepted task, the interpreter, and exit statuses.
source "$(dirname "$0")/lib.sh"
check=${VANTREL_CHECK:?VANTREL_CHECK must name the vantrel-check program}

# A stand-in bash in a directory of its own, so that where the interpreter is found is known.
mkdir -p "$work/bin" "$work/empty"
if on_wine; then
    : >"$work/bin/bash.exe"
    found_bash="Z:$(printf '%s' "$work/bin" | tr / '\\')\\bash.exe"
    not_found_suffix='in %PATH%'
else
    printf '#!/bin/sh\nexit 0\n' >"$work/bin/bash"
    chmod +x "$work/bin/bash"
    found_bash="$work/bin/bash"
    not_found_suffix='in $PATH'
fi

# run_check SEARCH ARGS...: runs vantrel-check in the case directory with the interpreter search
# path SEARCH ("bin": the stand-in bash only, "none": nothing) in the zone Europe/Berlin; sets
# status, out and err, carriage returns removed.
run_check() {
    local search=$1
    shift
    local dir="$work/$search"
    [ "$search" = none ] && dir="$work/empty"
    if on_wine; then
        local windows_dir
        windows_dir="Z:$(printf '%s' "$dir" | tr / '\\')"
        capture env TZ=Europe/Berlin WINEPATH="$windows_dir" $VANTREL_RUNNER "$check" "$@"
    else
        capture env TZ=Europe/Berlin PATH="$dir" "$check" "$@"
    fi
}

expect_out() {
    [ "$out" = "$1" ] || fail "$case_name: stdout differs:
$out
--- expected:
$1"
}

set -e

# Local readings in Berlin across the change to summer time; TZ=UTC midnight moves by an hour.
new_case valid
cat >config.json <<'EOF'
{"app": {"model": "s", "exec_mode": "bash", "crontab_cmd": [
  {"cmd": "echo 早上好", "crontab": "0 30 9 * * *"},
  {"CMD": "date", "Crontab": "TZ=UTC 0 0 0 * * *"},
  {"cmd": "uptime", "crontab": "@every 90s"}
]}}
EOF
run_check bin --count 3 --from 2021-03-27T12:00:00
expect_status 0
expect_out ".--------.--------------------.-------------.----------.
| 任务ID |       表达式       |  执行命令   | 错误信息 |
+--------+--------------------+-------------+----------+
|      1 |    0 30 9 * * *    | echo 早上好 |   nil    |
|      2 | TZ=UTC 0 0 0 * * * |    date     |   nil    |
|      3 |     @every 90s     |   uptime    |   nil    |
'--------'--------------------'-------------'----------'

task 1: 0 30 9 * * *
  2021-03-28T09:30:00+02:00
  2021-03-29T09:30:00+02:00
  2021-03-30T09:30:00+02:00

task 2: TZ=UTC 0 0 0 * * *
  2021-03-28T01:00:00+01:00
  2021-03-29T02:00:00+02:00
  2021-03-30T02:00:00+02:00

task 3: @every 90s
  2021-03-27T12:01:30+01:00
  2021-03-27T12:03:00+01:00
  2021-03-27T12:04:30+01:00

exec_mode: \"bash\" -> $found_bash"
[ ! -s stderr ] || fail "$case_name: stderr not empty: $err"
[ ! -e logs ] || fail "$case_name: a log directory was made, so something was run or logged"

# Rejected entries are numbered 0 and carry the parser's message; the accepted ones keep 1, 2 in
# configuration order and only they get activations. Five-field form: app.model is not exactly "s".
new_case rejected
cat >config.json <<'EOF'
{"app": {"model": "S", "exec_mode": "bash", "crontab_cmd": [
  {"cmd": "a", "crontab": "0 0 * * * *"},
  {"cmd": "b", "crontab": "0 12 * * *"},
  42,
  {"cmd": "d", "crontab": "0 0 30 2 *"}
]}}
EOF
run_check bin --count=2 --from=2021-05-10T00:00:00Z
expect_status 1
expect_out ".--------.-------------.----------.---------------------------------------------------.
| 任务ID |   表达式    | 执行命令 |                     错误信息                      |
+--------+-------------+----------+---------------------------------------------------+
|      0 | 0 0 * * * * |    a     | expected exactly 5 fields, found 6: [0 0 * * * *] |
|      1 | 0 12 * * *  |    b     |                        nil                        |
|      0 |             |          |           task entry 3 is not an object           |
|      2 | 0 0 30 2 *  |    d     |                        nil                        |
'--------'-------------'----------'---------------------------------------------------'

task 1: 0 12 * * *
  2021-05-10T12:00:00+02:00
  2021-05-11T12:00:00+02:00

task 2: 0 0 30 2 *
  none

exec_mode: \"bash\" -> $found_bash"

# Blanks of other kinds between fields are shown as escapes, so that each task keeps one line.
new_case control_characters
printf '{"app": {"exec_mode": "bash", "crontab_cmd": [{"cmd": "x", "crontab": "0\\t12 *\\n* *"}]}}' >config.json
run_check bin --count 1 --from 2021-05-10T00:00:00Z
expect_status 0
grep -qxF 'task 1: 0\t12 *\n* *' stdout || fail "$case_name: no escaped task line: $out"
expect_out_contains "  2021-05-10T12:00:00+02:00"

# Expressions that read otherwise than they look: a warning each and exit status 1, while vantrel
# itself still accepts those the grammar accepts.
new_case warnings
cat >config.json <<'EOF'
{"app": {"exec_mode": "bash", "crontab_cmd": [
  {"cmd": "a", "crontab": "*-5 * * * *"},
  {"cmd": "b", "crontab": "1,,2 * * * *"},
  {"cmd": "c", "crontab": "0 , * * *"},
  {"cmd": "d", "crontab": "*/+2 +5 * * *"},
  {"cmd": "e", "crontab": "@every 0s"},
  {"cmd": "f", "crontab": "@every -5m"},
  {"cmd": "g", "crontab": "TZ=Asia//Shanghai 0 8 * * *"},
  {"cmd": "h", "crontab": " @daily"},
  {"cmd": "i", "crontab": " TZ=UTC 0 0 * * *"},
  {"cmd": "j", "crontab": "0 8 * * *"}
]}}
EOF
run_check bin --count 1
expect_status 1
while IFS= read -r line; do
    expect_out_contains "$line"
done <<'EOF'
warning: entry 1 (*-5 * * * *): minute field: "*-5" reads as "*" (what follows "*-" is ignored)
warning: entry 2 (1,,2 * * * *): minute field: "1,,2" has an empty element, which is skipped
warning: entry 3 (0 , * * *): hour field: "," holds no value, so the entry never runs
warning: entry 4 (*/+2 +5 * * *): minute field: "*/+2" reads as "*/2" (a sign is ignored)
warning: entry 4 (*/+2 +5 * * *): hour field: "+5" reads as "5" (a sign is ignored)
warning: entry 5 (@every 0s): "@every 0s" runs every second (a zero or negative duration counts as 1s)
warning: entry 6 (@every -5m): "@every -5m" runs every second (a zero or negative duration counts as 1s)
warning: entry 7 (TZ=Asia//Shanghai 0 8 * * *): zone name "Asia//Shanghai" holds "//" (zone names read like Asia/Shanghai)
warning: entry 8 ( @daily): a blank before "@daily" makes it a field, not a descriptor: remove the blank
warning: entry 9 ( TZ=UTC 0 0 * * *): a blank before "TZ=" makes it a field, not a time zone: remove the blank
EOF
[ "$(grep -c '^warning: ' stdout)" = 10 ] || fail "$case_name: not ten warnings: $out"
! grep -q '^warning: entry 10 ' stdout || fail "$case_name: a warning for a plain expression: $out"
set +e
vantrel_out=$(printf '' | TZ=UTC $VANTREL_RUNNER "$VANTREL" 2>&1 | tr -d '\r')
set -e
for expression in '\*-5 \* \* \* \*' '1,,2 \* \* \* \*' '0 , \* \* \*' '\*/\+2 \+5 \* \* \*' '@every 0s' \
    '@every -5m'; do
    grep -qE "^\| +[1-9][0-9]* \| +$expression +\|" <<<"$vantrel_out" ||
        fail "$case_name: vantrel does not accept $expression: $vantrel_out"
done
grep -qE '^\| +0 \| +@daily +\|' <<<"$vantrel_out" || fail "$case_name: vantrel accepts ' @daily'"

# app.exec_mode: what vantrel would start, or why it would stop at the first activation.
config_with_mode() {
    printf '{"app": {%s"crontab_cmd": [{"cmd": "x", "crontab": "0 0 1 1 *"}]}}' "$1" >config.json
}
if on_wine; then
    cmd_status=0
else
    cmd_status=1
fi
while IFS='|' read -r name mode search want_status want_line; do
    new_case "mode_$name"
    config_with_mode "$mode"
    run_check "$search" --count 1 --from 2021-05-10T00:00:00Z
    expect_status "${want_status/cmd/$cmd_status}"
    last=$(tail -n 1 stdout)
    case $want_line in
    *'*') [[ $last == "${want_line%\*}"* ]] || fail "$case_name: last line '$last', expected '$want_line'" ;;
    *) [ "$last" = "$want_line" ] || fail "$case_name: last line '$last', expected '$want_line'" ;;
    esac
done <<EOF
bash_missing|"exec_mode": "bash", |none|1|exec_mode: "bash": exec: "bash": executable file not found $not_found_suffix
unsupported|"exec_mode": "sh", |bin|1|exec_mode: "sh": 只支持定义 bash 或 cmd 命令执行！
case_counts|"exec_mode": "Bash", |bin|1|exec_mode: "Bash": 只支持定义 bash 或 cmd 命令执行！
not_text|"exec_mode": 5, |bin|1|exec_mode: a number: 只支持定义 bash 或 cmd 命令执行！
absent|"model": "x", |bin|cmd|exec_mode: not set (cmd)*
empty|"exec_mode": "", |bin|cmd|exec_mode: "" (cmd)*
EOF

# The table is the one vantrel itself prints for the same file (one entry, so that the order of
# concurrent registrations cannot differ).
new_case same_table
printf '{"app": {"crontab_cmd": [{"cmd": "echo 宽 ½\\n  second line ", "crontab": "0 0 1 1 *"}]}}' >config.json
run_check bin --count 1
check_table=$(sed -n '1,/^$/p' stdout | sed '$d')
set +e
vantrel_out=$(printf '' | TZ=Europe/Berlin $VANTREL_RUNNER "$VANTREL" 2>/dev/null | tr -d '\r')
set -e
vantrel_table=$(printf '%s\n' "$vantrel_out" | sed '1d;$d')
[ -n "$check_table" ] && [ "$check_table" = "$vantrel_table" ] ||
    fail "$case_name: tables differ:
$check_table
--- vantrel:
$vantrel_table"

# An empty configuration is valid: the header-only table and the interpreter.
new_case null_file
echo null >config.json
run_check bin
expect_status "$cmd_status"
expect_out_contains "'--------'--------'----------'----------'"

# Fatal configuration errors end with vantrel's own messages and status 2, nothing on stdout.
new_case no_file
run_check bin
expect_status 2
expect_err_contains "no such config file 当前目录没有config.json文件"
expect_out_empty

new_case bad_json
printf '{"app": ' >config.json
run_check bin
expect_status 2
expect_err_contains "read config error 读取配置文件错误"
expect_out_empty

# Options.
version=$(sed -n 's/^project(vantrel VERSION \([0-9.]*\).*/\1/p' "$VANTREL_SOURCE_DIR/CMakeLists.txt")
new_case version
run_check bin --version
expect_status 0
expect_out "vantrel-check $version"

new_case help
run_check bin --help
expect_status 0
expect_out_contains "usage: vantrel-check [--count N] [--from TIME]"
expect_out_contains "vantrel-check next"

while IFS='|' read -r name message args; do
    new_case "usage_$name"
    echo null >config.json
    # shellcheck disable=SC2086
    run_check bin $args
    expect_status 2
    expect_err_contains "$message"
    expect_out_empty
done <<'EOF'
unknown_option|unknown option --fast|--fast
bad_count|--count needs a whole number of at least 1|--count 0
missing_from|--from needs a TIME|--from
bad_from|yesterday|--from yesterday
extra_argument|unexpected argument extra|--count 2 extra
EOF

finish
