#!/usr/bin/env bash
# The run controls of a task entry and the limits of every run: a time limit that ends the whole
# process tree, runs that do not overlap, refused values in the task tables, the output kept, the
# descriptors a command gets, and a run that runs out of memory.
source "$(dirname "$0")/fault_lib.sh"
set -e

# config_with MEMBERS ENTRY...: config.json in the six-field form; MEMBERS are further members
# of "app" (with a trailing comma, or empty); each ENTRY is one JSON object.
config_with() {
    local members=$1 entries
    shift
    entries=$(IFS=,; printf '%s' "$*")
    printf '{"app": {"model": "s", "exec_mode": "%s", %s"crontab_cmd": [%s]}}\n' \
        "$(exec_mode)" "$members" "$entries" >config.json
}

# entry EXPRESSION COMMAND [MEMBERS]: one task entry; double quotes in COMMAND are escaped here,
# backslashes are left as JSON escapes.
entry() {
    printf '{"crontab": "%s", "cmd": "%s"%s}' "$1" "${2//\"/\\\"}" "${3:+, $3}"
}

# second_from_now N: the second of the minute N seconds from now.
second_from_now() { echo $(((10#$(date +%S) + $1) % 60)); }

now() { date +%s.%N; }

# watch_processes SECONDS COMMAND...: samples the live processes (zombies left out) every 0.1 s
# for SECONDS; for each COMMAND line (matched whole: other tests on the machine run sleeps too)
# keeps in seen.INDEX when it was first and last seen: the end of
# the first sample that showed it and the start of the last one, so that a slow sample on a busy
# machine never makes a process look longer-lived than it was.
watch_processes() {
    local seconds=$1 end sample i before after
    shift
    end=$(awk -v t="$(now)" -v s="$seconds" 'BEGIN {printf "%.3f", t + s}')
    while awk -v t="$(now)" -v e="$end" 'BEGIN {exit !(t < e)}'; do
        before=$(now)
        sample=$(ps -eo stat=,args= | awk '$1 !~ /^Z/ {sub(/^[^ ]+ +/, ""); sub(/ +$/, ""); print}')
        after=$(now)
        i=0
        for pattern in "$@"; do
            i=$((i + 1))
            if grep -qxF -- "$pattern" <<<"$sample"; then
                if [ -f "seen.$i" ]; then
                    echo "$(cut -d' ' -f1 "seen.$i") $before" >"seen.$i"
                else
                    echo "$after $before" >"seen.$i"
                fi
            fi
        done
        sleep 0.1
    done
}

# expect_gone_within INDEX NAME SECONDS: the process watched as INDEX lived at most SECONDS.
expect_gone_within() {
    if [ ! -f "seen.$1" ]; then
        fail "$case_name: $2 never seen running"
        return
    fi
    local lived
    lived=$(awk '{d = $2 - $1; printf "%.2f", d < 0 ? 0 : d}' "seen.$1")
    awk -v l="$lived" -v m="$3" 'BEGIN {exit !(l <= m)}' || fail "$case_name: $2 lived ${lived} s, expected at most $3 s"
    echo "$case_name: $2 lived ${lived} s"
}

log_file() { ls logs/vantrel-*.log 2>/dev/null | head -n 1; }

# --- A time limit of 5 s on a command of 60 s that leaves a background grandchild of 90 s. The
# limit leaves room for a slow process start (wine takes up to a second); lifetimes count from
# when a process was first seen, so how fast it started does not matter either.
new_case time_limit
at=$(second_from_now 4)
if on_wine; then
    tree_cmd="start /b cmd /c ping -n 91 127.0.0.1 >nul& echo before& ping -n 61 127.0.0.1 >nul& echo after"
    patterns=("ping -n 91 127.0.0.1" "ping -n 61 127.0.0.1")
    both_cmd="ping -n 41 127.0.0.1"
    config_with "" "$(entry "$at * * * * *" "$tree_cmd" '"timeout": "5s"')" \
        "$(entry "* * * * * *" "echo tick")" \
        "$(entry "* * * * * *" "$both_cmd" '"timeout": "1s", "overlap": false')"
else
    tree_cmd="sleep 90.9 & echo before; sleep 60.9; echo after"
    stubborn_cmd="trap '' TERM; echo before; sleep 61.9; echo after"
    patterns=("sleep 90.9" "sleep 60.9" "sleep 61.9")
    both_cmd="sleep 40"
    config_with "" "$(entry "$at * * * * *" "$tree_cmd" '"timeout": "5s"')" \
        "$(entry "$at * * * * *" "$stubborn_cmd" '"TimeOut": "5s", "overlap": true')" \
        "$(entry "* * * * * *" "echo tick")" \
        "$(entry "* * * * * *" "$both_cmd" '"timeout": "1s", "overlap": false')"
fi
start_for 17
watch_processes 16 "${patterns[@]}"
finish_run
expect_status 0
log=$(log_file)
# From first seen to last seen: at most the limit and 1.5 s (5 s more when SIGTERM is ignored and
# SIGKILL follows).
expect_gone_within 1 "the background grandchild" 6.5
expect_gone_within 2 "the command" 6.5
on_wine || expect_gone_within 3 "the command that ignores SIGTERM" 11.5
limited=1
on_wine || limited=2
timed_out=$(count_records '{"level":"error","msg":"timed out after 5s"' "$log")
[ "$timed_out" = "$limited" ] || fail "$case_name: $timed_out records of the 5 s limit, expected $limited"
if on_wine; then before='before\r\n'; else before='before\n'; fi
kept=$(count_records "输出： $before\"" "$log")
[ "$kept" = "$limited" ] || fail "$case_name: $kept records with the output so far, expected $limited"
[ "$(count_records 'after\' "$log")" = 0 ] || fail "$case_name: a command ran past its limit"
# Each limit record comes before the output record of its run.
first_error=$(grep -n 'timed out after 5s' "$log" | head -n 1 | cut -d: -f1)
first_info=$(grep -nF "输出： $before" "$log" | head -n 1 | cut -d: -f1)
[ "${first_error:-0}" -lt "${first_info:-0}" ] || fail "$case_name: the output record came first"
# The other entry went on every second meanwhile.
ticks=$(count_records "执行命令： echo tick" "$log")
expect_between "tick records" "$ticks" 12 18
# With both controls, a run ended by its limit frees the entry: a run every other second, as the
# ticks count them; every run of that entry ends by its limit (the last may lack its records).
both=$(count_records "执行命令： $both_cmd 输出" "$log")
expect_between "runs with both controls" "$both" $((ticks / 3)) $((ticks / 2 + 2))
limited_both=$(count_records '{"level":"error","msg":"timed out after 1s"' "$log")
expect_between "records of the 1 s limit" "$limited_both" "$both" $((both + 1))
echo "$case_name: $both runs with a time limit and no overlap in $ticks ticks"
expect_whole_lines "$log"

# --- No overlap: a command of 2.5 s every second runs every 3 s, never twice at once.
new_case no_overlap
if on_wine; then
    # cmd has no sub-second pause (two pings of a second each, and cmd's own start) and its %time%
    # shows no seconds under wine: the start times come from the skip records only.
    slow_cmd="(if exist running echo overlap>>overlaps.txt)& mkdir running& echo start>>starts.txt& ping -n 3 127.0.0.1 >nul& rmdir running"
else
    slow_cmd="[ -e running ] && echo overlap >>overlaps.txt; mkdir running; date +%T.%N >>starts.txt; sleep 2.5; rmdir running"
fi
config_with "" "$(entry "* * * * * *" "$slow_cmd" '"overlap": false')"
start_for 11
finish_run
expect_status 0
log=$(log_file)
[ ! -f overlaps.txt ] || fail "$case_name: two runs at once"
runs=$(count_lines starts.txt)
expect_between "runs" "$runs" 3 4
skipped=$(count_records '{"level":"error","msg":"skipped: the run started at ' "$log")
expect_between "skip records" "$skipped" $((2 * (runs - 1))) $((11 - runs + 1))
# The runs the skips name (seconds of the day) follow each other 3 s apart.
named=$(grep -o 'skipped: the run started at [0-9-]* [0-9:]* is still running' "$log" |
    awk '{split($7, t, ":"); print t[1] * 3600 + t[2] * 60 + t[3]}' | uniq)
gaps=$(awk 'NR > 1 {print $1 - last} {last = $1}' <<<"$named")
while read -r gap; do
    [ -z "$gap" ] && continue
    expect_between "seconds between the runs named by skips" "$gap" 2 5
done <<<"$gaps"
if ! on_wine; then
    # Each named run is one that started, in that second.
    starts=$(awk -F'[:.]' '{printf "%.3f\n", $1 * 3600 + $2 * 60 + $3 + ("0." $4)}' starts.txt)
    while read -r second; do
        awk -v s="$second" '$1 >= s && $1 < s + 1 {found = 1} END {exit !found}' <<<"$starts" ||
            fail "$case_name: no run started at second $second of the day"
    done <<<"$named"
    gaps=$(awk 'NR > 1 {printf "%.2f\n", $1 - last} {last = $1}' <<<"$starts")
    while read -r gap; do
        awk -v g="$gap" 'BEGIN {exit !(g >= 2.5 && g <= 4.5)}' || fail "$case_name: runs $gap s apart, expected 3"
    done <<<"$gaps"
fi
echo "$case_name: $runs runs, gaps $(tr '\n' ' ' <<<"$gaps"), $skipped skip records"
expect_whole_lines "$log"

# --- Refused values: in vantrel's task table and in vantrel-check, which also shows the controls.
new_case refused_values
config_with "" "$(entry "* * * * * *" "echo a" '"timeout": "10"')" \
    "$(entry "* * * * * *" "echo b" '"timeout": "500ms"')" \
    "$(entry "* * * * * *" "echo c" '"timeout": 90')" \
    "$(entry "* * * * * *" "echo d" '"overlap": "no"')" \
    "$(entry "* * * * * *" 'echo e\u0000f')" \
    "$(entry "0 30 9 * * *" "echo ok" '"Name": "nightly backup", "timeout": "1h30m", "overlap": false, "missed": "run_once"')" \
    "$(entry "* * * * * *" "echo g" '"name": "nightly backup"')" \
    "$(entry "* * * * * *" "echo h" '"NAME": ""')" \
    "$(entry "* * * * * *" "echo i" '"missed": "yes"')" \
    "$(entry "* * * * * *" "echo j" '"missed": "run_once", "Missed_Within": "a day"')"
messages=(
    'invalid timeout "10": time: missing unit in duration "10"'
    'invalid timeout "500ms": below the least time limit of 1s'
    'invalid timeout "90": time: missing unit in duration "90"'
    'invalid overlap value: "no"'
    'command text holds a NUL character (\u0000)'
    'duplicate name "nightly backup": an earlier entry has it'
    'invalid name "": a name must not be empty'
    'invalid missed value "yes": "skip" or "run_once" is expected'
    'invalid missed_within "a day": time: invalid duration "a day"'
)
run_vantrel ""
expect_status 0
for message in "${messages[@]}"; do expect_out_contains "$message"; done
expect_out_contains "|      1 | 0 30 9 * * * |"
[ ! -d logs ] || fail "$case_name: a refused entry ran"
if [ -n "${VANTREL_CHECK:-}" ]; then
    set +e
    $VANTREL_RUNNER "$VANTREL_CHECK" --count 1 --from 2026-12-18T00:00:00Z >check.out 2>check.err
    check_status=$?
    set -e
    [ "$check_status" = 1 ] || fail "$case_name: vantrel-check exit status $check_status, expected 1"
    for message in "${messages[@]}"; do
        grep -qaF -- "$message" check.out || fail "$case_name: vantrel-check lacks '$message'"
    done
    tr -d '\r' <check.out | grep -a -A4 -x 'task 1: 0 30 9 \* \* \*' >check.task
    printf 'task 1: 0 30 9 * * *\n  name: nightly backup\n  timeout: 1h30m0s\n  overlap: false\n  missed: run_once within 24h0m0s\n' |
        cmp -s - check.task ||
        fail "$case_name: vantrel-check preview: $(cat check.task)"
fi

# --- The output kept: app.max_output, and the rest counted in the record.
new_case output_limit
at=$(second_from_now 3)
if on_wine; then
    head -c 3000 /dev/zero | tr '\000' Q >q.txt
    config_with '"max_output": "1KiB", ' "$(entry "$at * * * * *" "type q.txt")"
else
    config_with '"max_output": "1KiB", ' "$(entry "$at * * * * *" "head -c 3000 /dev/zero | tr '\\\\000' Q")"
fi
start_for 6
finish_run
expect_status 0
log=$(log_file)
record=$(grep -F '执行命令：' "$log" || true)
kept=$(sed 's/.*输出： //' <<<"$record" | tr -cd Q | wc -c)
[ "$kept" = 1024 ] || fail "$case_name: $kept bytes kept, expected 1024"
grep -qF 'QQQ [output truncated: 1976 bytes not kept]","time":' "$log" ||
    fail "$case_name: no truncation note: ${record:0:80}…${record: -80}"

# --- A command gets the standard streams only, not what vantrel inherited.
new_case inherited_descriptors
if on_wine; then
    skip_case "Windows children get an explicit handle list; wine shows no handles to check"
else
    at=$(second_from_now 3)
    echo secret >secret.txt
    config_with "" "$(entry "$at * * * * *" "ls -l /proc/self/fd/")"
    (sleep 5) | "$VANTREL" 3>secret.txt 4<secret.txt 7>>secret.txt >stdout 2>stderr
    log=$(log_file)
    grep -qF 'ls -l /proc/self/fd/' "$log" || fail "$case_name: no record"
    ! grep -q 'secret' "$log" || fail "$case_name: a command inherited a descriptor: $(cat "$log")"
fi

# --- Memory runs out while a run keeps its output: that run fails, the program goes on.
new_case out_of_memory
if on_wine; then
    skip_case "wine has no per-process address-space limit to run out of"
elif grep -qa __asan_init "$VANTREL" || grep -qa __tsan_init "$VANTREL"; then
    skip_case "a sanitizer's shadow memory does not fit under an address-space limit"
else
    at=$(second_from_now 3)
    config_with '"max_output": "4GiB", ' "$(entry "$at * * * * *" "head -c 1536M /dev/zero")" \
        "$(entry "* * * * * *" "echo tick")"
    (
        ulimit -v 1200000
        export MALLOC_ARENA_MAX=2
        (sleep 10) | "$VANTREL" >stdout 2>stderr
    ) && status=0 || status=$?
    err=$(cat stderr)
    expect_status 0
    log=$(log_file)
    grep -qF '{"level":"error","msg":"out of memory: the rest of the output was not kept"' "$log" ||
        fail "$case_name: no record of the shortage: $(cut -c1-120 "$log")"
    # The ticks of the other entry go on after the large run.
    big_line=$(grep -n 'out of memory' "$log" | head -n 1 | cut -d: -f1)
    after=$(grep -n '执行命令： echo tick' "$log" | awk -F: -v big="${big_line:-0}" '$1 > big {n++} END {print n + 0}')
    expect_between "tick records after the shortage" "$after" 2 10
fi

finish
