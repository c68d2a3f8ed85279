# Helpers of the fault scripts, on top of lib.sh: a program left running in the background for a
# set time while the script damages its surroundings, and the bookkeeping of its runs.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

on_wine() { [ -n "$VANTREL_RUNNER" ]; }

# skip_case REASON: says why the current case does not run here.
skip_case() {
    echo "skipped $case_name: $*"
}

# The command that ticks: prints "tick" and appends one line to runs.txt, so the runs that took
# place can be counted whether or not their records landed.
tick_cmd() {
    if on_wine; then
        printf 'echo tick& echo x>>runs.txt'
    else
        printf 'echo tick; echo x >>runs.txt'
    fi
}

exec_mode() {
    if on_wine; then printf cmd; else printf bash; fi
}

# write_config ENTRY...: each ENTRY is "EXPRESSION|COMMAND"; six-field form.
write_config() {
    local entry first=1
    {
        printf '{"app": {"model": "s", "exec_mode": "%s", "crontab_cmd": [' "$(exec_mode)"
        for entry in "$@"; do
            [ "$first" = 1 ] || printf ','
            first=0
            json_text "${entry#*|}" cmd
            printf '"crontab": '
            json_text "${entry%%|*}" end
        done
        printf ']}}\n'
    } >config.json
}

# json_text TEXT KIND: TEXT as a JSON string; KIND cmd opens the entry object, end closes it.
json_text() {
    local text=${1//\\/\\\\}
    text=${text//\"/\\\"}
    if [ "$2" = cmd ]; then
        printf '{"cmd": "%s", ' "$text"
    else
        printf '"%s"}' "$text"
    fi
}

# start_for SECONDS: starts the program in the case directory; its standard input ends after
# SECONDS, which ends it. Sets pid.
start_for() {
    local seconds=$1
    (sleep "$seconds") | $VANTREL_RUNNER "$VANTREL" >"$case_dir/stdout" 2>"$case_dir/stderr" &
    pid=$!
}

# finish_run: waits for the program started by start_for; sets status and err.
finish_run() {
    set +e
    wait "$pid"
    status=$?
    set -e
    err=$(cat "$case_dir/stderr")
}

# count_lines FILE...: the lines in the files that exist (0 for none).
count_lines() {
    local total=0 file n
    for file in "$@"; do
        if [ -f "$file" ]; then
            n=$(wc -l <"$file")
            total=$((total + n))
        fi
    done
    echo "$total"
}

# count_records PATTERN FILE...: the log lines that contain PATTERN.
count_records() {
    local pattern=$1
    shift
    # Files, not a pipe, go to grep: over a pipe a line of hundreds of MiB takes it minutes.
    { LC_ALL=C grep -hcF -- "$pattern" "$@" 2>/dev/null || true; } | awk '{n += $1} END {print n + 0}'
}

# expect_between NAME VALUE LOW HIGH
expect_between() {
    if [ "$2" -lt "$3" ] || [ "$2" -gt "$4" ]; then
        fail "$case_name: $1 is $2, expected $3 to $4"
    fi
}

# expect_accounted LANDED REPORTED [GOING]: every run either landed or was reported; the GOING
# runs (default 2) that were still finishing when input ended have neither.
expect_accounted() {
    local landed=$1 reported=$2 going=${3:-2} runs
    runs=$(count_lines "$case_dir/runs.txt")
    expect_between "landed + reported records (runs $runs, landed $landed, reported $reported)" \
        $((landed + reported)) $((runs - going)) "$runs"
}

# Log lines must each be one whole JSON object of the record's shape.
expect_whole_lines() {
    local bad
    bad=$({ LC_ALL=C grep -hcvE '^\{"level":"(info|error)","msg":".*","time":"[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}"\}$' "$@" 2>/dev/null || true; } | awk '{n += $1} END {print n + 0}')
    [ "$bad" = 0 ] || fail "$case_name: $bad log line(s) not of the record's shape"
}

# wait_until WHAT COMMAND...: polls COMMAND until it succeeds, for at most 20 s (a slow start
# under wine included); a timeout is a failure of the case.
wait_until() {
    local what=$1 tries=200
    shift
    until "$@" 2>/dev/null; do
        tries=$((tries - 1))
        if [ "$tries" = 0 ]; then
            fail "$case_name: no $what within 20 s"
            return 0
        fi
        sleep 0.1
    done
}

# has_failure_line: the program has reported a lost record.
has_failure_line() { grep -q '^Failed to write to log, ' "$case_dir/stderr"; }

# has_records COUNT FILE...: at least COUNT log lines in the files.
has_records() {
    local count=$1
    shift
    [ "$(count_lines "$@")" -ge "$count" ]
}
