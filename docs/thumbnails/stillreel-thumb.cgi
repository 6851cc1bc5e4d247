#!/bin/sh
# Thumbnails on demand: /thumb/NAME.swf?frame=N&scale=S answered by
# stillreel's CGI mode from the movies in MOVIES. The request names a movie
# only by a plain file name (letters, digits, dot, dash, underscore; no
# leading dot, no slash), so no request can reach a file outside MOVIES or
# change the command. Set MOVIES and STILLREEL for your machine (the web
# server's fastcgi_param or the lines below).
MOVIES=${MOVIES:-/srv/movies}
STILLREEL=${STILLREEL:-/usr/local/bin/stillreel}
name=${PATH_INFO#/}
case "$name" in
  ""|.*|*/*|*[!A-Za-z0-9._-]*) name= ;;
esac
case "$name" in
  *.swf) ;;
  *) name= ;;
esac
if [ -z "$name" ] || [ ! -f "$MOVIES/$name" ]; then
  printf 'Status: 404 Not Found\r\nContent-Type: text/plain\r\n\r\nno such movie\n'
  exit 0
fi
exec "$STILLREEL" -C -- "$MOVIES/$name"
