#!/usr/bin/env bash
# Installs the build tree into a scratch prefix and builds the installed
# examples against it twice (through pkg-config with the shared library,
# through the CMake package with the static one), runs them and checks their
# movies with an independent parser: rectangle.c's own movie, and
# move_object.c's copy of a photoreel movie, plain and compressed. Then
# installs it to the default prefix under a DESTDIR and serves pixelreel's page's
# CGI wrapper script, paths moved under the DESTDIR, through busybox httpd.
set -euo pipefail
build=${1:?usage: install_test.sh <build dir> <source dir> <C compiler> <docs ON|OFF>}
source=${2:?}
cc=${3:?}
docs=${4:?}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"

cmake --install "$build" --prefix "$prefix" >/dev/null

examples="$prefix/share/doc/tagwright/examples"
for f in bin/photoreel bin/pixelreel bin/indexreel bin/scanreel bin/stillreel bin/clickreel bin/letterreel \
  share/man/man1/photoreel.1 share/man/man1/pixelreel.1 share/man/man1/indexreel.1 share/man/man1/scanreel.1 \
  share/man/man1/stillreel.1 share/man/man1/clickreel.1 share/man/man1/letterreel.1 \
  share/bash-completion/completions/photoreel share/bash-completion/completions/letterreel \
  include/tagwright/movie.h include/tagwright/movie_read.h include/tagwright/modules/tagutils.h \
  include/tagwright/export.h share/doc/tagwright/examples/rectangle.c share/doc/tagwright/examples/move_object.c \
  share/doc/tagwright/json.md; do
  [ -e "$prefix/$f" ] || { echo "not installed: $f"; exit 1; }
done
if [ "$docs" = ON ]; then
  [ -e "$prefix/share/doc/tagwright/html/index.html" ] || { echo "the API reference is not installed"; exit 1; }
fi
libdir=$(dirname "$(find "$prefix" -name libtagwright.a)")
for f in libtagwright.a libtagwright.so pkgconfig/tagwright.pc cmake/tagwright/tagwrightConfig.cmake; do
  [ -e "$libdir/$f" ] || { echo "not installed: $libdir/$f"; exit 1; }
done
# The development link leads to the file named by the SONAME, which is
# there itself (a link to the real file).
soname=$(readelf -d "$libdir/libtagwright.so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
case "$soname" in libtagwright.so.[0-9]*) ;; *) echo "no versioned SONAME: '$soname'"; exit 1 ;; esac
[ "$(readlink "$libdir/libtagwright.so")" = "$soname" ] || { echo "libtagwright.so does not link to $soname"; exit 1; }
[ -L "$libdir/$soname" ] && [ -f "$libdir/$soname" ] || { echo "$soname is not a link to the library"; exit 1; }

export PKG_CONFIG_PATH="$libdir/pkgconfig"
mkdir "$work/shared"
for example in rectangle move_object; do
  # shellcheck disable=SC2046
  "$cc" -std=c11 -Wall -Wextra -Werror -pedantic "$examples/$example.c" \
    $(pkg-config --cflags --libs tagwright) -Wl,-rpath,"$libdir" -o "$work/shared/$example"
done
if readelf -d "$work/shared/rectangle" | grep -q "NEEDED.*\[$soname\]"; then :; else
  echo "the pkg-config build does not use the shared library by its SONAME"; exit 1
fi

cmake -S "$source/tests/install/consumer" -B "$work/static" -DCMAKE_C_COMPILER="$cc" \
  -DCMAKE_PREFIX_PATH="$prefix" -DEXAMPLES_DIR="$examples" -DTAGWRIGHT_TARGET=tagwright::tagwright_static >/dev/null
cmake --build "$work/static" >/dev/null
if readelf -d "$work/static/rectangle" | grep -q 'NEEDED.*libtagwright'; then
  echo "the CMake package build does not use the static library"; exit 1
fi

convert -size 64x48 gradient:red-blue "$work/large.jpg"
convert -size 40x30 gradient:yellow-green "$work/small.jpg"
"$prefix/bin/photoreel" -o "$work/slides.swf" "$work/large.jpg" "$work/small.jpg" "$work/large.jpg"
"$prefix/bin/photoreel" -z -o "$work/slides-z.swf" "$work/small.jpg" "$work/large.jpg"
for kind in shared static; do
  "$work/$kind/rectangle" "$work/$kind.swf"
  /usr/bin/python3 "$source/tests/install/check_movie.py" "$work/$kind.swf"
done
"$work/shared/move_object" "$work/slides.swf" "$work/moved.swf" 1 7 -3 >/dev/null
/usr/bin/python3 "$source/tests/install/check_moved.py" "$work/slides.swf" "$work/moved.swf" 1 7 -3
"$work/static/move_object" "$work/slides-z.swf" "$work/moved-z.swf" 1 -5 2 >/dev/null
[ "$(head -c 3 "$work/moved-z.swf")" = CWS ] || { echo "a compressed movie was not written back compressed"; exit 1; }
/usr/bin/python3 "$source/tests/install/check_moved.py" "$work/slides-z.swf" "$work/moved-z.swf" 1 -5 2

# docs/pixelreel.md's wrapper script, as printed there, with /usr/local and /srv
# moved under the DESTDIR.
root="$work/root"
DESTDIR="$root" cmake --install "$build" --prefix /usr/local >/dev/null
script=$(awk '/^#!\/bin\/sh$/ { on = 1 } on && /^```/ { exit } on' "$source/docs/pixelreel.md")
case "$script" in *"exec /usr/local/bin/pixelreel -C /srv/images/today.png"*) ;; *)
  echo "docs/pixelreel.md's CGI example changed; update this test"; exit 1 ;;
esac
mkdir -p "$root/srv/images" "$work/www/cgi-bin"
convert -size 64x48 gradient:red-blue -depth 8 "$root/srv/images/today.png"
printf '%s\n' "$script" | sed -e "s#/usr/local/#$root/usr/local/#" -e "s#/srv/#$root/srv/#" >"$work/www/cgi-bin/today"
chmod +x "$work/www/cgi-bin/today"
"$root/usr/local/bin/pixelreel" -o "$work/direct.swf" "$root/srv/images/today.png"
port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
busybox httpd -f -p "127.0.0.1:$port" -h "$work/www" &
httpd=$!
trap 'kill "$httpd" 2>/dev/null; rm -rf "$work"' EXIT
/usr/bin/python3 - "$port" "$work/direct.swf" <<'PY'
import sys, time, urllib.request
port, direct = sys.argv[1], open(sys.argv[2], "rb").read()
for attempt in range(100):
    try:
        answer = urllib.request.urlopen(f"http://127.0.0.1:{port}/cgi-bin/today", timeout=10)
        break
    except OSError:
        time.sleep(0.05)
else:
    sys.exit("busybox httpd did not answer")
body = answer.read()
assert answer.headers["Content-type"] == "application/x-shockwave-flash", answer.headers
assert int(answer.headers["Content-Length"]) == len(body), answer.headers
assert body == direct, "the served movie is not pixelreel's movie of the image"
PY
