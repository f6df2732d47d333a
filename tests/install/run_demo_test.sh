#!/usr/bin/env bash
# Usage: run_demo_test.sh SOURCE_DIR BUILD_DIR
# What `make run` shows a new user: every profile driven with its result, no
# failed call on the way, and the diagnostic program's progress line by line.
set -euo pipefail
source=$1 build=$2
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$source/scripts/run-demo" "$build" >"$out" 2>&1 || { cat "$out"; echo "run-demo failed"; exit 1; }
fail() { echo "$*"; exit 1; }

# The section of one profile: from its heading to the next blank-free heading.
section() { awk -v head="$1 (" 'index($0, head) == 1 { on = 1; print; next } on && /^[A-Z]/ { exit } on' "$out"; }
expect() { # PROFILE TEXT
    section "$1" | grep -qF -- "$2" || { section "$1"; fail "$1: no \"$2\""; }
}
for profile in Imaging ImagingSmallPairs Sensor SensorNarrow Tracker "DorodEruvo (knock-knock)" WideBand; do
    [[ -n $(section "$profile") ]] || fail "the demo does not drive $profile"
    expect "$profile" "Senvaro_Clean                            ok"
done
for profile in Imaging ImagingSmallPairs; do expect "$profile" "    peak "; expect "$profile" "reflector at"; done
# The scene holds one reflector in the sensor profiles' view: listed once.
for profile in Sensor SensorNarrow; do expect "$profile" "    1 sensor targets;"; done
expect Tracker " tracker targets"
expect "DorodEruvo (knock-knock)" "knock-knock image "
expect "DorodEruvo (knock-knock)" "studs found at x ="
expect WideBand "time signal of "

if grep -E "not done|failed" "$out"; then fail "a call failed on the happy path"; fi
grep -q "UsbDevice test fails here" "$out" || fail "nothing says why the USB test fails"
grep -q $'\b' "$out" && fail "the diagnostic program's progress is drawn with backspaces"
[[ $(grep -c '^Running test .* Done$' "$out") -eq 10 ]] || fail "not one line per diagnostic test"
echo "the demo shows every profile"
