#!/usr/bin/env bash
# Builds and runs every test: natively, under AddressSanitizer with UndefinedBehaviorSanitizer,
# the unit tests under ThreadSanitizer, the Windows build under wine, the fuzz targets for a
# bounded time, and the release archives.
set -euo pipefail
cd "$(dirname "$0")"
source tools/ensure_deps.sh all
jobs=$(nproc)
export WINEDEBUG=-all

echo "== includes point down the floors; sources as clang-format writes them"
tools/check_floors.sh
find base platform time config schedule console logging app tools tests bench fuzz \
    -name '*.cpp' -o -name '*.hpp' | xargs clang-format --dry-run --Werror

echo "== native build and tests"
cmake --preset native -DVANTREL_TESTS=ON -DVANTREL_WERROR=ON >/dev/null
cmake --build --preset native -j "$jobs"
ctest --test-dir build/native --output-on-failure -j "$jobs"

echo "== native tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake --preset native-asan -DVANTREL_WERROR=ON >/dev/null
cmake --build --preset native-asan -j "$jobs"
ctest --test-dir build/native-asan --output-on-failure -j "$jobs"

echo "== unit tests under ThreadSanitizer"
cmake --preset native-tsan -DVANTREL_WERROR=ON >/dev/null
cmake --build --preset native-tsan -j "$jobs" --target vantrel_tests
TSAN_OPTIONS=halt_on_error=1 build/native-tsan/vantrel_tests

echo "== clang build with its lock checks (-Wthread-safety) and unit tests"
cmake --preset native-clang -DVANTREL_TESTS=ON -DVANTREL_WERROR=ON >/dev/null
cmake --build --preset native-clang -j "$jobs"
build/native-clang/vantrel_tests

echo "== Windows build and tests (wine)"
cmake --preset windows -DVANTREL_TESTS=ON -DVANTREL_WERROR=ON >/dev/null
cmake --build --preset windows -j "$jobs"
wine cmd /c exit >/dev/null 2>&1 || true # creates the wine prefix once, before timed tests
ctest --test-dir build/windows --output-on-failure -j "$jobs"

if [ -x tools/run_fuzzers.sh ]; then
    echo "== fuzz targets, ${VANTREL_FUZZ_SECONDS:-30} s each"
    tools/run_fuzzers.sh "${VANTREL_FUZZ_SECONDS:-30}"
fi

echo "== release archives"
./package.sh
tests/package/check_package.sh
