#!/usr/bin/env bash
# Builds vantrel and runs it on the example configuration in examples/.
set -euo pipefail
cd "$(dirname "$0")"
source tools/ensure_deps.sh run
jobs=${VANTREL_JOBS:-$(nproc)}
echo "Configuring the build (cmake --preset native, in build/native)"
cmake --preset native -DVANTREL_TESTS=OFF >/dev/null
echo "Building vantrel with $jobs jobs"
cmake --build --preset native --parallel "$jobs" --target vantrel >/dev/null
echo "Starting vantrel in examples/ (enter a line to stop it)"
cd examples
exec ../build/native/vantrel
