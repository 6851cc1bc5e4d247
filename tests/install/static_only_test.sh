#!/usr/bin/env bash
# Builds the library alone with -DBUILD_SHARED_LIBS=OFF in a tree of its
# own, installs its `library` component and checks that only the static
# library is there and that both ways of finding it still work: the
# examples built through plain `pkg-config --libs` and through the CMake
# package's tagwright::tagwright, run, and their movies read back by an
# independent parser.
set -euo pipefail
source=${1:?usage: static_only_test.sh <source dir> <C compiler> <C++ compiler>}
cc=${2:?}
cxx=${3:?}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"

# No sanitizers and no optimisation: the quickest build of the same sources.
cmake -S "$source" -B "$work/build" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
  -DBUILD_SHARED_LIBS=OFF -DTAGWRIGHT_TESTS=OFF -DTAGWRIGHT_DOCS=OFF >/dev/null
cmake --build "$work/build" --target tagwright_dist -j4 >/dev/null
cmake --install "$work/build" --prefix "$prefix" --component library >/dev/null

libdir=$(dirname "$(find "$prefix" -name libtagwright.a)")
if find "$prefix" -name 'libtagwright.so*' | grep -q .; then
  echo "a shared library was installed:"; find "$prefix" -name 'libtagwright.so*'; exit 1
fi
[ ! -e "$prefix/bin" ] || { echo "the library component installed programs"; exit 1; }
examples="$prefix/share/doc/tagwright/examples"

export PKG_CONFIG_PATH="$libdir/pkgconfig"
mkdir "$work/pc"
for example in rectangle move_object; do
  # shellcheck disable=SC2046
  "$cc" -std=c11 -Wall -Wextra -Werror -pedantic "$examples/$example.c" $(pkg-config --cflags --libs tagwright) \
    -o "$work/pc/$example"
done
cmake -S "$source/tests/install/consumer" -B "$work/cm" -DCMAKE_C_COMPILER="$cc" \
  -DCMAKE_PREFIX_PATH="$prefix" -DEXAMPLES_DIR="$examples" -DTAGWRIGHT_TARGET=tagwright::tagwright >/dev/null
cmake --build "$work/cm" >/dev/null

for kind in pc cm; do
  if readelf -d "$work/$kind/rectangle" | grep -q 'NEEDED.*libtagwright'; then
    echo "$kind: linked against a shared libtagwright"; exit 1
  fi
  "$work/$kind/rectangle" "$work/$kind.swf"
  /usr/bin/python3 "$source/tests/install/check_movie.py" "$work/$kind.swf"
  "$work/$kind/move_object" "$work/$kind.swf" "$work/$kind-moved.swf" 1 3 4 >/dev/null
  /usr/bin/python3 "$source/tests/install/check_moved.py" "$work/$kind.swf" "$work/$kind-moved.swf" 1 3 4
done
