#!/usr/bin/env bash
# Runs bench/win32/run_code_page_bench under wine in a console of its own (a tmux pane), where the
# code page calls go to a real console, and prints its figures.
# Usage: bench/run_code_page_bench.sh [BUILD_DIR] (default build/windows, configured with
# -DVANTREL_BENCH=ON and built)
set -euo pipefail
build=$(realpath "${1:-build/windows}")
program="$build/run_code_page_bench.exe"
[ -x "$program" ] || { echo "no $program: configure with -DVANTREL_BENCH=ON and build" >&2; exit 2; }
command -v tmux >/dev/null || { echo "tmux is needed for a console" >&2; exit 2; }
work=$(mktemp -d)
socket="vantrel-code-page-bench-$$"
trap 'tmux -L "$socket" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
tmux -L "$socket" new-session -d -x 200 -y 50 \
    "cd '$work' && LANG=${LANG:-C.UTF-8} WINEDEBUG=-all wine '$program' >out.txt 2>&1; echo \$? >status"
for _ in $(seq 1200); do
    [ -s "$work/status" ] && break
    sleep 0.1
done
cat "$work/out.txt"
exit "$(cat "$work/status" 2>/dev/null || echo 1)"
