#!/usr/bin/env bash
# stillreel's CGI mode behind a real web server: Debian's nginx and fcgiwrap
# run the configuration and wrapper of docs/thumbnails/ as they stand (their
# @...@ places filled with this run's paths), on a loopback port. A bounded
# number of requests, several at once, must each get the complete answer the
# command line gives for the same frame and scale; requests the wrapper or
# stillreel refuse get their status; the server's memory stays flat.
#
# Usage: webserver_test.sh SRCDIR STILLREEL PHOTOREEL   (exit status 77, a
# skip, where nginx or fcgiwrap is missing)
set -euo pipefail
SRC=$1
STILLREEL=$2
PHOTOREEL=$3
skip() { echo "webserver_test: skipped: $*"; exit 77; }
for tool in nginx fcgiwrap curl python3; do
  command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed (tools/setup.sh installs it)"
done
[ "$(id -u)" -eq 0 ] || skip "nginx's master and fcgiwrap's user need root"
WORK=$(mktemp -d /tmp/tw-web-XXXXXX)
chmod 755 "$WORK"
PIDS=()
cleanup() {
  set +e
  [ -f "$WORK/nginx.pid" ] && kill "$(cat "$WORK/nginx.pid")"
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null; done
  # fcgiwrap's workers outlive their parent.
  pkill -f "fcgiwrap -c 4 -s unix:$WORK/" 2>/dev/null
  sleep 0.2
  [ -n "${KEEP_WEB_WORK:-}" ] || rm -rf "$WORK"
}
trap cleanup EXIT
cd "$WORK"
mkdir -p movies answers expected logs
# Two movies of three photographs each.
for k in 1 2 3; do convert -size 64x48 "xc:rgb($((k * 80)),90,$((250 - k * 70)))" "f$k.jpg"; done
"$PHOTOREEL" -o movies/show.swf f1.jpg f2.jpg f3.jpg
cp movies/show.swf movies/copy-2.swf
chmod -R a+rX movies

# A port of our own on loopback.
PORT=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
mkdir -p run
chown www-data: run
SOCKET=$WORK/run/fcgiwrap.sock
sed -e "s|@LISTEN@|127.0.0.1:$PORT|" -e "s|@FASTCGI_PARAMS@|/etc/nginx/fastcgi_params|" \
    -e "s|@WRAPPER@|$SRC/docs/thumbnails/stillreel-thumb.cgi|" -e "s|@MOVIES@|$WORK/movies|" \
    -e "s|@STILLREEL@|$STILLREEL|" -e "s|@SOCKET@|$SOCKET|" "$SRC/docs/thumbnails/nginx.conf" > site.conf
grep -v '^ *#' site.conf | grep -q '@[A-Z_]*@' && { echo "webserver_test: a place left unfilled in site.conf"; exit 1; }
cat > nginx.conf <<CONF
pid $WORK/nginx.pid;
error_log $WORK/logs/error.log;
worker_processes 2;
user www-data;
events { worker_connections 64; }
http {
    access_log $WORK/logs/access.log;
    client_body_temp_path $WORK/body;
    proxy_temp_path $WORK/proxy;
    fastcgi_temp_path $WORK/fastcgi;
    uwsgi_temp_path $WORK/uwsgi;
    scgi_temp_path $WORK/scgi;
    include $WORK/site.conf;
}
CONF
# fcgiwrap as Debian runs it: as www-data, four processes.
setpriv --reuid=www-data --regid=www-data --clear-groups fcgiwrap -c 4 -s "unix:$SOCKET" < /dev/null > logs/fcgiwrap.log 2>&1 &
PIDS+=($!)
for _ in $(seq 50); do [ -S "$SOCKET" ] && break; sleep 0.1; done
[ -S "$SOCKET" ] || { echo "webserver_test: fcgiwrap did not start"; exit 1; }
nginx -p "$WORK" -c "$WORK/nginx.conf"
for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$PORT/" && break; sleep 0.1; done

rss() {  # kilobytes held by nginx's and fcgiwrap's processes
  local total=0 pid
  for pid in $(pgrep -f "nginx: worker process" ; pgrep -x fcgiwrap); do
    total=$((total + $(awk '/^VmRSS/ {print $2}' "/proc/$pid/status" 2>/dev/null || echo 0)))
  done
  echo "$total"
}

# The requests: every frame at three scales of both movies, again and again,
# eight at a time; each answer kept whole with its status.
for round in $(seq 10); do
  for movie in show copy-2; do
    for frame in 1 2 3; do
      for scale in 0.5 1 2; do echo "$movie $frame $scale $round"; done
    done
  done
done > requests
[ "$(wc -l < requests)" -eq 180 ] || { echo "webserver_test: the requests were not made"; exit 1; }
for m in show; do
  for frame in 1 2 3; do
    for scale in 0.5 1 2; do "$STILLREEL" -f "$frame" -s "$scale" -o "expected/$frame-$scale.png" "movies/$m.swf"; done
  done
done
ask() {
  read -r movie frame scale round <<< "$1"
  curl -s -o "answers/$movie-$frame-$scale-$round.png" -w '%{http_code} %{content_type}\n' \
    "http://127.0.0.1:$PORT/thumb/$movie.swf?frame=$frame&scale=$scale" > "answers/$movie-$frame-$scale-$round.status"
}
export -f ask
export PORT
head -n 36 requests | xargs -P 8 -I{} bash -c 'ask "{}"'
before=$(rss)
tail -n +37 requests | xargs -P 8 -I{} bash -c 'ask "{}"'
after=$(rss)

fail=0
count=0
while read -r movie frame scale round; do
  count=$((count + 1))
  status=$(cat "answers/$movie-$frame-$scale-$round.status")
  [ "$status" = "200 image/png" ] || { echo "webserver_test: $movie $frame $scale: $status"; fail=1; continue; }
  cmp -s "answers/$movie-$frame-$scale-$round.png" "expected/$frame-$scale.png" ||
    { echo "webserver_test: $movie frame $frame scale $scale (round $round) differs from the command line's"; fail=1; }
done < requests
# Refusals keep their statuses through the server.
check() {
  local want=$1 url=$2 got
  got=$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$PORT$url")
  [ "$got" = "$want" ] || { echo "webserver_test: $url answered $got, not $want"; fail=1; }
}
check 404 "/thumb/missing.swf"
# nginx itself refuses a path that climbs out (400); the wrapper refuses
# every name that is not a plain one (404).
check 400 "/thumb/..%2f..%2fetc%2fpasswd"
check 404 "/thumb/a%2fb.swf"
check 404 "/thumb/.hidden.swf"
check 404 "/thumb/show.swf?frame=9"
check 400 "/thumb/show.swf?frame=x"
check 400 "/thumb/show.swf?scale=100000"
grown=$((after - before))
echo "webserver_test: $count requests answered; nginx and fcgiwrap held $before KB after 36 and $after KB after $count"
# A few pages of allocator noise, no growth per request.
[ "$grown" -lt 2048 ] || { echo "webserver_test: the server's memory grew by $grown KB"; fail=1; }
[ "$fail" -eq 0 ] || { tail -n 20 logs/error.log; exit 1; }
echo "webserver_test: every answer complete and equal to the command line's"
