#!/usr/bin/env bash
# Builds the release archives into build/package/:
#   vantrel-VERSION-windows-x86_64.zip  (cross build, static runtime)
#   vantrel-VERSION-linux-x86_64.tar.gz (native build)
set -euo pipefail
cd "$(dirname "$0")"
source tools/ensure_deps.sh package
jobs=${VANTREL_JOBS:-$(nproc)}
mkdir -p build/package
build_one() {
    local dir=$1
    shift
    cmake -S . -B "$dir" -DVANTREL_TESTS=OFF -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
    cmake --build "$dir" -j "$jobs" >/dev/null
    (cd "$dir" && cpack -B "$PWD/../package" >/dev/null)
}
build_one build/release-native
build_one build/release-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
rm -rf build/package/_CPack_Packages
ls -1 build/package/vantrel-*
