#!/usr/bin/env bash
# vantrel-check as a diagnostic tool: for a configuration vantrel refuses with its fixed message,
# the reason and the place, which vantrel gives too; arguments in UTF-8 whatever the ANSI code page; help as Windows users
# ask for it; a byte-order mark before --batch input.
source "$(dirname "$0")/lib.sh"
check=${VANTREL_CHECK:?VANTREL_CHECK must name the vantrel-check program}
runner=${VANTREL_RUNNER:-}
set -e

# run_tool PROGRAM ARGS...: runs it with the environment tool_env adds; sets status, out and err
# (carriage returns removed).
tool_env=()
run_tool() {
    capture env TZ=UTC "${tool_env[@]}" $runner "$@"
}

# Each case: name, the file's content (printf format), the reason vantrel-check gives.
while IFS='|' read -r name content reason; do
    new_case "config_$name"
    # shellcheck disable=SC2059
    printf "$content" >config.json
    run_tool "$check"
    expect_status 2
    expect_out_empty
    first=$(head -n 1 stderr)
    second=$(sed -n 2p stderr)
    [ "$first" = "read config error 读取配置文件错误" ] || fail "$case_name: first line '$first'"
    case "$second" in
        *"config.json: $reason") ;;
        *) fail "$case_name: reason '$second', expected '...config.json: $reason'" ;;
    esac
    # vantrel itself keeps its fixed message and gives the same reason after it.
    run_tool "$VANTREL"
    expect_status 2
    expect_out_empty
    [ "$(head -n 1 stderr)" = "$first" ] && [ "$(sed -n 2p stderr)" = "$second" ] &&
        [ "$(wc -l <stderr)" = 2 ] || fail "$case_name: vantrel says '$err'"
done <<'CASES'
syntax|{\n  "app": {\n    "model": "s"\n    "crontab_cmd": []\n  }\n}\n|expected ',' or '}' at line 4 column 5
windows_path|{\n  "app": {\n    "crontab_cmd": [\n    {"cmd": "dir C:\\Users", "crontab": "0 * * * *"}\n    ]\n  }\n}\n|invalid escape \U at line 4 column 20: write a backslash as \\
columns_count_characters|{"app": {"crontab_cmd": [{"cmd": "echo 你好",}]}}|expected a member name at line 1 column 44
byte_order_mark|\xef\xbb\xbf{"app": {}}\n|byte-order mark at the start; save the file as UTF-8 without BOM
utf16_with_mark|\xff\xfe{\0}\0|the file is UTF-16; save it as UTF-8
utf16_without_mark|{\0}\0|the file is UTF-16; save it as UTF-8
too_large|{"app": 1e400}|number out of range at line 1 column 9
not_an_object|[1]|the configuration is not a JSON object
cut_short|{"app": |unexpected end of input at line 1 column 9
CASES

# Arguments reach the parser intact whatever the ANSI code page: under wine a German locale
# (code page 1252, which has no 周), where argv would hold question marks.
if [ -n "$runner" ] && localedef -i de_DE -f UTF-8 "$work/de_DE.UTF-8" >/dev/null 2>&1; then
    tool_env=("LOCPATH=$work" LANG=de_DE.UTF-8 LC_ALL=de_DE.UTF-8)
fi
while IFS='|' read -r name expression message; do
    new_case "argument_$name"
    run_tool "$check" next --from 2026-12-18T00:00:00Z "$expression"
    expect_status 1
    [ "$err" = "$message" ] || fail "$case_name: stderr '$err', expected '$message'"
done <<'CASES'
chinese_day|0 0 * * 周一|failed to parse int from 周一: atoi: parsing "周一": invalid syntax
zone_name|TZ=Europe/Zürich 0 0 * * *|provided bad location Europe/Zürich: unknown time zone Europe/Zürich
CASES
tool_env=()

for option in -h '/?' --help; do
    new_case "help_${option//[^a-z]/_}"
    run_tool "$check" "$option"
    expect_status 0
    expect_out_contains "usage: vantrel-check [--count N] [--from TIME]"
done

# In a real console (a tmux pane) under a Chinese locale the messages show as written: the console
# gets them as Unicode, not as bytes read in code page 936.
if [ -n "$runner" ] && command -v tmux >/dev/null 2>&1 &&
    localedef -i zh_CN -f UTF-8 "$work/zh_CN.UTF-8" >/dev/null 2>&1; then
    new_case console
    printf '{"app": {"crontab_cmd": [{"cmd": "echo 你好", "crontab": "0 0 * * 周一"}]}}\n' >config.json
    socket="vantrel-check-console-$$"
    tmux -L "$socket" new-session -d -x 160 -y 30 \
        "LOCPATH='$work' LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8 $runner '$check' --count 1; echo status \$?; sleep 60"
    for _ in $(seq 300); do
        tmux -L "$socket" capture-pane -p | grep -q '^status ' && break
        sleep 0.1
    done
    screen=$(tmux -L "$socket" capture-pane -p)
    tmux -L "$socket" kill-server 2>/dev/null || true
    for shown in '| 任务ID |' '| 0 0 * * 周一 | echo 你好 | failed to parse int from 周一' 'status 1'; do
        grep -qF -- "$shown" <<<"$screen" || fail "$case_name: the console lacks '$shown':
$screen"
    done
fi

new_case batch_byte_order_mark
set +e
out=$(printf '\xef\xbb\xbf2021-03-01T00:00:00Z\t0 0 29 2 *\n2021-01-01T00:00:00Z\t0 0 1 1 *\n' |
    TZ=UTC $runner "$check" next --count 1 --batch | tr -d '\r')
set -e
[ "$out" = $'2024-02-29T00:00:00+00:00\n2022-01-01T00:00:00+00:00' ] ||
    fail "$case_name: output '$out'"
finish
