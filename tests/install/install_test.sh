#!/usr/bin/env bash
# Usage: install_test.sh BUILD_DIR DEMO_C CC CMAKE EXTRA_CFLAGS PKG_CONFIG_SCRIPT
set -euo pipefail
build=$1 demo=$2 cc=$3 cmake=$4 extra=${5:-} pcscript=$6
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

"$cmake" --install "$build" --prefix "$prefix" >/dev/null
libdir=$(dirname "$(find "$prefix" -name 'libSenvaroAPI.so' | head -n1)")

# What pkg-config names must be where the files really are: the folder of
# the header and the folder of the library.
check_pkg_config() { # LIBDIR INCLUDEDIR
    local flags dir
    flags=$(pkg-config --cflags --libs SenvaroAPI)
    for flag in $flags; do
        case $flag in
        -I*) dir=$(realpath -e "${flag#-I}") && [[ $dir == "$(realpath "$2")" ]] ||
                { echo "pkg-config gives $flag, the header is in $2"; return 1; } ;;
        -L*) dir=$(realpath -e "${flag#-L}") && [[ $dir == "$(realpath "$1")" ]] ||
                { echo "pkg-config gives $flag, the library is in $1"; return 1; } ;;
        esac
    done
    [[ $flags == *-I* && $flags == *-L* ]] || { echo "pkg-config gives no folders: $flags"; return 1; }
}

# 1. pkg-config, as a C99 program and as C++.
export PKG_CONFIG_PATH=$libdir/pkgconfig
check_pkg_config "$libdir" "$(dirname "$(find "$prefix" -name SenvaroAPI.h | head -n1)")"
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

# 4. The usual system layout, prefix /usr with Debian's two-level library
# folder, staged into a DESTDIR: the pkg-config file written for it, with the
# installed header and library moved to where that layout puts them.
stage=$work/stage
mkdir -p "$stage/usr/include" "$stage/usr/lib/x86_64-linux-gnu/pkgconfig"
cp "$prefix"/include/SenvaroAPI.h "$stage/usr/include/"
cp -P "$libdir"/libSenvaroAPI.so* "$stage/usr/lib/x86_64-linux-gnu/"
"$cmake" -DOUTPUT="$stage/usr/lib/x86_64-linux-gnu/pkgconfig/SenvaroAPI.pc" -DPROJECT_VERSION=0 \
    -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_INSTALL_LIBDIR=lib/x86_64-linux-gnu -DCMAKE_INSTALL_INCLUDEDIR=include \
    -P "$pcscript"
export PKG_CONFIG_PATH=$stage/usr/lib/x86_64-linux-gnu/pkgconfig
check_pkg_config "$stage/usr/lib/x86_64-linux-gnu" "$stage/usr/include"
"$cc" -std=c99 $extra $(pkg-config --cflags SenvaroAPI) "$demo" -o "$work/demo_staged" \
      $(pkg-config --libs SenvaroAPI) -Wl,--no-as-needed
echo "installed tree works"
