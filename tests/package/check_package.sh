#!/usr/bin/env bash
# Unpacks the Windows zip made by ./package.sh and runs its programs from the unpacked folder under
# wine, as a user would after downloading it.
set -euo pipefail
cd "$(dirname "$0")/../.."
zip=$(ls build/package/vantrel-*-windows-x86_64.zip | head -n 1)
tgz=$(ls build/package/vantrel-*-linux-*.tar.gz | head -n 1)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && cmake -E tar xf "$OLDPWD/$zip")
folder=$(ls -d "$work"/vantrel-*)
for file in vantrel.exe vantrel-check.exe vantrel-service.exe config.json README.md; do
    [ -f "$folder/$file" ] || { echo "zip lacks $file" >&2; exit 1; }
done
imports=$(x86_64-w64-mingw32-objdump -p "$folder/vantrel.exe" | sed -n 's/.*DLL Name: //p' | sort -u | tr '\n' ' ')
case "$imports" in
    *mingw* | *libstdc* | *libgcc* | *pthread*) echo "vantrel.exe needs MinGW DLLs: $imports" >&2; exit 1 ;;
esac
export WINEDEBUG=-all
version=$(cd "$folder" && wine ./vantrel-check.exe --version | tr -d '\r')
echo "vantrel-check.exe --version: $version"
[ -n "$version" ] || { echo "no version printed" >&2; exit 1; }
service_version=$(cd "$folder" && wine ./vantrel-service.exe --version | tr -d '\r')
[ "${service_version#vantrel-service }" = "${version#vantrel-check }" ] ||
    { echo "vantrel-service.exe --version: $service_version" >&2; exit 1; }
(cd "$folder" && { sleep 7; echo; } | wine ./vantrel.exe >stdout.txt 2>stderr.txt)
grep -qF '程序已启动，请不要关闭终端' "$folder/stdout.txt" || { echo "no start message" >&2; exit 1; }
grep -qF '"level":"info"' "$folder"/logs/vantrel-*.log || { echo "no records logged" >&2; exit 1; }
listing=$(tar -tzf "$tgz")
for file in bin/vantrel bin/vantrel-check share/vantrel/vantrel.service share/vantrel/examples/config.json; do
    grep -q "/$file\$" <<<"$listing" || { echo "tar.gz lacks $file" >&2; exit 1; }
done
echo "packages OK: $zip, $tgz (imports: $imports)"
