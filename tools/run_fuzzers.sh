#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build/fuzz and runs each for a bounded time on a copy
# of its seed corpus (so runs never grow the committed one), up to nproc targets at once
# (VANTREL_JOBS sets another number).
# Fails when any target finds a crash, a hang or a leak; the input that did it is kept in
# build/fuzz/artifacts/.
# Usage: tools/run_fuzzers.sh [SECONDS] [TARGET...]   (SECONDS per target, default 30;
#        TARGET e.g. next, tzif; default every fuzz/*_fuzz.cpp)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
shift || true
case "$seconds" in
'' | *[!0-9]*) echo "usage: $0 [SECONDS] [TARGET...]" >&2; exit 64 ;;
esac

compiler=""
for candidate in clang++ clang++-14; do
    if command -v "$candidate" >/dev/null 2>&1; then
        compiler=$(command -v "$candidate")
        break
    fi
done
if [ -z "$compiler" ]; then
    echo "clang++ not found; install clang and libclang-rt-dev (Debian: clang-14 libclang-rt-14-dev)" >&2
    exit 1
fi

jobs=${VANTREL_JOBS:-$(nproc)}
build=build/fuzz
cmake -S . -B "$build" -DCMAKE_CXX_COMPILER="$compiler" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVANTREL_FUZZ=ON -DVANTREL_TESTS=OFF >/dev/null
if [ $# -gt 0 ]; then
    targets=("$@")
else
    targets=()
    for source in fuzz/*_fuzz.cpp; do
        name=$(basename "$source" .cpp)
        targets+=("${name%_fuzz}")
    done
fi
cmake --build "$build" -j "$jobs" --target "${targets[@]/%/_fuzz}"

work=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT
artifacts=$build/artifacts
mkdir -p "$artifacts"

run_one() {
    local target=$1
    local corpus="$work/corpus/$target"
    mkdir -p "$corpus"
    if [ -d "fuzz/corpus/$target" ]; then
        cp -R "fuzz/corpus/$target/." "$corpus/"
    fi
    local options=()
    if [ -f "fuzz/$target.dict" ]; then
        options+=(-dict="fuzz/$target.dict")
    fi
    # -timeout: one input running this long counts as a hang.
    "$build/${target}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$artifacts/${target}-" "${options[@]}" "$corpus" \
        >"$work/$target.log" 2>&1
}

declare -A pids=()
status=0
report() {
    local target=$1 rc=$2
    local execs time
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$target.log" | tail -n 1)
    time=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$work/$target.log" | tail -n 1)
    if [ "$rc" -eq 0 ]; then
        printf '%-16s ok      %10s runs  %8s runs/s\n' "$target" "${execs:-?}" "${time:-?}"
    else
        printf '%-16s FAILED (exit %d)\n' "$target" "$rc"
        tail -n 60 "$work/$target.log"
        status=1
    fi
}
wait_for_one() {
    local pid rc
    # Collect whichever run ends first, then report it by its target name.
    while :; do
        for pid in "${!pids[@]}"; do
            if ! kill -0 "$pid" 2>/dev/null; then
                rc=0
                wait "$pid" || rc=$?
                report "${pids[$pid]}" "$rc"
                unset "pids[$pid]"
                return
            fi
        done
        sleep 0.2
    done
}

echo "== fuzzing ${#targets[@]} targets for ${seconds}s each"
for target in "${targets[@]}"; do
    while [ "${#pids[@]}" -ge "$jobs" ]; do
        wait_for_one
    done
    run_one "$target" &
    pids[$!]=$target
done
while [ "${#pids[@]}" -gt 0 ]; do
    wait_for_one
done
if [ "$status" -ne 0 ]; then
    echo "fuzzing found failures; reproduce with $build/<target>_fuzz <artifact in $artifacts>" >&2
fi
exit "$status"
