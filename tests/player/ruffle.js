'use strict';
// One Ruffle player in headless Chromium for the player tests: the harness
// page on a static server on 127.0.0.1, and a way to show one frame of a
// movie stopped there and take its screenshot.
//
// Picking a frame: for frame n the page gets a copy of the movie with one
// DOACTION tag added before the n-th SHOWFRAME: stop, then the FSCommand
// "frame n". The movie plays at its own rate up to frame n and stays there;
// showFrame waits for Ruffle to report the movie loaded (readyState,
// metadata), then for the FSCommand, then for two more browser frames, and
// takes screenshots until two in a row are the same.

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');

// The npm packages come from package-lock.json; install them if missing.
try {
  require.resolve('playwright-core');
  require.resolve('@ruffle-rs/ruffle/package.json');
} catch {
  execFileSync('bash', [path.join(__dirname, 'install.sh')], { stdio: 'inherit' });
}

const swf = require('./swf.js');
const img = require('./image.js');
const { serve, ruffleDir } = require('./serve.js');
const { launch } = require('./browser.js');

// Ruffle's settings for the tests: the stage at scale 1 whatever the player's
// size, no smoothing of bitmaps (quality low), nothing drawn over the movie,
// FSCommands passed to the page (allowScriptAccess). The renderer is named so
// that a change in Ruffle's choice shows: with --disable-gpu Chromium gives
// WebGL through SwiftShader, and Ruffle's wgpu renderer over it draws the
// converters' movies exactly (its own "webgl" renderer fills a rectangle whose
// edges lie on pixel centres one row lower, and "canvas" draws their bitmaps
// at the wrong scale).
const RENDERER = 'wgpu-webgl';
const RUFFLE_CONFIG = {
  autoplay: 'on',
  allowScriptAccess: true,
  unmuteOverlay: 'hidden',
  splashScreen: false,
  letterbox: 'off',
  scale: 'noScale',
  forceScale: true,
  quality: 'low',
  preferredRenderer: RENDERER,
  contextMenu: 'off',
  warnOnUnsupportedContent: false,
  logLevel: 'warn',
};

const WAIT_MS = 60000; // for one movie to load, or to reach its frame

// Starts the server and the browser and loads the harness page. The viewport
// must hold the largest stage. Resolves to { showFrame, close }.
async function openPlayer({ width = 400, height = 300 } = {}) {
  const consoleLines = [];
  const server = await serve({
    routes: new Map([['/index.html', fs.readFileSync(path.join(__dirname, 'harness.html'))]]),
    dirs: { '/ruffle/': ruffleDir() },
  });
  let browser;
  try {
    browser = await launch({ width, height });
  } catch (err) {
    await server.close();
    throw err;
  }
  const page = browser.context.pages()[0] || (await browser.context.newPage());
  page.on('console', (m) => consoleLines.push(`${m.type()}: ${m.text()}`));
  page.on('pageerror', (e) => consoleLines.push(`page error: ${e.message}`));

  async function waitFor(what, fn, arg) {
    try {
      return await page.waitForFunction(fn, arg, { polling: 50, timeout: WAIT_MS });
    } catch (err) {
      const state = await page.evaluate(() => window.harness.state()).catch(() => null);
      throw new Error(`${what}: not within ${WAIT_MS / 1000} s (player state ${JSON.stringify(state)}; ` +
        `page console:\n${consoleLines.slice(-20).join('\n')})`);
    }
  }

  // Loads frame n of the movie (named `name`, bytes `data`) stopped there and
  // returns the screenshot of its stage as an image; `config` replaces the
  // Ruffle settings (text, for one, is drawn at high quality); `prepare`
  // turns the stopped (plain) copy into the file the player gets.
  async function showFrame(name, data, n, config = RUFFLE_CONFIG, prepare = (b) => b) {
    const url = `/movies/${n}/${name}`;
    server.routes.set(url, prepare(swf.stopAtFrame(data, n, `frame ${n}`)));
    const h = swf.header(data);
    // Each new Ruffle instance names its renderer on the console.
    const created = page.waitForEvent('console', { predicate: (m) => m.text().includes('Used renderer:'), timeout: WAIT_MS });
    await page.evaluate(([u, w, hh, config]) => window.harness.play(u, w, hh, config),
      [url, h.width, h.height, config]);
    const instance = (await created).text();
    assert.ok(instance.includes(`Used renderer: ${RENDERER})`), `Ruffle uses its ${RENDERER} renderer: ${instance}`);
    await waitFor(`Ruffle loading ${name}`, () => {
      const s = window.harness.state();
      return s && s.readyState === 2 && s.metadata ? s.metadata : null;
    });
    const metadata = await page.evaluate(() => window.harness.state().metadata);
    assert.deepEqual(
      [metadata.width, metadata.height, metadata.frameRate, metadata.numFrames],
      [h.width, h.height, h.frameRate, h.frameCount],
      'Ruffle reads the stage, rate and frame count of the movie header');
    await waitFor(`${name} reaching frame ${n}`, (c) => window.harness.state().commands.includes(c), `frame ${n}`);
    await page.evaluate(() => window.harness.frames(2));
    const clip = { x: 0, y: 0, width: h.width, height: h.height };
    let shot = await page.screenshot({ clip });
    for (let tries = 0; ; tries++) {
      const again = await page.screenshot({ clip });
      if (again.equals(shot)) break;
      if (tries === 20) throw new Error(`the stopped frame ${n} of ${name} keeps changing`);
      shot = again;
    }
    server.routes.delete(url);
    return img.decodePng(shot);
  }

  try {
    await page.goto(server.url, { timeout: WAIT_MS });
    await waitFor('the Ruffle script', () => !!(window.RufflePlayer && window.RufflePlayer.newest));
  } catch (err) {
    await browser.close();
    await server.close();
    throw err;
  }
  return {
    showFrame,
    async close() {
      await browser.close();
      await server.close();
    },
  };
}

// Runs a program of the build; its standard output, or an error that quotes
// its standard error.
function run(program, args) {
  try {
    return execFileSync(program, args, { encoding: 'latin1', stdio: ['ignore', 'pipe', 'pipe'] });
  } catch (err) {
    throw new Error(`${path.basename(program)} ${args.join(' ')} failed: ${err.stderr || err.message}`);
  }
}

module.exports = { openPlayer, run, RENDERER, RUFFLE_CONFIG, WAIT_MS };
