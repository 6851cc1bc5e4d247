'use strict';
// tools/view.sh's server: writes a small page that plays the given movies with
// Ruffle (the self-hosted web build of the npm package @ruffle-rs/ruffle),
// serves it, the movies and Ruffle on 127.0.0.1 and prints the address. It
// runs until interrupted (Ctrl-C) or terminated.
//
// Usage: node view.js [--port N] [--dir DIR] MOVIE...
// --port 0 (the default) takes a free port; --dir is the folder the page is
// written to (a new temporary one by default).

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { parseArgs } = require('node:util');
const swf = require('./swf.js');
const { serve, ruffleDir } = require('./serve.js');

function usage(message) {
  if (message) process.stderr.write(`view: ${message}\n`);
  process.stderr.write('usage: tools/view.sh [--port N] [--dir DIR] MOVIE.swf...\n');
  process.exit(1);
}

const escapeHtml = (s) => s.replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);

function page(movies) {
  const items = movies.map((m, i) => {
    const h = m.header;
    const about = `${h.width}\u00d7${h.height} pixels, ${h.frameCount} frame${h.frameCount === 1 ? '' : 's'} ` +
      `at ${h.frameRate} per second, SWF version ${h.version}`;
    return `<section>
<h2>${escapeHtml(path.basename(m.file))}</h2>
<p>${escapeHtml(m.file)}: ${escapeHtml(about)}</p>
<div class="movie" data-url="${escapeHtml(m.url)}" data-width="${h.width}" data-height="${h.height}" id="movie${i + 1}"></div>
</section>`;
  }).join('\n');
  return `<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>mottlekit: ${movies.length} movie${movies.length === 1 ? '' : 's'} in Ruffle</title>
<style>
  body { font-family: sans-serif; margin: 1em 2em; background: #f4f4f4; }
  section { margin-bottom: 2em; }
  h2 { font-size: 1.1em; margin-bottom: 0.2em; }
  p { margin-top: 0; color: #444; font-size: 0.9em; }
  ruffle-player { display: block; }
</style>
</head>
<body>
<h1>Movies in Ruffle</h1>
<p>Each movie plays at its own stage size and frame rate, and loops as the converters' movies do;
right-click a movie for Ruffle's menu.</p>
${items}
<script>
  window.RufflePlayer = window.RufflePlayer || {};
  window.RufflePlayer.config = { publicPath: "/ruffle/", polyfills: false };
</script>
<script src="/ruffle/ruffle.js"></script>
<script>
  for (const box of document.querySelectorAll(".movie")) {
    const player = window.RufflePlayer.newest().createPlayer();
    player.style.width = box.dataset.width + "px";
    player.style.height = box.dataset.height + "px";
    box.appendChild(player);
    player.ruffle().load({ url: box.dataset.url, autoplay: "on", unmuteOverlay: "hidden", letterbox: "off" });
  }
</script>
</body>
</html>
`;
}

async function main() {
  let parsed;
  try {
    parsed = parseArgs({
      allowPositionals: true,
      options: {
        port: { type: 'string', default: process.env.VIEW_PORT || '0' },
        dir: { type: 'string' },
        help: { type: 'boolean', short: 'h' },
      },
    });
  } catch (err) {
    usage(err.message);
  }
  const { values, positionals } = parsed;
  if (values.help || positionals.length === 0) usage();
  const port = Number(values.port);
  if (!Number.isInteger(port) || port < 0 || port > 65535) usage(`not a port: ${values.port}`);

  const movies = positionals.map((file, i) => {
    let header;
    try {
      header = swf.header(fs.readFileSync(file));
    } catch (err) {
      usage(`${file}: ${err.code === 'ENOENT' ? 'no such file' : err.message}`);
    }
    return { file: path.resolve(file), header, url: `/movies/${i + 1}/${encodeURIComponent(path.basename(file))}` };
  });

  const dir = values.dir ? path.resolve(values.dir) : fs.mkdtempSync(path.join(os.tmpdir(), 'mottlekit-view-'));
  fs.mkdirSync(dir, { recursive: true });
  const pageFile = path.join(dir, 'index.html');
  fs.writeFileSync(pageFile, page(movies));

  const routes = new Map([['/index.html', { file: pageFile }]]);
  for (const m of movies) routes.set(decodeURIComponent(m.url), { file: m.file });
  let server;
  try {
    server = await serve({ routes, dirs: { '/ruffle/': ruffleDir() }, port });
  } catch (err) {
    process.stderr.write(`view: cannot serve on 127.0.0.1:${port}: ${err.message}\n`);
    process.exit(1);
  }
  process.stdout.write(`Page ${pageFile}\nPlaying ${movies.length} movie${movies.length === 1 ? '' : 's'} ` +
    `with Ruffle at ${server.url}\nOpen it in a browser; Ctrl-C stops the server.\n`);
  const stop = () => server.close().then(() => process.exit(0));
  process.on('SIGINT', stop);
  process.on('SIGTERM', stop);
}

main();
