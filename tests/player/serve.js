'use strict';
// A tiny static web server on 127.0.0.1 for the player tests and
// tools/view.sh: it answers GET and HEAD for a fixed set of paths (pages and
// movies held in memory or named by file) and for the files of the folders it
// is given (the self-hosted Ruffle build), and 404 for anything else.

const http = require('node:http');
const fs = require('node:fs');
const path = require('node:path');

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.map': 'application/json',
  '.wasm': 'application/wasm', // Ruffle compiles its module while streaming it, which needs this type
  '.swf': 'application/x-shockwave-flash',
  '.png': 'image/png',
  '.json': 'application/json',
};

function typeOf(name) {
  return TYPES[path.extname(name).toLowerCase()] || 'application/octet-stream';
}

// The folder of the installed @ruffle-rs/ruffle package (self-hosted build).
function ruffleDir() {
  return path.dirname(require.resolve('@ruffle-rs/ruffle/package.json'));
}

// Starts the server. routes maps a path ("/index.html") to a Buffer, a string
// (page text) or { file } (a file read at each request); it may change while
// the server runs. dirs maps a prefix ("/ruffle/") to a folder whose files
// (not subfolders) are served under it. Resolves to { url, port, routes, close }.
function serve({ routes = new Map(), dirs = {}, port = 0, host = '127.0.0.1' } = {}) {
  const server = http.createServer((req, res) => {
    const send = (status, type, body) => {
      res.writeHead(status, { 'Content-Type': type, 'Content-Length': body.length, 'Cache-Control': 'no-store' });
      res.end(req.method === 'HEAD' ? undefined : body);
    };
    if (req.method !== 'GET' && req.method !== 'HEAD') return send(405, 'text/plain', Buffer.from('method not allowed\n'));
    let pathname;
    try {
      pathname = decodeURIComponent(new URL(req.url, 'http://127.0.0.1').pathname);
    } catch {
      return send(400, 'text/plain', Buffer.from('bad request\n'));
    }
    if (pathname === '/' && routes.has('/index.html')) pathname = '/index.html';
    const route = routes.get(pathname);
    if (route !== undefined) {
      if (Buffer.isBuffer(route)) return send(200, typeOf(pathname), route);
      if (typeof route === 'string') return send(200, typeOf(pathname), Buffer.from(route));
      return fs.readFile(route.file, (err, data) =>
        err ? send(404, 'text/plain', Buffer.from('not found\n')) : send(200, typeOf(route.file), data));
    }
    for (const [prefix, dir] of Object.entries(dirs)) {
      if (!pathname.startsWith(prefix)) continue;
      const name = pathname.slice(prefix.length);
      // One plain file name: no folders, no "..", nothing hidden.
      if (!/^[A-Za-z0-9][A-Za-z0-9._-]*$/.test(name)) break;
      const file = path.join(dir, name);
      return fs.readFile(file, (err, data) =>
        err ? send(404, 'text/plain', Buffer.from('not found\n')) : send(200, typeOf(file), data));
    }
    return send(404, 'text/plain', Buffer.from('not found\n'));
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, host, () => {
      const actual = server.address().port;
      resolve({
        url: `http://${host}:${actual}/`,
        port: actual,
        routes,
        close: () => new Promise((done) => {
          server.close(() => done());
          server.closeAllConnections?.();
        }),
      });
    });
  });
}

module.exports = { serve, ruffleDir, typeOf };
