#!/usr/bin/env bash
# Usage: reconfigure_test.sh SOURCE_DIR BUILD_DIR CMAKE
# Configuring an unchanged tree again rewrites no generated source: a newer
# time stamp would recompile it and relink every target built from it.
set -euo pipefail
source=$1 build=$2 cmake=$3
mark=$(mktemp)
trap 'rm -f "$mark"' EXIT
# The mark must be strictly older than anything the configure writes.
touch -d '1 second ago' "$mark"
"$cmake" -S "$source" -B "$build" >/dev/null
rewritten=$(find "$build/generated" -type f -newer "$mark")
if [[ -n $rewritten ]]; then
    echo "rewritten by a configure that changed nothing:" $rewritten
    exit 1
fi
echo "no generated source rewritten"
