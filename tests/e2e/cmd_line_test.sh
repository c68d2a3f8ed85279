#!/usr/bin/env bash
# Commands in mode "cmd" under the real cmd.exe: each gives what the same text typed at a cmd
# prompt gives (quotes, backslashes, pipes and quoted program paths as written).
source "$(dirname "$0")/lib.sh"
set -e

if [ -z "$VANTREL_RUNNER" ]; then
    echo "skipped: cmd.exe runs only in the Windows build (under wine)"
    exit 0
fi

new_case typed_commands
mkdir -p "app dir" bin
cp "$ARGDUMP" "app dir/argdump.exe"
cp "$ARGDUMP" bin/argdump.exe
# Wine's drive Z: is the Unix root.
folder="Z:${case_dir//\//\\}"
tool="$folder\\app dir\\argdump.exe"

# Command text, then the output its record must hold (JSON-escaped, as the record writes it).
cases=(
    "\"$tool\" one \"two words\""  '[one]\r\n[two words]\r\n'
    'if exist "C:\windows" echo yes' 'yes\r\n'
    'echo "quoted"'                '\"quoted\"\r\n'
    'echo trail\'                  'trail\\\r\n'
    'echo abc| find "b"'           'abc\r\n'
    "$folder\\bin\\argdump.exe \"a b\" \"\" c" '[a b]\r\n[]\r\n[c]\r\n'
    '"C:\windows\system32\cmd.exe" /c echo inner' 'inner\r\n'
)

json_escape() {
    local text=${1//\\/\\\\}
    printf '%s' "${text//\"/\\\"}"
}

entries=""
for ((i = 0; i < ${#cases[@]}; i += 2)); do
    [ -z "$entries" ] || entries+=", "
    entries+="{\"cmd\": \"$(json_escape "${cases[i]}")\", \"crontab\": \"* * * * * *\"}"
done
cat >config.json <<JSON
{"app": {"model": "s", "exec_mode": "cmd", "crontab_cmd": [$entries]}}
JSON

log="logs/vantrel-$(date +%Y-%m-%d).log"
# first_record CMD: the first "info" record of the command, if any.
first_record() {
    grep -F -m 1 "\"msg\":\"执行命令： $(json_escape "$1") 输出： " "$log" 2>/dev/null
}
all_ran() {
    for ((i = 0; i < ${#cases[@]}; i += 2)); do
        first_record "${cases[i]}" >/dev/null || return 1
    done
}
set +e
{
    for _ in $(seq 600); do
        all_ran && break
        sleep 0.1
    done
    echo
} | $VANTREL_RUNNER "$VANTREL" >stdout 2>stderr
status=$?
set -e
err=$(cat stderr)
expect_status 0

for ((i = 0; i < ${#cases[@]}; i += 2)); do
    command=${cases[i]}
    want="\"msg\":\"执行命令： $(json_escape "$command") 输出： ${cases[i + 1]}\""
    record=$(first_record "$command" || true)
    case "$record" in
        *"$want"*) ;;
        *) fail "$command: record ${record:-missing}, expected $want" ;;
    esac
done
if grep -F '"level":"error"' "$log" >/dev/null 2>&1; then
    fail "runs failed: $(grep -F '"level":"error"' "$log" | sort | uniq -c)"
fi
finish
