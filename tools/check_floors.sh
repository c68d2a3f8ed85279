#!/usr/bin/env bash
# Fails on an include that points up or sideways: a folder of cmake/floors.txt may include its own
# headers and those of lower floors only.
set -euo pipefail
cd "$(dirname "$0")/.."
declare -A floor_of
level=0
while read -r line; do
    case "$line" in '' | '#'*) continue ;; esac
    for folder in $line; do floor_of[$folder]=$level; done
    level=$((level + 1))
done <cmake/floors.txt

status=0
for folder in "${!floor_of[@]}"; do
    while IFS=: read -r file number target; do
        to=${target%%/*}
        if [ "$to" != "$folder" ] && { [ -z "${floor_of[$to]+set}" ] || [ "${floor_of[$to]}" -ge "${floor_of[$folder]}" ]; }; then
            echo "$file:$number: $folder may not include $target" >&2
            status=1
        fi
    done < <(grep -rnoE '^#include "[^"]+"' "$folder" --include='*.cpp' --include='*.hpp' --include='*.inc' |
        sed -E 's/#include "([^"]+)"/\1/')
done
exit $status
