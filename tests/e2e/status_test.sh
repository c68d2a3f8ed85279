#!/usr/bin/env bash
# vantrel-check status: the table and the JSON of each configured entry, read from a journal the
# script writes, its exit statuses, and the unreadable lines it skips and counts.
source "$(dirname "$0")/lib.sh"
check=${VANTREL_CHECK:?VANTREL_CHECK must name the vantrel-check program}

status_of() { capture $VANTREL_RUNNER "$check" status "$@"; }

# Local times of today and yesterday, in the journal's form, at HH:MM:SS.mmm.
today=$(date +%Y-%m-%d)
yesterday=$(date -d yesterday +%Y-%m-%d)
offset=$(date +%:z)
at() { printf '%sT%s%s' "$1" "$2" "$offset"; }

# run_lines TASK DAY HH:MM:SS OUTCOME EXIT: the start and end lines of one run of 1.5 s.
run_lines() {
    local start end
    start=$(at "$2" "$3.000")
    end=$(at "$2" "$3.500")
    printf '{"event":"start","task":"%s","id":1,"scheduled":"%s","started":"%s","run":1}\n' \
        "$1" "$start" "$start"
    printf '{"event":"end","task":"%s","id":1,"scheduled":"%s","started":"%s","run":1,"ended":"%s","duration_ms":1500,"outcome":"%s","exit_code":%s,"output_bytes":3}\n' \
        "$1" "$start" "$start" "$end" "$4" "$5"
}

config() {
    cat >config.json <<JSON
{"app": {"model": "s", "crontab_cmd": [
  {"crontab": "0 30 2 * * *", "cmd": "backup.cmd", "name": "nightly backup"},
  {"crontab": "0 0 * * * *", "cmd": "hourly.cmd", "Name": "hourly"},
  {"crontab": "0 0 3 1 1 *", "cmd": "never.cmd"},
  {"crontab": "bad", "cmd": "refused.cmd"}]}}
JSON
}

new_case last_run_failed
config
mkdir logs
{
    run_lines "nightly backup" "$yesterday" 02:30:00 ok 0
    run_lines "nightly backup" "$today" 00:00:01 failed 2
    echo 'not a journal line'
    run_lines hourly "$today" 00:00:00 ok 0
    printf '{"event":"start","task":"hourly"' # cut short while being written
} >"logs/runs-$today.jsonl"
# An older day than --days reaches is not read.
run_lines never-read "$(date -d '5 days ago' +%Y-%m-%d)" 01:00:00 failed 1 \
    >"logs/runs-$(date -d '5 days ago' +%Y-%m-%d).jsonl"
status_of
[ "$status" = 1 ] || fail "$case_name: exit status $status, expected 1"
for text in "任务 entry" "剩余 left" "nightly backup" "failed (2)" "1.5s" "never ran" \
    "refused: " "never.cmd" "hourly"; do
    grep -qF -- "$text" stdout || fail "$case_name: table lacks '$text': $out"
done
grep -qF '2 unreadable journal lines skipped' stderr || fail "$case_name: stderr: $err"
backup=$(grep -F 'nightly backup' stdout)
grep -qF "$today 00:00:01" <<<"$backup" || fail "$case_name: last run of the backup: $backup"
grep -qE '\|  +1 \|' <<<"$backup" || fail "$case_name: failures of the last day: $backup"
[ "$(grep -c '^|' stdout)" = 5 ] || fail "$case_name: not one row per entry: $out"
if ! on_wine; then
    widths=$(awk '{print length($0)}' stdout | sort -u | wc -l)
    [ "$widths" -le 2 ] || fail "$case_name: rows of different widths: $out"
fi

status_of --json
[ "$status" = 1 ] || fail "$case_name: --json exit status $status, expected 1"
python3 - "$case_dir/stdout" "$today" <<'PY' || fail "$case_name: JSON: $out"
import json, sys
report = json.load(open(sys.argv[1], encoding="utf-8"))
entries = {e["entry"]: e for e in report["entries"]}
backup = entries["nightly backup"]
assert backup["outcome"] == "failed" and backup["exit_code"] == 2, backup
assert backup["last_started"].startswith(sys.argv[2] + "T00:00:01.000"), backup
assert backup["failures_24h"] == 1 and backup["duration_ms"] == 1500, backup
assert entries["hourly"]["outcome"] == "ok" and entries["hourly"]["running"] is False
assert entries["never.cmd"]["never_ran"] is True and "next" in entries["never.cmd"]
assert "refused" in entries["refused.cmd"]
assert report["unreadable_lines"] == 2
assert len(report["entries"]) == 4
PY

new_case all_well
config
mkdir logs
run_lines "nightly backup" "$today" 00:00:01 ok 0 >"logs/runs-$today.jsonl"
status_of --days 1
[ "$status" = 0 ] || fail "$case_name: exit status $status, expected 0: $err"

new_case usage
config
for arguments in "--days 0" "--days x" "--days" "--colour" "extra"; do
    # shellcheck disable=SC2086
    status_of $arguments
    [ "$status" = 2 ] || fail "$case_name: '$arguments' gave exit status $status, expected 2"
    grep -qF 'usage: vantrel-check status' stderr || fail "$case_name: '$arguments': $err"
done

finish
