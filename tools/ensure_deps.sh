#!/usr/bin/env bash
# Sourced by run.sh and test.sh: installs what the build needs on Debian when run as root,
# and says what is missing elsewhere. Argument: "native" or "all" (adds the Windows tool chain).
want=${1:-all}
packages=()
command -v cmake >/dev/null 2>&1 || packages+=(cmake)
command -v g++ >/dev/null 2>&1 || packages+=(g++)
command -v make >/dev/null 2>&1 || packages+=(make)
command -v clang-format >/dev/null 2>&1 || packages+=(clang-format)
[ -d /usr/src/googletest ] || packages+=(googletest)
[ -f /usr/include/gtest/gtest.h ] || packages+=(libgtest-dev)
# The HTTP client of the cluster mode, its TLS, and etcd for the cluster test.
command -v pkg-config >/dev/null 2>&1 || packages+=(pkg-config)
[ -f /usr/include/httplib.h ] || packages+=(libcpp-httplib-dev)
[ -f /usr/include/openssl/ssl.h ] || packages+=(libssl-dev)
command -v etcd >/dev/null 2>&1 || packages+=(etcd-server)
command -v etcdctl >/dev/null 2>&1 || packages+=(etcd-client)
command -v openssl >/dev/null 2>&1 || packages+=(openssl)
if [ "$want" = all ]; then
    command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1 || packages+=(g++-mingw-w64-x86-64-posix)
    command -v wine >/dev/null 2>&1 || packages+=(wine wine64)
    # Locales for wine's code pages, tmux for a real console under wine.
    [ -f /usr/share/i18n/locales/zh_CN ] || packages+=(locales)
    command -v tmux >/dev/null 2>&1 || packages+=(tmux)
    # libFuzzer comes with clang's runtime libraries.
    command -v clang++ >/dev/null 2>&1 || packages+=(clang)
    ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 ||
        packages+=(libclang-rt-dev)
fi
if [ "$want" = all ] || [ "$want" = bench ]; then
    [ -f /usr/include/benchmark/benchmark.h ] || packages+=(libbenchmark-dev)
fi
[ -d /usr/share/zoneinfo ] || packages+=(tzdata)
if [ ${#packages[@]} -gt 0 ]; then
    if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
        echo "Installing: ${packages[*]}"
        apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${packages[@]}" >/dev/null
    else
        echo "Missing packages; install them first: ${packages[*]}" >&2
        exit 1
    fi
fi
