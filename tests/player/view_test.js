'use strict';
// tools/view.sh as a person uses it: it prints an address on 127.0.0.1, the
// page there plays each movie in Ruffle (checked in headless Chromium: every
// player loads its movie at the stage size and shows its pictures, looping),
// the movies come back byte for byte, and the server stops on Ctrl-C (SIGINT) with status 0. Bad arguments
// give a message and status 1.
//
// Usage: node view_test.js --pixelreel BIN [--view tools/view.sh] [--out DIR]

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawn, spawnSync, execFileSync } = require('node:child_process');
const { parseArgs } = require('node:util');

const here = __dirname;
const img = require('./image.js');
const { launch } = require('./browser.js');

const { values: opt } = parseArgs({
  options: {
    pixelreel: { type: 'string' },
    view: { type: 'string', default: path.join(here, '..', '..', 'tools', 'view.sh') },
    out: { type: 'string' },
  },
});
if (!opt.pixelreel) throw new Error('--pixelreel PROGRAM is needed');

const WAIT_MS = 60000;
let work;
let browser;
let viewer;

// A smooth RGB picture: red across, green down.
function picture(width, height, blue) {
  const image = img.blank(width, height);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const i = (y * width + x) * 4;
      image.rgba[i] = Math.round((255 * x) / (width - 1));
      image.rgba[i + 1] = Math.round((255 * y) / (height - 1));
      image.rgba[i + 2] = blue;
    }
  }
  return image;
}

// Starts view.sh and resolves to { child, url, page } once it printed its address.
function startViewer(args) {
  return new Promise((resolve, reject) => {
    const child = spawn('bash', [opt.view, ...args], { stdio: ['ignore', 'pipe', 'pipe'] });
    let stdout = '';
    let stderr = '';
    const timer = setTimeout(() => reject(new Error(`view.sh printed no address in ${WAIT_MS / 1000} s: ${stdout}${stderr}`)),
      WAIT_MS);
    child.stderr.on('data', (d) => { stderr += d; });
    child.stdout.on('data', (d) => {
      stdout += d;
      const url = /with Ruffle at (http:\/\/127\.0\.0\.1:\d+\/)$/m.exec(stdout);
      const page = /^Page (.*)$/m.exec(stdout);
      if (url && page) {
        clearTimeout(timer);
        resolve({ child, url: url[1], page: page[1], output: () => stdout + stderr });
      }
    });
    child.on('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`view.sh ended with status ${code}: ${stdout}${stderr}`));
    });
  });
}

before(async () => {
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'mottlekit-view-test-'));
  browser = await launch({ width: 800, height: 900 });
});

after(async () => {
  if (viewer && viewer.child.exitCode === null) viewer.child.kill('SIGTERM');
  if (browser) await browser.close();
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

test('view.sh serves a page that plays each movie with Ruffle', { timeout: 10 * 60000 }, async () => {
  // Movie 1: two pictures at 8 frames a second; movie 2: one picture.
  const pictures = [[picture(96, 64, 40), picture(96, 64, 220)], [picture(64, 48, 200)]];
  const movies = pictures.map((frames, i) => {
    const pngs = frames.map((image, k) => {
      const png = path.join(work, `picture${i + 1}-${k + 1}.png`);
      fs.writeFileSync(png, img.encodePng(image));
      return png;
    });
    const movie = path.join(work, `movie ${i + 1}.swf`); // a space, which the page's address must escape
    execFileSync(opt.pixelreel, ['-r', '8', ...pngs, '-o', movie], { stdio: 'pipe' });
    return movie;
  });
  const pageDir = path.join(work, 'page');
  viewer = await startViewer(['--dir', pageDir, ...movies]);
  assert.equal(viewer.page, path.join(pageDir, 'index.html'), 'view.sh tells where it wrote the page');
  assert.ok(fs.existsSync(viewer.page), 'the page is written');

  for (let i = 0; i < movies.length; i++) {
    const res = await fetch(`${viewer.url}movies/${i + 1}/${encodeURIComponent(path.basename(movies[i]))}`);
    assert.equal(res.status, 200);
    assert.ok(Buffer.from(await res.arrayBuffer()).equals(fs.readFileSync(movies[i])), 'the movie comes back unchanged');
  }
  assert.equal((await fetch(`${viewer.url}ruffle/ruffle.js`)).status, 200, 'Ruffle is served');
  assert.equal((await fetch(`${viewer.url}ruffle/..%2fpackage.json`)).status, 404, 'nothing outside its files is');
  assert.equal((await fetch(`${viewer.url}nothing-here`)).status, 404);

  const page = browser.context.pages()[0] || (await browser.context.newPage());
  await page.goto(viewer.url, { timeout: WAIT_MS });
  await page.waitForFunction((n) => {
    const players = [...document.querySelectorAll('ruffle-player')];
    return players.length === n && players.every((p) => p.ruffle().readyState === 2 && p.ruffle().metadata);
  }, movies.length, { polling: 100, timeout: WAIT_MS });
  const shown = await page.evaluate(() => [...document.querySelectorAll('ruffle-player')].map((p) => {
    const box = p.getBoundingClientRect();
    const m = p.ruffle().metadata;
    return { movie: [m.width, m.height, m.frameRate, m.numFrames], box: [box.width, box.height] };
  }));
  assert.deepEqual(shown, pictures.map((frames) => ({
    movie: [frames[0].width, frames[0].height, 8, frames.length],
    box: [frames[0].width, frames[0].height],
  })), 'each player has its movie, at the stage size');

  // What a player shows, as the index of the picture it matches, or -1.
  // Ruffle's default quality smooths bitmaps and pixelreel's layout puts them
  // half a pixel up and left, hence a PSNR rather than equality.
  const showing = async (i) => {
    const shot = img.decodePng(await page.locator('ruffle-player').nth(i).screenshot());
    return pictures[i].findIndex((image) => img.psnr(shot, image) >= 30);
  };
  // Movie 1 plays and loops: it shows picture 1, 2 and 1 again, in that order.
  const seen = [];
  const deadline = Date.now() + WAIT_MS;
  while (seen.join() !== '0,1,0') {
    assert.ok(Date.now() < deadline, `movie 1 showed only pictures ${seen.join(', ')} in ${WAIT_MS / 1000} s`);
    const k = await showing(0);
    if (k >= 0 && seen[seen.length - 1] !== k && (seen.length > 0 || k === 0)) seen.push(k);
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(r)));
  }
  let k = -1;
  for (let tries = 0; tries < 200 && k !== 0; tries++) {
    k = await showing(1);
    if (k !== 0) await page.evaluate(() => new Promise((r) => requestAnimationFrame(r)));
  }
  assert.equal(k, 0, 'movie 2 shows its picture');
  if (opt.out) {
    fs.mkdirSync(opt.out, { recursive: true });
    await page.screenshot({ path: path.join(opt.out, 'view-page.png'), fullPage: true });
  }

  const exited = new Promise((resolve) => viewer.child.once('exit', (code, signal) => resolve({ code, signal })));
  viewer.child.kill('SIGINT'); // what Ctrl-C sends
  assert.deepEqual(await exited, { code: 0, signal: null }, 'the server stops on Ctrl-C with status 0');
});

test('view.sh refuses what it cannot play', () => {
  const none = spawnSync('bash', [opt.view], { encoding: 'utf8' });
  assert.equal(none.status, 1);
  assert.match(none.stderr, /usage: tools\/view\.sh/);
  const missing = spawnSync('bash', [opt.view, path.join(work, 'no-such.swf')], { encoding: 'utf8' });
  assert.equal(missing.status, 1);
  assert.match(missing.stderr, /no-such\.swf: no such file/);
  const notMovie = path.join(work, 'not-a-movie.swf');
  fs.writeFileSync(notMovie, 'hello, world\n');
  const bad = spawnSync('bash', [opt.view, notMovie], { encoding: 'utf8' });
  assert.equal(bad.status, 1);
  assert.match(bad.stderr, /not-a-movie\.swf: not a movie/);
  const port = spawnSync('bash', [opt.view, '--port', 'x', notMovie], { encoding: 'utf8' });
  assert.equal(port.status, 1);
  assert.match(port.stderr, /not a port: x/);
});
