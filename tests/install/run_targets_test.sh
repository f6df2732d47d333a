#!/usr/bin/env bash
# Usage: run_targets_test.sh SOURCE_DIR BUILD_DIR NINJA
# `make run` builds only what the demo runs: the library, the settings
# generator, the C demo and the diagnostic program, and nothing of the tests
# or the benchmarks on the way.
set -euo pipefail
source=$1 build=$2 ninja=$3
commands=$(make -s -n -C "$source" run BUILD="$build" JOBS=1)
build_line=$(grep -E 'cmake --build ' <<<"$commands")
[[ $(wc -l <<<"$build_line") -eq 1 ]] || { echo "make run builds more than once:"; echo "$build_line"; exit 1; }
[[ $build_line == *--target* ]] || { echo "make run builds every target: $build_line"; exit 1; }
targets=${build_line##*--target }
for wanted in SenvaroAPI senvaro_make_demo_settings senvaro_demo SenvaroDiagnose; do
    [[ " $targets " == *" $wanted "* ]] || { echo "make run does not build $wanted: $targets"; exit 1; }
done
# shellcheck disable=SC2086
extra=$("$ninja" -C "$build" -t commands $targets | grep -E '(^| |/)(tests|bench)/' || true)
if [[ -n $extra ]]; then
    echo "make run's targets build tests or benchmarks:"
    head -n 5 <<<"$extra"
    exit 1
fi
echo "make run builds $targets"
