#!/usr/bin/env bash
# Usage: install_test.sh BUILD_DIR DEMO_C CC CMAKE [EXTRA_CFLAGS]
set -euo pipefail
build=$1 demo=$2 cc=$3 cmake=$4 extra=${5:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

"$cmake" --install "$build" --prefix "$prefix" >/dev/null
libdir=$(dirname "$(find "$prefix" -name 'libSenvaroAPI.so' | head -n1)")

# 1. pkg-config, as a C99 program and as C++.
export PKG_CONFIG_PATH=$libdir/pkgconfig
"$cc" -std=c99 -Wall -Wextra -Werror $extra $(pkg-config --cflags SenvaroAPI) "$demo" \
      -o "$work/demo_pc" $(pkg-config --libs SenvaroAPI) -Wl,--no-as-needed
LD_LIBRARY_PATH=$libdir "$work/demo_pc"
c++ -x c++ -std=c++20 -Wall -Wextra -Werror -fsyntax-only $(pkg-config --cflags SenvaroAPI) "$demo"

# 2. find_package(SenvaroAPI).
mkdir -p "$work/consumer"
cp "$demo" "$work/consumer/demo.c"
cat > "$work/consumer/CMakeLists.txt" <<'CMK'
cmake_minimum_required(VERSION 3.25)
project(consumer C)
find_package(SenvaroAPI REQUIRED)
add_executable(demo demo.c)
target_link_libraries(demo PRIVATE SenvaroAPI::SenvaroAPI)
target_link_options(demo PRIVATE -Wl,--no-as-needed)
CMK
"$cmake" -S "$work/consumer" -B "$work/consumer/build" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER="$cc" -DCMAKE_C_FLAGS="$extra" >/dev/null
"$cmake" --build "$work/consumer/build" >/dev/null
LD_LIBRARY_PATH=$libdir "$work/consumer/build/demo"
# 3. The diagnostic program lies beside the library and finds it on its own.
set +e
"$prefix/bin/SenvaroDiagnose" --usage >/dev/null 2>"$work/usage"
status=$?
set -e
[[ $status -eq 2 ]] && grep -q '^usage: SenvaroDiagnose' "$work/usage"
echo "installed tree works"
