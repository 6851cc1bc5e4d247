'use strict';
// Ruffle in headless Chromium for the player tests: the page, the player's
// settings and one frame of a movie shown and taken as a picture.

const assert = require('node:assert/strict');
const path = require('node:path');
const fs = require('node:fs');

const here = __dirname;

const swf = require('./swf.js');
const img = require('./image.js');
const { serve, ruffleDir } = require('./serve.js');
const { launch } = require('./browser.js');

// Ruffle's settings for the test: the stage at scale 1 whatever the player's
// size, no smoothing of bitmaps (quality low), nothing drawn over the movie,
// FSCommands passed to the page (allowScriptAccess). The renderer is named so
// that a change in Ruffle's choice shows: with --disable-gpu Chromium gives
// WebGL through SwiftShader, and Ruffle's wgpu renderer over it draws these
// movies exactly (its own "webgl" renderer fills a rectangle whose edges lie
// on pixel centres one row lower, and "canvas" draws these bitmaps at the
// wrong scale).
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

async function waitFor(page, consoleLines, what, fn, arg) {
  try {
    return await page.waitForFunction(fn, arg, { polling: 50, timeout: WAIT_MS });
  } catch (err) {
    const state = await page.evaluate(() => window.harness.state()).catch(() => null);
    throw new Error(`${what}: not within ${WAIT_MS / 1000} s (player state ${JSON.stringify(state)}; ` +
      `page console:\n${consoleLines.slice(-20).join('\n')})`);
  }
}

// Loads frame n of the movie stopped there and returns the screenshot of the stage.
async function showFrame(page, server, consoleLines, name, data, n, config) {
  const url = `/movies/${n}/${name}`;
  server.routes.set(url, swf.stopAtFrame(data, n, `frame ${n}`));
  const h = swf.header(data);
  // Each new Ruffle instance names its renderer on the console.
  const created = page.waitForEvent('console', { predicate: (m) => m.text().includes('Used renderer:'), timeout: WAIT_MS });
  await page.evaluate(([u, w, hh, config]) => window.harness.play(u, w, hh, config),
    [url, h.width, h.height, config]);
  const instance = (await created).text();
  assert.ok(instance.includes(`Used renderer: ${RENDERER})`), `Ruffle uses its ${RENDERER} renderer: ${instance}`);
  await waitFor(page, consoleLines, `Ruffle loading ${name}`, () => {
    const s = window.harness.state();
    return s && s.readyState === 2 && s.metadata ? s.metadata : null;
  });
  const metadata = await page.evaluate(() => window.harness.state().metadata);
  assert.deepEqual(
    [metadata.width, metadata.height, metadata.frameRate, metadata.numFrames],
    [h.width, h.height, h.frameRate, h.frameCount],
    'Ruffle reads the stage, rate and frame count of the movie header');
  await waitFor(page, consoleLines, `${name} reaching frame ${n}`, (c) => window.harness.state().commands.includes(c), `frame ${n}`);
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

// The harness page in a browser with a viewport of at least the stages
// shown; showFrame(name, data, n, config) plays the movie stopped at frame n
// (1-based) and returns the stage as an image.
async function openPlayer({ width = 400, height = 300 } = {}) {
  const consoleLines = [];
  const server = await serve({
    routes: new Map([['/index.html', fs.readFileSync(path.join(here, 'harness.html'))]]),
    dirs: { '/ruffle/': ruffleDir() },
  });
  const browser = await launch({ width, height });
  const page = browser.context.pages()[0] || (await browser.context.newPage());
  page.on('console', (m) => consoleLines.push(`${m.type()}: ${m.text()}`));
  page.on('pageerror', (e) => consoleLines.push(`page error: ${e.message}`));
  await page.goto(server.url, { timeout: WAIT_MS });
  await waitFor(page, consoleLines, 'the Ruffle script', () => !!(window.RufflePlayer && window.RufflePlayer.newest));
  return {
    showFrame: (name, data, n, config = RUFFLE_CONFIG) => showFrame(page, server, consoleLines, name, data, n, config),
    async close() {
      await browser.close();
      await server.close();
    },
  };
}

module.exports = { openPlayer, RUFFLE_CONFIG };
