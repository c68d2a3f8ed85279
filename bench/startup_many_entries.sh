#!/usr/bin/env bash
# Start-up with many task entries: time until the program has printed its prompt and ended (its
# standard input is already at its end) and peak resident memory; then the resident memory of the
# same program idle after its start, its standard input held open.
# Usage: bench/startup_many_entries.sh [ENTRIES] [PROGRAM]
set -euo pipefail
entries=${1:-100000}
program=$(realpath "${2:-build/native/vantrel}")
work=$(mktemp -d)
trap 'exec 3>&- 2>/dev/null || true; rm -rf "$work"' EXIT
cd "$work"
{
    printf '{"app": {"exec_mode": "bash", "crontab_cmd": [\n'
    for ((i = 0; i < entries; i++)); do
        [ "$i" -gt 0 ] && printf ',\n'
        if ((i % 2)); then printf '{"cmd": "echo %d", "crontab": "0 0 1 1 *"}' "$i"
        else printf '{"cmd": "echo %d", "crontab": "*/5 * * * *"}' "$i"; fi
    done
    printf ']}}\n'
} >config.json
/usr/bin/time -f '%e s elapsed, %M KiB peak resident' "$program" </dev/null >stdout 2>time.txt
echo "$entries entries: $(tail -n 1 time.txt); $(wc -l <stdout) lines printed"

# Idle: started with an input that stays open, measured once the prompt is out.
rm -rf logs vantrel.lock
mkfifo input
"$program" <input >idle.txt 2>&1 &
pid=$!
exec 3>input
for _ in $(seq 600); do
    grep -q '输入任意键退出' idle.txt && break
    sleep 0.05
done
sleep 0.5
echo "$entries entries idle: $(awk '/VmRSS/ {print $2, $3}' "/proc/$pid/status") resident"
echo >&3
exec 3>&-
wait "$pid" || true
