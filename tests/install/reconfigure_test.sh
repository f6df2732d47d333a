#!/usr/bin/env bash
# Usage: reconfigure_test.sh SOURCE_DIR BUILD_DIR CMAKE
# Configuring again rewrites no generated source whose text stays the same:
# a newer time stamp would recompile it and relink every target built from
# it. (A text that did change, such as the build id after a commit, is
# rewritten rightly.)
set -euo pipefail
source=$1 build=$2 cmake=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -a "$build/generated" "$work/before"
# The mark must be strictly older than anything the configure writes.
touch -d '1 second ago' "$work/mark"
"$cmake" -S "$source" -B "$build" >/dev/null
status=0
while IFS= read -r -d '' file; do
    relative=${file#"$build/generated/"}
    if cmp -s "$file" "$work/before/$relative"; then
        echo "rewritten unchanged by a configure: $file"
        status=1
    fi
done < <(find "$build/generated" -type f -newer "$work/mark" -print0)
[[ $status -eq 0 ]] && echo "no generated source rewritten unchanged"
exit $status
