#!/usr/bin/env bash
# Builds vantrel and runs it on the example configuration in examples/.
set -euo pipefail
cd "$(dirname "$0")"
source tools/ensure_deps.sh native
cmake --preset native -DVANTREL_TESTS=OFF >/dev/null
cmake --build --preset native -j "$(nproc)" --target vantrel >/dev/null
cd examples
exec ../build/native/vantrel
