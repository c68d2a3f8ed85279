#!/usr/bin/env bash
# Builds and runs every test: natively, then the Windows build under wine.
set -euo pipefail
cd "$(dirname "$0")"
source tools/ensure_deps.sh all
jobs=$(nproc)
export WINEDEBUG=-all

echo "== native build and tests"
cmake --preset native -DVANTREL_TESTS=ON -DVANTREL_WERROR=ON >/dev/null
cmake --build --preset native -j "$jobs"
ctest --test-dir build/native --output-on-failure -j "$jobs"

echo "== Windows build and tests (wine)"
cmake --preset windows -DVANTREL_TESTS=ON -DVANTREL_WERROR=ON >/dev/null
cmake --build --preset windows -j "$jobs"
wine cmd /c exit >/dev/null 2>&1 || true # creates the wine prefix once, before timed tests
ctest --test-dir build/windows --output-on-failure -j "$jobs"
