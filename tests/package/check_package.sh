#!/usr/bin/env bash
# The Windows zip made by ./package.sh, installed as the README's "Installing on Windows" tells a
# user to, step by step, under wine in a fresh prefix whose path holds a blank; then the tar.gz's
# listing.
set -euo pipefail
cd "$(dirname "$0")/../.."
zip=$(ls "$PWD"/build/package/vantrel-*-windows-x86_64.zip | head -n 1)
tgz=$(ls "$PWD"/build/package/vantrel-*-linux-*.tar.gz | head -n 1)
work=$(mktemp -d)
export WINEPREFIX="$work/wine prefix"
export WINEDEBUG=-all
cleanup() {
    wineserver -k 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
problem() {
    echo "package: $*" >&2
    exit 1
}

# The zip's files, exactly as the README lists them, with no folder around them.
listed=$(sed -n '/^## Installing on Windows/,/^1\./p' README.md | tr '\n' ' ' |
    sed -n 's/.*holds five files and no folder: *\(.*\)It holds no.*/\1/p' | grep -o '`[^`]*\.[a-z]*`' | tr -d '`' | sort || true)
contents=$(cmake -E tar tf "$zip" | sort)
[ -n "$listed" ] || problem "the README lists no files for the zip"
[ "$contents" = "$listed" ] || problem "the zip holds
$contents
where the README lists
$listed"

echo "fresh wine prefix: $WINEPREFIX"
wineboot -i >/dev/null 2>&1 || problem "wineboot failed"
folder="$WINEPREFIX/drive_c/vantrel"

# 1. Unpack the zip into C:\vantrel (what Explorer's "Extract All..." does).
mkdir -p "$folder"
(cd "$folder" && cmake -E tar xf "$zip")
# 2., 3. In that folder, the first time: copy config.example.json config.json.
wine cmd /c 'cd /d C:\vantrel && copy config.example.json config.json' >/dev/null ||
    problem "copy config.example.json config.json failed"
[ -f "$folder/config.json" ] || problem "no config.json after step 3"
# 4. vantrel-check.exe: the table, the next runs, the interpreter; status 1 for the example's
# deliberately rejected entry.
set +e
wine cmd /c 'cd /d C:\vantrel && vantrel-check.exe' >"$work/check.txt" 2>&1
check_status=$?
set -e
[ "$check_status" = 1 ] || problem "vantrel-check.exe exit status $check_status: $(cat "$work/check.txt")"
grep -qF 'echo this entry is rejected' "$work/check.txt" || problem "no task table: $(cat "$work/check.txt")"
grep -qF 'exec_mode: "cmd" -> ' "$work/check.txt" || problem "no interpreter: $(cat "$work/check.txt")"
# 5. vantrel.exe: records in C:\vantrel\logs; a line entered stops it.
log_has_record() { grep -qsF '"level":"info"' "$folder"/logs/vantrel-*.log; }
{
    for _ in $(seq 300); do
        log_has_record && break
        sleep 0.1
    done
    echo
} | wine cmd /c 'cd /d C:\vantrel && vantrel.exe' >"$work/run.txt" 2>&1 || true
grep -qF '程序已启动，请不要关闭终端' "$work/run.txt" || problem "no start message: $(cat "$work/run.txt")"
log_has_record || problem "no records in C:\\vantrel\\logs: $(cat "$work/run.txt")"

# Updating: the zip unpacked again over the folder leaves the user's config.json as it is.
echo '{"app": {"crontab_cmd": []}}' >"$folder/config.json"
before=$(cat "$folder/config.json")
(cd "$folder" && cmake -E tar xf "$zip")
[ "$(cat "$folder/config.json")" = "$before" ] || problem "unpacking again changed config.json"

version=$(cd "$folder" && wine ./vantrel-check.exe --version | tr -d '\r')
service_version=$(cd "$folder" && wine ./vantrel-service.exe --version | tr -d '\r')
program_version=$(cd "$folder" && wine ./vantrel.exe --version | tr -d '\r')
[ -n "$version" ] && [ "${service_version#vantrel-service }" = "${version#vantrel-check }" ] &&
    [ "${program_version#vantrel }" = "${version#vantrel-check }" ] ||
    problem "versions differ: $version, $service_version, $program_version"
imports=$(x86_64-w64-mingw32-objdump -p "$folder/vantrel.exe" | sed -n 's/.*DLL Name: //p' | sort -u | tr '\n' ' ')
case "$imports" in
    *mingw* | *libstdc* | *libgcc* | *pthread*) problem "vantrel.exe needs MinGW DLLs: $imports" ;;
esac

listing=$(tar -tzf "$tgz")
for file in bin/vantrel bin/vantrel-check lib/vantrel/vantrel-http.so share/vantrel/vantrel.service share/vantrel/examples/config.json; do
    grep -q "/$file\$" <<<"$listing" || problem "tar.gz lacks $file"
done
echo "packages OK: $zip ($version, imports: $imports), $tgz"
