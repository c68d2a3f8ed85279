#!/usr/bin/env bash
# Output in the console's code page lands readable: under a Chinese locale (code page 936, no
# console) and a German one (850, in a real console), cmd's own output is decoded into UTF-8, GBK
# that happens to be valid UTF-8 included, as is cmd's UTF-16 output (cmd /u); a child writing
# UTF-8 itself is logged byte for byte.
source "$(dirname "$0")/lib.sh"
set -e

if [ -z "$VANTREL_RUNNER" ]; then
    echo "skipped: code pages concern the Windows build (under wine)"
    exit 0
fi
if ! command -v localedef >/dev/null 2>&1; then
    echo "skipped: localedef (package locales) is not installed"
    exit 0
fi
locales="$work/locales"
mkdir -p "$locales"
for locale in zh_CN de_DE; do
    if ! localedef -i "$locale" -f UTF-8 "$locales/$locale.UTF-8" >/dev/null 2>&1; then
        echo "skipped: the locale $locale cannot be built (package locales)"
        exit 0
    fi
done

json_escape() {
    local text=${1//\\/\\\\}
    printf '%s' "${text//\"/\\\"}"
}

# write_config COMMAND...: each command once a second in mode "cmd".
write_config() {
    local entries="" command
    for command in "$@"; do
        [ -z "$entries" ] || entries+=", "
        entries+="{\"cmd\": \"$(json_escape "$command")\", \"crontab\": \"* * * * * *\"}"
    done
    printf '{"app": {"model": "s", "exec_mode": "cmd", "crontab_cmd": [%s]}}\n' "$entries" >config.json
    log="logs/vantrel-$(date +%Y-%m-%d).log"
}

# wait_for_records COMMAND...: until each command has a record (at most 60 s).
wait_for_records() {
    local command missing
    for _ in $(seq 600); do
        missing=0
        for command in "$@"; do
            record "$command" >/dev/null || missing=1
        done
        [ "$missing" = 0 ] && return 0
        sleep 0.1
    done
}

# run_commands LOCALE COMMAND...: runs the commands under LOCALE, its standard streams on pipes (no
# console), until each has a record.
run_commands() {
    local locale=$1
    shift
    write_config "$@"
    set +e
    { wait_for_records "$@"; echo; } |
        LOCPATH="$locales" LANG="$locale" LC_ALL="$locale" $VANTREL_RUNNER "$VANTREL" >stdout 2>stderr
    status=$?
    set -e
    err=$(cat stderr)
    expect_status 0
}

# ready COMMAND...: what run_in_console waits for; a case may define its own.
ready() { wait_for_records "$@"; }

# run_in_console LOCALE COMMAND...: the same in a terminal of its own (tmux), where the program and
# its children share a real console, until ready; a line typed there stops it.
run_in_console() {
    local locale=$1 socket="vantrel-code-page-$$"
    shift
    write_config "$@"
    rm -f status
    tmux -L "$socket" new-session -d -x 200 -y 50 \
        "LOCPATH='$locales' LANG=$locale LC_ALL=$locale $VANTREL_RUNNER '$VANTREL' 2>stderr; echo \$? >status"
    ready "$@"
    tmux -L "$socket" send-keys Enter
    for _ in $(seq 300); do
        [ -s status ] && break
        sleep 0.1
    done
    tmux -L "$socket" kill-server 2>/dev/null || true
    status=$(cat status 2>/dev/null || echo none)
    err=$(cat stderr)
    expect_status 0
}

# record COMMAND: the first "info" record of the command.
record() {
    grep -F -m 1 "\"msg\":\"执行命令： $(json_escape "$1") 输出： " "$log" 2>/dev/null
}

# expect_output COMMAND TEXT: the record of COMMAND holds TEXT (JSON-escaped) as its output.
expect_output() {
    local got
    got=$(record "$1" || true)
    case "$got" in
        *"输出： $2\""*) ;;
        *) fail "$case_name: $1: record ${got:-missing}, expected output $2" ;;
    esac
}

# expect_listing COMMAND FILE: the record of COMMAND names FILE and holds no undecoded byte.
expect_listing() {
    local got
    got=$(record "$1" || true)
    case "$got" in
        *"$2"*) ;;
        *) fail "$case_name: $1: $2 is not in ${got:-no record}" ;;
    esac
    case "$got" in
        *'\ufffd'* | *'\u0000'*) fail "$case_name: $1: undecoded bytes: $got" ;;
    esac
}

new_case chinese
mkdir 报告 系统
: >报告/报告.txt
# Both names are, in GBK, valid UTF-8 as well.
: >系统/谢谢.txt
printf 'Grüße 你好 ✓\r\nline two\n' >utf8.txt
cp "$RAWCAT" rawcat.exe
run_commands zh_CN.UTF-8 "echo 你好" "dir 报告" "rawcat.exe utf8.txt" "echo 谢谢 系统 模式 平台" \
    "dir 系统" "cmd /u /c echo 中文" "cmd /u /c dir 系统"
expect_output "echo 你好" '你好\r\n'
expect_listing "dir 报告" "报告.txt"
expect_output "rawcat.exe utf8.txt" 'Grüße 你好 ✓\r\nline two\n'
expect_output "echo 谢谢 系统 模式 平台" '谢谢 系统 模式 平台\r\n'
expect_listing "dir 系统" "谢谢.txt"
expect_output "cmd /u /c echo 中文" '中文\r\n'
expect_listing "cmd /u /c dir 系统" "谢谢.txt"

new_case german
if ! command -v tmux >/dev/null 2>&1; then
    echo "skipped german and switch: tmux (for a real console) is not installed"
    finish
    exit 0
fi
run_in_console de_DE.UTF-8 "echo Grüße ä ß"
expect_output "echo Grüße ä ß" 'Grüße ä ß\r\n'

# One job switches the shared console to UTF-8 once. Another, which then writes GBK whatever the
# console's code page, is still read in GBK; a third finds the console back in 936; the switching
# job's own message is readable.
new_case switch
printf '@if exist switched exit /b\r\n@chcp 65001\r\n@echo x> switched\r\n' >switch.cmd
printf '\xC4\xE3\xBA\xC3\r\n' >gbk.txt
cp "$RAWCAT" rawcat.exe
gbk_command="if exist switched rawcat.exe gbk.txt"
chcp_command="if exist switched chcp"
# outputs COMMAND: the outputs of the command's records once the switch is done (not empty).
outputs() {
    grep -F "\"msg\":\"执行命令： $1 输出： " "$log" 2>/dev/null |
        grep -vF '输出： ","' | sed 's/.*输出： \(.*\)","time".*/\1/'
}
ready() {
    for _ in $(seq 600); do
        [ "$(outputs "$gbk_command" | wc -l)" -ge 2 ] && [ "$(outputs "$chcp_command" | wc -l)" -ge 1 ] &&
            return 0
        sleep 0.1
    done
}
run_in_console zh_CN.UTF-8 switch.cmd "$gbk_command" "$chcp_command"
got=$(outputs "$gbk_command")
[ "$(printf '%s\n' "$got" | wc -l)" -ge 2 ] || fail "switch: fewer than two runs after the switch: $got"
printf '%s\n' "$got" | grep -vqxF '你好\r\n' && fail "switch: after the switch, GBK logged as: $got"
got=$(outputs "$chcp_command")
case "$got" in
    *65001* | '') fail "switch: the console's code page after the switch: ${got:-no record}" ;;
    *936*) ;;
    *) fail "switch: the console's code page after the switch: $got" ;;
esac
got=$(record switch.cmd || true)
case "$got" in
    *65001*) ;;
    *) fail "switch: the switching job's record is ${got:-missing}" ;;
esac
case "$got" in
    *'\ufffd'*) fail "switch: the switching job's message is not decoded: $got" ;;
esac
finish
