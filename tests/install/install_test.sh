#!/usr/bin/env bash
# Installs the build tree into a scratch prefix, builds a C program against
# it twice (through pkg-config with the shared library, through the CMake
# package with the static one), runs both and checks their movies with an
# independent parser.
set -euo pipefail
build=${1:?usage: install_test.sh <build dir> <source dir> <C compiler>}
source=${2:?}
cc=${3:?}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"

cmake --install "$build" --prefix "$prefix" >/dev/null

for f in bin/photoreel bin/pixelreel bin/indexreel bin/scanreel bin/stillreel share/man/man1/scanreel.1 share/man/man1/stillreel.1 \
  include/tagwright/movie.h include/tagwright/movie_read.h include/tagwright/modules/tagutils.h; do
  [ -e "$prefix/$f" ] || { echo "not installed: $f"; exit 1; }
done
libdir=$(dirname "$(find "$prefix" -name libtagwright.a)")
for f in libtagwright.a libtagwright.so pkgconfig/tagwright.pc cmake/tagwright/tagwrightConfig.cmake; do
  [ -e "$libdir/$f" ] || { echo "not installed: $libdir/$f"; exit 1; }
done

export PKG_CONFIG_PATH="$libdir/pkgconfig"
# shellcheck disable=SC2046
"$cc" -std=c11 -Wall -Wextra -Werror -pedantic "$source/tests/install/rectangle.c" \
  $(pkg-config --cflags --libs tagwright) -Wl,-rpath,"$libdir" -o "$work/rectangle_shared"
if readelf -d "$work/rectangle_shared" | grep -q 'NEEDED.*libtagwright'; then :; else
  echo "the pkg-config build does not use the shared library"; exit 1
fi

cmake -S "$source/tests/install/consumer" -B "$work/consumer" -DCMAKE_C_COMPILER="$cc" \
  -DCMAKE_PREFIX_PATH="$prefix" -DRECTANGLE_SOURCE="$source/tests/install/rectangle.c" >/dev/null
cmake --build "$work/consumer" >/dev/null
if readelf -d "$work/consumer/rectangle_static" | grep -q 'NEEDED.*libtagwright'; then
  echo "the CMake package build does not use the static library"; exit 1
fi

for program in "$work/rectangle_shared" "$work/consumer/rectangle_static"; do
  movie="$work/$(basename "$program").swf"
  "$program" "$movie"
  /usr/bin/python3 "$source/tests/install/check_movie.py" "$movie"
done
