#!/usr/bin/env bash
# Sourced by run.sh, package.sh and test.sh: installs what is missing on Debian when run as root,
# and names the missing packages elsewhere. Argument, the mode:
#   run      building vantrel and running it (run.sh)
#   package  also the Windows tool chain (package.sh)
#   test     also what the tests need: GoogleTest, clang-format, etcd, wine, clang... (test.sh)
#   bench    building vantrel and its benchmarks
# Packages are installed with service starts denied, and the services they enable at boot are
# disabled again, so nothing installed here runs as a service.
want=${1:-test}
case "$want" in
run | package | test | bench) ;;
*) echo "tools/ensure_deps.sh: unknown mode $want (run, package, test or bench)" >&2; exit 2 ;;
esac
packages=()
# Building and running: the compiler, CMake, and the cluster mode's HTTP client with its TLS.
command -v cmake >/dev/null 2>&1 || packages+=(cmake)
command -v g++ >/dev/null 2>&1 || packages+=(g++)
command -v make >/dev/null 2>&1 || packages+=(make)
command -v pkg-config >/dev/null 2>&1 || packages+=(pkg-config)
[ -f /usr/include/httplib.h ] || packages+=(libcpp-httplib-dev)
[ -f /usr/include/openssl/ssl.h ] || packages+=(libssl-dev)
[ -d /usr/share/zoneinfo ] || packages+=(tzdata)
if [ "$want" = package ] || [ "$want" = test ]; then
    command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1 || packages+=(g++-mingw-w64-x86-64-posix)
fi
if [ "$want" = test ]; then
    # ps and pgrep watch the processes of the end-to-end tests.
    command -v ps >/dev/null 2>&1 || packages+=(procps)
    command -v clang-format >/dev/null 2>&1 || packages+=(clang-format)
    [ -d /usr/src/googletest ] || packages+=(googletest)
    [ -f /usr/include/gtest/gtest.h ] || packages+=(libgtest-dev)
    # etcd and openssl for the cluster tests.
    command -v etcd >/dev/null 2>&1 || packages+=(etcd-server)
    command -v etcdctl >/dev/null 2>&1 || packages+=(etcd-client)
    command -v openssl >/dev/null 2>&1 || packages+=(openssl)
    command -v wine >/dev/null 2>&1 || packages+=(wine wine64)
    # Locales for wine's code pages, tmux for a real console under wine.
    [ -f /usr/share/i18n/locales/zh_CN ] || packages+=(locales)
    command -v tmux >/dev/null 2>&1 || packages+=(tmux)
    # libFuzzer comes with clang's runtime libraries.
    command -v clang++ >/dev/null 2>&1 || packages+=(clang)
    ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 ||
        packages+=(libclang-rt-dev)
fi
if [ "$want" = bench ]; then
    [ -f /usr/include/benchmark/benchmark.h ] || packages+=(libbenchmark-dev)
fi

# disable_boot_services PACKAGE...: disables the systemd services, sockets and timers and the init
# scripts of the packages, which their install enabled at boot.
disable_boot_services() {
    local package file
    for package in "$@"; do
        while read -r file; do
            case "$file" in
            /lib/systemd/system/*.service | /lib/systemd/system/*.socket | /lib/systemd/system/*.timer | \
                /usr/lib/systemd/system/*.service | /usr/lib/systemd/system/*.socket | \
                /usr/lib/systemd/system/*.timer)
                deb-systemd-helper disable "${file##*/}" >/dev/null 2>&1 ||
                    systemctl disable "${file##*/}" >/dev/null 2>&1 || true
                ;;
            /etc/init.d/?*)
                update-rc.d "${file##*/}" disable >/dev/null 2>&1 || true
                ;;
            esac
        done < <(dpkg -L "$package" 2>/dev/null)
    done
}

if [ ${#packages[@]} -gt 0 ]; then
    if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
        echo "Installing ${#packages[@]} packages with apt-get (with what they need): ${packages[*]}"
        installed_before=$(dpkg-query -W -f '${Package}\n' | sort)
        # policy-rc.d answering 101 tells a package's install scripts not to start its service
        # (etcd-server's would). An existing policy is left as it is; ours goes even when the
        # install is interrupted, or it would deny the machine's own starts later.
        policy=""
        if [ ! -e /usr/sbin/policy-rc.d ]; then
            policy=/usr/sbin/policy-rc.d
            trap 'rm -f "$policy"' EXIT
            trap 'rm -f "$policy"; exit 130' INT TERM
            printf '#!/bin/sh\n# Written by vantrel tools/ensure_deps.sh while it installs.\nexit 101\n' >"$policy"
            chmod 755 "$policy"
        fi
        # Recommended packages only for the tests (wine and clang may want theirs); building and
        # running need none of them.
        recommends=()
        [ "$want" = test ] || recommends=(--no-install-recommends)
        status=0
        apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${recommends[@]}" \
            "${packages[@]}" > /dev/null 2> >(grep -v '^debconf: delaying package configuration' >&2) ||
            status=$?
        if [ -n "$policy" ]; then
            rm -f "$policy"
            trap - EXIT INT TERM
        fi
        [ "$status" = 0 ] || { echo "apt-get failed (exit status $status)" >&2; exit 1; }
        mapfile -t added < <(comm -13 <(echo "$installed_before") \
            <(dpkg-query -W -f '${Package}\n' | sort))
        [ ${#added[@]} -eq 0 ] || disable_boot_services "${added[@]}"
        echo "Installed ${#added[@]} packages (no service started or left enabled at boot)"
    else
        echo "Missing packages; install them first: ${packages[*]}" >&2
        exit 1
    fi
fi
