# Shared helpers of the end-to-end scripts. The build passes VANTREL (the program), VANTREL_CHECK,
# VANTREL_RUNNER (wine for the Windows build, else empty) and VANTREL_SOURCE_DIR.
set -u
failures=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# on_wine: the Windows build is under test.
on_wine() { [ -n "${VANTREL_RUNNER:-}" ]; }

# capture COMMAND...: runs it with no input; sets status, out and err, carriage returns removed
# (also kept in $case_dir/stdout and $case_dir/stderr).
capture() {
    local errexit=0
    [[ $- == *e* ]] && errexit=1
    set +e
    "$@" </dev/null >"$case_dir/stdout.raw" 2>"$case_dir/stderr.raw"
    status=$?
    [ "$errexit" = 1 ] && set -e
    tr -d '\r' <"$case_dir/stdout.raw" >"$case_dir/stdout"
    tr -d '\r' <"$case_dir/stderr.raw" >"$case_dir/stderr"
    out=$(cat "$case_dir/stdout")
    err=$(cat "$case_dir/stderr")
}

# skip_case REASON: says why the current case does not run here.
skip_case() {
    echo "skipped $case_name: $*"
}

# new_case NAME: a fresh directory for one case, made the working directory.
new_case() {
    case_name=$1
    case_dir="$work/$1"
    mkdir -p "$case_dir"
    cd "$case_dir" || exit 1
}

# run_vantrel INPUT: runs the program in the case directory with INPUT as standard input;
# sets status, out and err.
run_vantrel() {
    local input=$1
    set +e
    printf '%s' "$input" | $VANTREL_RUNNER "$VANTREL" >"$case_dir/stdout" 2>"$case_dir/stderr"
    status=$?
    set -e
    out=$(cat "$case_dir/stdout")
    err=$(cat "$case_dir/stderr")
}

# start_running [NAME=VALUE...]: starts the program in the case directory in the background, with
# the variables added to its environment; its standard input stays open until stop_running.
# Sets pid.
start_running() {
    # The runner is looked up here: the variables may change PATH.
    local runner=${VANTREL_RUNNER:+$(command -v "$VANTREL_RUNNER")}
    rm -f "$case_dir/input"
    mkfifo "$case_dir/input"
    env "$@" $runner "$VANTREL" <"$case_dir/input" >"$case_dir/stdout" 2>"$case_dir/stderr" &
    pid=$!
    exec {input_fd}>"$case_dir/input"
}

# stop_running: enters a line on the program's input, ends the input and waits for the program;
# sets status, out and err.
stop_running() {
    # In a subshell: a program that has ended already leaves no reader, and SIGPIPE ends that.
    (echo >&"$input_fd") 2>/dev/null || true
    exec {input_fd}>&-
    finish_run
}

# start_for SECONDS: starts the program in the case directory; its standard input ends after
# SECONDS, which ends it. Sets pid. For cases that end on the clock, not on an event.
start_for() {
    local seconds=$1
    (sleep "$seconds") | $VANTREL_RUNNER "$VANTREL" >"$case_dir/stdout" 2>"$case_dir/stderr" &
    pid=$!
}

# finish_run: waits for the program started by start_running or start_for; sets status, out and
# err.
finish_run() {
    set +e
    wait "$pid"
    status=$?
    set -e
    out=$(cat "$case_dir/stdout")
    err=$(cat "$case_dir/stderr")
}

# is_running: the program started in the background has not ended yet.
is_running() { kill -0 "$pid" 2>/dev/null; }

# has_ended: the program started in the background has ended.
has_ended() { ! is_running; }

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
    local landed=$1 reported=$2 going=${3:-2} runs lost=0
    runs=$(count_lines "$case_dir/runs.txt")
    # cmd's >> seeks to the end, then writes: two runs that overlap under load can leave one line.
    on_wine && lost=$going
    expect_between "landed + reported records (runs $runs, landed $landed, reported $reported)" \
        $((landed + reported)) $((runs - going)) $((runs + lost))
}

# Log lines must each be one whole JSON object of the record's shape.
expect_whole_lines() {
    local bad
    bad=$({ LC_ALL=C grep -hcvE '^\{"level":"(info|error)","msg":".*","time":"[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}"\}$' "$@" 2>/dev/null || true; } | awk '{n += $1} END {print n + 0}')
    [ "$bad" = 0 ] || fail "$case_name: $bad log line(s) not of the record's shape"
}

# wait_until WHAT COMMAND...: polls COMMAND until it succeeds, for at most $patience seconds
# (default 20: a slow start under wine included); a timeout is a failure of the case.
wait_until() {
    local what=$1 tries=$((${patience:-20} * 10))
    shift
    until "$@" 2>/dev/null; do
        tries=$((tries - 1))
        if [ "$tries" -le 0 ]; then
            fail "$case_name: no $what within ${patience:-20} s"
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

expect_status() {
    [ "$status" = "$1" ] || fail "$case_name: exit status $status, expected $1 (stderr: $err)"
}

expect_out_contains() {
    grep -qF -- "$1" "$case_dir/stdout" || fail "$case_name: stdout lacks '$1': $out"
}

expect_err_contains() {
    grep -qF -- "$1" "$case_dir/stderr" || fail "$case_name: stderr lacks '$1': $err"
}

expect_out_empty() {
    [ ! -s "$case_dir/stdout" ] || fail "$case_name: stdout not empty: $out"
}

# enter_mount_namespace "$@": re-runs the calling script in a private mount namespace when it is
# root, under the Linux build and unshare can make one, so that no mount leaks out; call
# it first thing after sourcing this file.
enter_mount_namespace() {
    if [ -z "${VANTREL_FAULT_NAMESPACE:-}" ] && [ -z "${VANTREL_RUNNER:-}" ] && [ "$(id -u)" = 0 ] &&
        unshare -m --propagation private true 2>/dev/null; then
        rm -rf "$work"
        VANTREL_FAULT_NAMESPACE=1 exec unshare -m --propagation private bash "$0" "$@"
    fi
}

# probe_mounts: sets mounts to yes when a tmpfs can be mounted here (in the namespace of
# enter_mount_namespace), else no.
probe_mounts() {
    mounts=no
    mkdir -p "$work/probe"
    if [ -n "${VANTREL_FAULT_NAMESPACE:-}" ] && mount -t tmpfs -o size=64k tmpfs "$work/probe" 2>/dev/null; then
        umount "$work/probe"
        mounts=yes
    fi
}

finish() {
    if [ "$failures" -gt 0 ]; then
        echo "$failures failure(s)" >&2
        exit 1
    fi
    echo "all cases passed"
}
