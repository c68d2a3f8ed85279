#!/usr/bin/env bash
# vantrel-service under wine's Service Control Manager, in a fresh prefix: install, start, records
# of a one-second task, stop through vantrel's own line, a start that waits for vantrel's start
# message, the exit code and messages of a configuration error, removal.
source "$(dirname "$0")/lib.sh"
set -e
if ! on_wine || [ -z "${VANTREL_SERVICE:-}" ]; then
    echo "the service host is a Windows program; skipped (it runs in the Windows build, under wine)"
    exit 0
fi
export WINEPREFIX="$work/wineprefix"
# wine converts file names with the locale's character set: without a UTF-8 locale the folder
# 任务 below loses its high bits. C.UTF-8 is on every Debian.
export LC_ALL=C.UTF-8
trap 'wineserver -k 2>/dev/null; rm -rf "$work"' EXIT
# Services started by the SCM of a prefix's first boot lack PATH (vantrel finds no cmd there);
# once that boot is over and its wineserver gone, the next SCM gives them the full environment.
wineboot -i 2>/dev/null
wineserver -w
# When its last ordinary process ends, wine ends its SCM too, and the next wine command boots
# again, starting every automatic service: a stopped service would start anew between two checks.
# A process that waits on a line keeps the session up until the end; it starts once the session
# is up, as two wine commands that both boot it race.
wine "$VANTREL_SERVICE" --version >/dev/null 2>&1
mkfifo "$work/keep"
wine cmd /c "set /p line=" <"$work/keep" >/dev/null 2>&1 &
exec 4>"$work/keep"

# host ARGS...: runs vantrel-service (host_exe if set); prints what it said on either stream,
# returns its status.
host() {
    local status=0
    wine "${host_exe:-$VANTREL_SERVICE}" "$@" >"$work/host.out" 2>&1 || status=$?
    tr -d '\r' <"$work/host.out"
    return "$status"
}
query() { wine sc query "$1" 2>/dev/null | tr -d '\r'; }
state_is() { query "$1" | grep -qE "STATE +: [0-9]+ +$2\$"; }
# exit_codes NAME: "WIN32_EXIT_CODE SERVICE_EXIT_CODE" of the service.
exit_codes() {
    local output
    output=$(query "$1")
    echo "$(sed -nE 's/^ *WIN32_EXIT_CODE +: ([0-9]+).*/\1/p' <<<"$output")" \
        "$(sed -nE 's/^ *SERVICE_EXIT_CODE +: ([0-9]+).*/\1/p' <<<"$output")"
}
records_at_least() { has_records "$1" "$case_dir"/logs/vantrel-*.log; }
# A blank and non-ASCII letters in the folder: the service's command line must carry it whole.
new_case "running in 任务 folder"
write_config "* * * * * *|$(tick_cmd)"
dir=$(winepath -w "$case_dir")
output=$(host install --dir "$dir") || fail "running: install failed ($?): $output"
grep -qF "installed service vantrel" <<<"$output" || fail "running: install said: $output"
# Started at boot: the SCM keeps the start type in the service's registry key (2: automatic).
wine reg query 'HKLM\System\CurrentControlSet\Services\vantrel' /v Start 2>/dev/null |
    tr -d '\r' | grep -qE 'Start +REG_DWORD +0x2$' || fail "running: start type is not automatic"
set +e
output=$(host install --dir "$dir")
status=$?
set -e
[ "$status" = 1 ] && [ "$output" = "vantrel-service: service vantrel is already installed" ] ||
    fail "running: a second install: $status, $output"
wine net start vantrel >/dev/null 2>&1 || fail "running: net start failed"
wait_until "three records" records_at_least 3
state_is vantrel RUNNING || fail "running: sc query says: $(query vantrel)"
output=$(host status)
grep -qE '^service vantrel: RUNNING \(process [0-9]+\)$' <<<"$output" ||
    fail "running: status said: $output"

before=$(count_lines logs/vantrel-*.log)
started=$(date +%s%N)
wine net stop vantrel >/dev/null 2>&1 || fail "running: net stop failed"
# wine's net may return while the service is still stopping: the time is taken at STOPPED.
wait_until "stop" state_is vantrel STOPPED
took=$((($(date +%s%N) - started) / 1000000))
[ "$took" -le 5000 ] || fail "running: stopping took $took ms"
[ "$(exit_codes vantrel)" = "0 0" ] || fail "running: exit codes $(exit_codes vantrel), expected 0 0"
grep -qF 'vantrel-service: the program ended with exit status 0' logs/service.log ||
    fail "running: service.log lacks vantrel's exit status 0: $(cat logs/service.log)"
grep -qF '程序已启动，请不要关闭终端' logs/service.log ||
    fail "running: vantrel's standard output is not in service.log"
landed=$(count_lines logs/vantrel-*.log)
[ "$landed" -ge "$before" ] || fail "running: $landed records after the stop, $before before"
expect_whole_lines logs/vantrel-*.log
expect_accounted "$landed" 0

# The tool's own start reports running only once vantrel has printed its start message.
output=$(host start) || fail "running: start failed: $output"
[ "$output" = "service vantrel is running" ] || fail "running: start said: $output"
[ "$(grep -cF '程序已启动，请不要关闭终端' logs/service.log)" = 2 ] ||
    fail "running: running before vantrel's start message: $(cat logs/service.log)"
# Then removal of the running service.
output=$(host uninstall) || fail "running: uninstall failed: $output"
[ "$output" = "service vantrel removed" ] || fail "running: uninstall said: $output"
[ "$(grep -cF 'the program ended with exit status 0' logs/service.log)" = 2 ] ||
    fail "running: uninstall did not stop vantrel through its line: $(cat logs/service.log)"
[ -z "$(query vantrel)" ] || fail "running: still registered: $(query vantrel)"
set +e
output=$(host status)
status=$?
set -e
[ "$status" = 1 ] && [ "$output" = "vantrel-service: service vantrel is not installed" ] ||
    fail "running: status of a removed service: $status, $output"

# Unpacked as from the zip, both programs beside config.json: the directory defaults to theirs.
new_case config_error
printf '{"app": ' >config.json
cp "$VANTREL" "$VANTREL_SERVICE" .
output=$(host_exe=./vantrel-service.exe host install --name vantrel-bad) ||
    fail "config_error: install: $output"
grep -qF "runs in $(winepath -w "$case_dir")," <<<"$output" ||
    fail "config_error: not the programs' folder: $output"
wine sc start vantrel-bad >/dev/null 2>&1 || true
wait_until "stop" state_is vantrel-bad STOPPED
[ "$(exit_codes vantrel-bad)" = "1066 2" ] ||
    fail "config_error: exit codes $(exit_codes vantrel-bad), expected 1066 (service-specific) 2"
grep -qF 'read config error 读取配置文件错误' logs/service.log ||
    fail "config_error: service.log lacks vantrel's message: $(cat logs/service.log)"
grep -qF 'the program ended by itself with exit status 2' logs/service.log ||
    fail "config_error: service.log lacks the exit status"
output=$(host status --name vantrel-bad)
[ "$output" = "service vantrel-bad: STOPPED (exit status 2)" ] ||
    fail "config_error: status said: $output"
# The tool's start waits for vantrel, is never told it runs, and shows why it stopped.
set +e
output=$(host start --name vantrel-bad)
status=$?
set -e
[ "$status" = 1 ] || fail "config_error: start of a broken configuration: status $status, $output"
expected="vantrel-service: service vantrel-bad stopped at once: exit status 2; vantrel wrote ($(winepath -w "$case_dir")\\logs\\service.log):
  read config error 读取配置文件错误
  $(winepath -w "$case_dir")\\config.json: unexpected end of input at line 1 column 9"
[ "$output" = "$expected" ] || fail "config_error: start said:
$output
--- expected:
$expected"
! grep -qF 'is running' <<<"$output" || fail "config_error: start says it runs: $output"
[ "$(grep -cF 'started ' logs/service.log)" = 2 ] ||
    fail "config_error: not started twice: $(cat logs/service.log)"
host uninstall --name vantrel-bad >/dev/null || fail "config_error: uninstall failed"

# A vantrel.exe that runs but never prints the start message: the service stays START_PENDING, and
# is reported running once the host's bound of 10 s has passed.
new_case slow_start
cp "$WAITLINE" vantrel.exe
cp "$VANTREL_SERVICE" .
output=$(host_exe=./vantrel-service.exe host install --name vantrel-slow) ||
    fail "slow_start: install: $output"
wine sc start vantrel-slow >/dev/null 2>&1 || true
state_is vantrel-slow START_PENDING || fail "slow_start: not starting: $(query vantrel-slow)"
patience=30 wait_until "running" state_is vantrel-slow RUNNING
# The note comes just before the report: running any earlier would find no note.
grep -qF 'vantrel-service: no start message within 10 s; reported running' logs/service.log ||
    fail "slow_start: running before the bound: $(cat logs/service.log)"
output=$(host stop --name vantrel-slow) || fail "slow_start: stop: $output"
grep -qF 'the program ended with exit status 0' logs/service.log ||
    fail "slow_start: not stopped through its line: $(cat logs/service.log)"
host uninstall --name vantrel-slow >/dev/null || fail "slow_start: uninstall failed"

# Bad usage and a run outside the SCM.
new_case usage
cases=(
    "2|unknown command bogus|bogus"
    "2|unknown option --dir|status --dir x"
    "2|--name needs a value|install --name"
    "1|not started by the Service Control Manager|run"
)
for entry in "${cases[@]}"; do
    IFS='|' read -r want text arguments <<<"$entry"
    set +e
    # shellcheck disable=SC2086
    output=$(host $arguments)
    status=$?
    set -e
    [ "$status" = "$want" ] && grep -qF -- "$text" <<<"$output" ||
        fail "usage: vantrel-service $arguments: status $status, said: $output"
done
finish
