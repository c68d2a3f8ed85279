#!/usr/bin/env bash
# Start-up with many task entries: time until the program has printed its prompt and ended (its
# standard input is already at its end), and peak resident memory.
# Usage: bench/startup_many_entries.sh [ENTRIES] [PROGRAM]
set -euo pipefail
entries=${1:-100000}
program=$(realpath "${2:-build/native/vantrel}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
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
