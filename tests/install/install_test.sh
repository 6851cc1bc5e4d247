#!/usr/bin/env bash
# Installs the build tree into a scratch prefix, builds a C program against
# it twice (through pkg-config with the shared library, through the CMake
# package with the static one), runs both and checks their movies with an
# independent parser. Then installs it to the default prefix under a DESTDIR
# and serves the README's CGI wrapper script, paths moved under the DESTDIR,
# through busybox httpd.
set -euo pipefail
build=${1:?usage: install_test.sh <build dir> <source dir> <C compiler>}
source=${2:?}
cc=${3:?}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"

cmake --install "$build" --prefix "$prefix" >/dev/null

for f in bin/photoreel bin/pixelreel bin/indexreel bin/scanreel bin/stillreel bin/clickreel bin/letterreel \
  share/man/man1/photoreel.1 share/man/man1/pixelreel.1 share/man/man1/indexreel.1 share/man/man1/scanreel.1 \
  share/man/man1/stillreel.1 share/man/man1/clickreel.1 share/man/man1/letterreel.1 \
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

# The README's wrapper script, as printed there, with /usr/local and /srv
# moved under the DESTDIR.
root="$work/root"
DESTDIR="$root" cmake --install "$build" --prefix /usr/local >/dev/null
script=$(awk '/^#!\/bin\/sh$/ { on = 1 } on && /^```/ { exit } on' "$source/README.md")
case "$script" in *"exec /usr/local/bin/pixelreel -C /srv/images/today.png"*) ;; *)
  echo "the README's CGI example changed; update this test"; exit 1 ;;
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
