#!/usr/bin/env bash
# Builds and runs every test: natively, under AddressSanitizer with UndefinedBehaviorSanitizer,
# the unit tests under ThreadSanitizer, the Windows build under wine, the fuzz targets for a
# bounded time, and the release archives. Every stage runs even when an earlier one failed; the
# failed ones are listed at the end, and the exit status is then 1.
set -euo pipefail
cd "$(dirname "$0")"
source tools/ensure_deps.sh test
jobs=${VANTREL_JOBS:-$(nproc)}
export WINEDEBUG=-all

style() {
    tools/check_floors.sh
    find base platform time config schedule console logging app tools tests bench fuzz \
        -name '*.cpp' -o -name '*.hpp' | xargs clang-format --dry-run --Werror
}

native() {
    cmake --preset native -DVANTREL_TESTS=ON -DVANTREL_WERROR=ON >/dev/null
    cmake --build --preset native --parallel "$jobs"
    ctest --test-dir build/native --output-on-failure -j "$jobs"
}

asan() {
    cmake --preset native-asan -DVANTREL_WERROR=ON >/dev/null
    cmake --build --preset native-asan --parallel "$jobs"
    ctest --test-dir build/native-asan --output-on-failure -j "$jobs"
}

tsan() {
    cmake --preset native-tsan -DVANTREL_WERROR=ON >/dev/null
    cmake --build --preset native-tsan --parallel "$jobs" --target vantrel_tests
    TSAN_OPTIONS=halt_on_error=1 build/native-tsan/vantrel_tests
}

clang_checks() {
    cmake --preset native-clang -DVANTREL_TESTS=ON -DVANTREL_WERROR=ON >/dev/null
    cmake --build --preset native-clang --parallel "$jobs"
    build/native-clang/vantrel_tests
}

windows() {
    cmake --preset windows -DVANTREL_TESTS=ON -DVANTREL_WERROR=ON >/dev/null
    cmake --build --preset windows --parallel "$jobs"
    wine cmd /c exit >/dev/null 2>&1 || true # creates the wine prefix once, before timed tests
    ctest --test-dir build/windows --output-on-failure -j "$jobs"
}

fuzz() {
    tools/run_fuzzers.sh "${VANTREL_FUZZ_SECONDS:-30}"
}

archives() {
    ./package.sh
    tests/package/check_package.sh
}

failed=()
stages=0
# stage TITLE FUNCTION: runs the function in a subshell that stops at its first failing command.
stage() {
    stages=$((stages + 1))
    echo "== $1"
    set +e
    (
        set -e
        "$2"
    )
    local status=$?
    set -e
    if [ "$status" != 0 ]; then
        echo "== failed: $1 (exit status $status)"
        failed+=("$1")
    fi
}

stage "includes point down the floors; sources as clang-format writes them" style
stage "native build and tests" native
stage "native tests under AddressSanitizer and UndefinedBehaviorSanitizer" asan
stage "unit tests under ThreadSanitizer" tsan
stage "clang build with its lock checks (-Wthread-safety) and unit tests" clang_checks
stage "Windows build and tests (wine)" windows
stage "fuzz targets, ${VANTREL_FUZZ_SECONDS:-30} s each" fuzz
stage "release archives" archives

if [ ${#failed[@]} -gt 0 ]; then
    echo "== ${#failed[@]} of $stages stages failed:"
    printf '   %s\n' "${failed[@]}"
    exit 1
fi
echo "== all $stages stages passed"
