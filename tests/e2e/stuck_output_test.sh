#!/usr/bin/env bash
# Standard output that nobody reads and a configuration file that never ends: a line or SIGTERM
# stops the program within 10 s while the table waits for a reader; a FIFO as config.json or a
# file over 64 MiB is refused at once with the reason; a huge command is cut in the table.
source "$(dirname "$0")/lib.sh"
set -e

has_runs() { [ "$(count_lines runs.txt)" -ge "$1" ]; }

# ends_within_10s: the program started in the background ends within 10 s; else it is killed and
# the case fails. Sets status.
ends_within_10s() {
    patience=10 wait_until "end within 10 s" has_ended
    is_running && kill -KILL "$pid"
    set +e
    wait "$pid"
    status=$?
    set -e
    out=$(cat "$case_dir/stdout" 2>/dev/null || true)
    err=$(cat "$case_dir/stderr")
}

stops="line term"
on_wine && stops=line # Windows has no SIGTERM

# A full pipe as standard output, its reader never reading: the table cannot go out.
runner=${VANTREL_RUNNER:+$(command -v "$VANTREL_RUNNER")}
for stop in $stops; do
    new_case "full_stdout_$stop"
    entries=("* * * * * *|$(tick_cmd)")
    for i in $(seq 1 300); do
        entries+=("0 0 0 1 1 *|echo entry $i with a text long enough to fill the table")
    done
    write_config "${entries[@]}"
    mkfifo out.fifo input
    exec {out_fd}<>out.fifo
    dd if=/dev/zero bs=4096 count=16 of=/dev/fd/$out_fd 2>/dev/null
    $runner "$VANTREL" <input >out.fifo 2>stderr &
    pid=$!
    exec {input_fd}>input
    wait_until "runs while the table waits" has_runs 2
    if [ "$stop" = line ]; then echo >&"$input_fd"; else kill -TERM "$pid"; fi
    ends_within_10s
    exec {input_fd}>&- {out_fd}<&-
    if [ "$stop" = line ]; then expect_status 0; else expect_status 143; fi
done

# config.json a FIFO that nobody writes: refused at once, not waited on.
new_case fifo_config
if on_wine; then
    skip_case "Windows has no FIFO, and wine does not see one as a file"
else
    mkfifo config.json
    $runner "$VANTREL" </dev/null >stdout 2>stderr &
    pid=$!
    ends_within_10s
    expect_status 2
    expect_out_empty
    [ "$(head -n 1 stderr)" = "read config error 读取配置文件错误" ] || fail "$case_name: $(cat stderr)"
    [ "$(sed -n 2p stderr)" = "$PWD/config.json: not a regular file" ] || fail "$case_name: $(cat stderr)"
fi

# A configuration over 64 MiB: refused with the size, without reading it.
new_case huge_config
printf '{"app": {}}' >config.json
truncate -s $((64 * 1024 * 1024 + 1)) config.json
capture $VANTREL_RUNNER "$VANTREL"
expect_status 2
expect_out_empty
[ "$(head -n 1 stderr)" = "read config error 读取配置文件错误" ] || fail "$case_name: $err"
sed -n 2p stderr | grep -q 'config.json: larger than 67108864 bytes$' || fail "$case_name: $err"

# A command of 50,000 characters: its cell is cut to 1,000, so the table stays small.
new_case huge_cell
long=$(head -c 49995 /dev/zero | tr '\000' x)
write_config "0 0 0 1 1 *|echo $long" "0 0 0 1 1 *|echo short"
capture $VANTREL_RUNNER "$VANTREL"
expect_status 0
size=$(wc -c <stdout)
expect_between "bytes of standard output" "$size" 3000 12000
expect_out_contains "| echo ${long:0:994}… |"
expect_out_contains "echo short"

finish
