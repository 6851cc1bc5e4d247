'use strict';
// Plays clickreel's movies and a movie of hand-built actions in Ruffle
// (headless Chromium, as player_test.js does) and watches what they do.
//
// The slide show: three opaque PNG files ImageMagick makes in the run, made
// into a movie by pixelreel on a stage one pixel larger than the images (so
// that each image pixel lands on one screen pixel; player_test.js says why),
// then made interactive by clickreel. The test serves a copy with one more
// DOACTION before every SHOWFRAME that sends FSCommand "frame n" and nothing
// else; clickreel's Stops stay as they are. Every arrival on a frame (by
// playing or by a button's jump) is then told to the page, in order. The
// mouse clicks the centres of the buttons' squares, computed the way
// clickreel places them; after each click the test waits for the frame's
// FSCommand and then for the screenshot to equal the frame's image (outside
// the two buttons, which are checked to be drawn).
//
// Scripts clickreel attaches: the Next and Back buttons' on (press) and
// on (release) handlers (-B), clicked as above, and onClipEvent handlers
// (-C) of the sprites spriteshow's movie places, by name and by depth; the
// test reads what they trace (Ruffle logs trace() on the console, as
// script_test.js reads it).
//
// The hand-built actions: countloop (countloop.cpp) writes a movie whose
// first frame counts with If and Jump records fixed by action_fixjump, sends
// the count and the sum as an FSCommand and goes to frame 3.
//
// Usage: node clickreel_test.js --clickreel BIN --pixelreel BIN --countloop BIN --spriteshow BIN
//   [--out DIR]
// --out keeps the movies and, on a failure, the screenshot and the expected
// frame as PNG files.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { parseArgs } = require('node:util');

const here = __dirname;

// ruffle.js installs the npm packages when they are missing.
const { RUFFLE_CONFIG, WAIT_MS, run } = require('./ruffle.js');
const swf = require('./swf.js');
const img = require('./image.js');
const { serve, ruffleDir } = require('./serve.js');
const { launch } = require('./browser.js');

const { values: opt } = parseArgs({
  options: {
    clickreel: { type: 'string' },
    pixelreel: { type: 'string' },
    countloop: { type: 'string' },
    spriteshow: { type: 'string' },
    out: { type: 'string' },
  },
});
for (const p of ['clickreel', 'pixelreel', 'countloop', 'spriteshow']) {
  if (!opt[p]) throw new Error(`--${p} PROGRAM is needed`);
}

// player_test.js's size, which Ruffle 0.6.0 shows exactly; at 160x120 on a
// 161x121 stage it covers only 15/16 of the image's last row and shows a few
// low channel values one lower than the bitmap holds them.
const IMAGE = { width: 320, height: 240 };
const STAGE = { width: IMAGE.width + 1, height: IMAGE.height + 1 };
// pixelreel's fill is shifted half a pixel up and left of the centred rectangle.
const IMAGE_AT = { x: (STAGE.width - IMAGE.width) / 2 - 0.5, y: (STAGE.height - IMAGE.height) / 2 - 0.5 };

let work;
let outDir;
let server;
let browser;
let page;
let consoleLines = [];
let sources; // the slides' images as ImageMagick decodes them
let slides; // pixelreel's movie of them

// clickreel's squares, in twips: an eighth of the shorter stage side
// (12..48 px), a quarter side from the edges and from each other, Back left
// of Next; the default corner is the bottom right.
function buttonSquares(stage) {
  const shorter = Math.min(stage.width, stage.height) * 20;
  const side = Math.min(Math.max(Math.trunc(shorter / 8), 240), 960);
  const margin = Math.trunc(side / 4);
  const y = stage.height * 20 - margin - side;
  const backX = stage.width * 20 - 2 * (margin + side);
  const square = (x) => ({ x, y, side, centre: { x: (x + side / 2) / 20, y: (y + side / 2) / 20 } });
  return { back: square(backX), next: square(backX + side + margin) };
}

// The whole pixels a square touches, one more all round for smoothed edges.
function pixelsOf(square) {
  const x0 = Math.floor(square.x / 20) - 1;
  const y0 = Math.floor(square.y / 20) - 1;
  return { x: x0, y: y0, width: Math.ceil((square.x + square.side) / 20) + 1 - x0,
    height: Math.ceil((square.y + square.side) / 20) + 1 - y0 };
}

async function waitFor(what, fn, arg) {
  try {
    return await page.waitForFunction(fn, arg, { polling: 50, timeout: WAIT_MS });
  } catch {
    const state = await page.evaluate(() => window.harness.state()).catch(() => null);
    throw new Error(`${what}: not within ${WAIT_MS / 1000} s (player state ${JSON.stringify(state)}; ` +
      `page console:\n${consoleLines.slice(-20).join('\n')})`);
  }
}

const commands = () => page.evaluate(() => window.harness.state().commands.slice());

// Ruffle logs a trace() at level info through its web log adapter; the
// console line carries the text between the location and the styles.
const TRACE = /log_adapter\.rs:\d+%c (.*) color: whitesmoke; background: #444 color: gray; font-style: italic color: inherit$/s;
const TRACING = { ...RUFFLE_CONFIG, logLevel: 'info' };
const traced = () => consoleLines.map((l) => TRACE.exec(l)).filter(Boolean).map((m) => m[1]);

// Loads the movie in a fresh player and waits until Ruffle has read it.
async function play(name, data, config = RUFFLE_CONFIG) {
  const url = `/movies/${name}`;
  server.routes.set(url, data);
  const h = swf.header(data);
  await page.evaluate(([u, w, hh, c]) => window.harness.play(u, w, hh, c),
    [url, h.width, h.height, config]);
  await waitFor(`Ruffle loading ${name}`, () => {
    const s = window.harness.state();
    return s && s.readyState === 2 && s.metadata;
  });
  // On a CPU adapter (SwiftShader here) Ruffle opens a notice about hardware
  // acceleration over the stage the first time the mouse enters it; the
  // clicks are meant for the movie.
  await page.evaluate(() => {
    const style = document.createElement('style');
    style.textContent = '#hardware-acceleration-modal { display: none !important; }';
    window.harness.player.shadowRoot.append(style);
  });
  return h;
}

// Waits until the page has received exactly `want` as its FSCommands.
async function waitForCommands(what, want) {
  await waitFor(what, (w) => window.harness.state().commands.length >= w.length, want);
  assert.deepEqual(await commands(), want, what);
}

// For checking that nothing more happens: lets at least ms milliseconds
// and ten browser frames pass.
function settle(ms) {
  return page.evaluate((t) => new Promise((resolve) => {
    const start = performance.now();
    let n = 0;
    const step = () => (++n >= 10 && performance.now() - start >= t ? resolve() : requestAnimationFrame(step));
    requestAnimationFrame(step);
  }), ms);
}

function keep(name, got, want) {
  if (!outDir) return '';
  const base = path.join(outDir, name);
  fs.writeFileSync(`${base}-shown.png`, img.encodePng(got));
  fs.writeFileSync(`${base}-expected.png`, img.encodePng(want));
  return ` (pictures: ${base}-shown.png, ${base}-expected.png)`;
}

// Screenshots until the stage shows slide n outside the buttons, or fails
// with the last difference; the buttons must be drawn over the slide.
async function expectSlide(label, n, squares) {
  const want = img.composeOnBlack(sources[n - 1], STAGE.width, STAGE.height, IMAGE_AT.x, IMAGE_AT.y);
  const rects = [squares.back, squares.next].map(pixelsOf);
  const outside = (image) => rects.reduce((im, r) => img.withoutRect(im, r.x, r.y, r.width, r.height), image);
  const clip = { x: 0, y: 0, width: STAGE.width, height: STAGE.height };
  const deadline = Date.now() + WAIT_MS;
  let got;
  let d;
  do {
    await page.evaluate(() => window.harness.frames(1));
    got = img.decodePng(await page.screenshot({ clip }));
    d = img.exactDifferences(outside(got), outside(want));
  } while (d.count !== 0 && Date.now() < deadline);
  if (d.count !== 0) {
    assert.fail(`${label}: slide ${n} not shown: ${d.count} pixels differ (by up to ${d.largest}): ` +
      `${d.first.join('; ')}${keep(label, got, want)}`);
  }
  for (const r of rects) {
    const inside = (image) => img.withoutRect(
      img.withoutRect(image, 0, 0, STAGE.width, r.y), 0, r.y + r.height, STAGE.width, STAGE.height - r.y - r.height);
    const left = (image) => img.withoutRect(image, 0, 0, r.x, STAGE.height);
    const right = (image) => img.withoutRect(image, r.x + r.width, 0, STAGE.width - r.x - r.width, STAGE.height);
    const only = (image) => right(left(inside(image)));
    const drawn = img.exactDifferences(only(got), only(want));
    assert.ok(drawn.count > r.width * r.height / 4, `${label}: a button is drawn at ${JSON.stringify(r)}` +
      keep(`${label}-button`, got, want));
  }
}

before(async () => {
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'mottlekit-clickreel-'));
  outDir = opt.out || null;
  if (outDir) fs.mkdirSync(outDir, { recursive: true });
  const size = `${IMAGE.width}x${IMAGE.height}`;
  const files = [
    ['ramp.png', ['-size', size, 'gradient:firebrick-gold']],
    ['checks.png', ['-size', size, 'pattern:checkerboard', '-fill', 'teal', '-opaque', 'black']],
    ['turned.png', ['-size', `${IMAGE.height}x${IMAGE.width}`, 'gradient:navy-palegreen', '-rotate', '90']],
  ].map(([name, args]) => {
    const file = path.join(work, name);
    run('convert', [...args, '-depth', '8', `PNG24:${file}`]);
    return file;
  });
  sources = files.map((f) => img.readImage(f)[0]);
  server = await serve({
    routes: new Map([['/index.html', fs.readFileSync(path.join(here, 'harness.html'))]]),
    dirs: { '/ruffle/': ruffleDir() },
  });
  browser = await launch({ width: 400, height: 300 });
  page = browser.context.pages()[0] || (await browser.context.newPage());
  page.on('console', (m) => consoleLines.push(`${m.type()}: ${m.text()}`));
  page.on('pageerror', (e) => consoleLines.push(`page error: ${e.message}`));
  await page.goto(server.url, { timeout: WAIT_MS });
  await waitFor('the Ruffle script', () => !!(window.RufflePlayer && window.RufflePlayer.newest));
  slides = path.join(outDir || work, 'slides.swf');
  run(opt.pixelreel, ['-X', String(STAGE.width), '-Y', String(STAGE.height), '-r', '10', ...files, '-o', slides]);
});

after(async () => {
  if (browser) await browser.close();
  if (server) await server.close();
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

// Each case: clickreel's options, then the buttons clicked in turn and the
// frame each click must show.
for (const { name, options, clicks } of [
  { name: 'clicks.swf', options: [], clicks: [['next', 2], ['next', 3], ['back', 2], ['back', 1]] },
  { name: 'loop.swf', options: ['--loop'], clicks: [['back', 3], ['next', 1], ['next', 2]] },
]) {
  test(`clickreel ${options.join(' ')} movie: stopped on frame 1, the buttons step ` +
    `${clicks.map(([b, n]) => `${b} to ${n}`).join(', ')}`, { timeout: 10 * 60000 }, async () => {
    const file = path.join(outDir || work, name);
    run(opt.clickreel, [...options, slides, '-o', file]);
    const data = swf.announcingFrames(fs.readFileSync(file));
    const h = await play(name, data);
    assert.deepEqual([h.width, h.height, h.frameCount], [STAGE.width, STAGE.height, 3]);
    const squares = buttonSquares(h);
    const seen = ['frame 1'];
    await waitForCommands(`${name} arriving on frame 1`, seen);
    await expectSlide(`${path.basename(name, '.swf')}-start`, 1, squares);
    // Stopped: three frame times later nothing else has arrived and frame 1
    // is still shown.
    const frameMs = 1000 / h.frameRate;
    await settle(3 * frameMs);
    assert.deepEqual(await commands(), seen, `${name} stays on frame 1`);
    await expectSlide(`${path.basename(name, '.swf')}-stopped`, 1, squares);
    for (const [i, [button, frame]] of clicks.entries()) {
      await click(squares[button]);
      seen.push(`frame ${frame}`);
      await waitForCommands(`${name}: click ${i + 1} on ${button} shows frame ${frame}`, seen);
      await expectSlide(`${path.basename(name, '.swf')}-click${i + 1}`, frame, squares);
    }
  });
}

// Autoplay: the first slide shows at once (the movie keeps a frame rate of 12
// and a sprite steps the stopped timeline on; at a rate of one frame in 5 s
// it showed only after 5 s), then every 5 seconds the next, and with --loop
// the first again.
test('clickreel --autoplay 5 --loop movie: slide 1 at once, then the next every 5 s, round again',
  { timeout: 10 * 60000 }, async () => {
    const name = 'autoplay.swf';
    const file = path.join(outDir || work, name);
    run(opt.clickreel, ['--autoplay', '5', '--loop', slides, '-o', file]);
    const data = swf.announcingFrames(fs.readFileSync(file));
    const h = await play(name, data);
    const loaded = Date.now();
    assert.equal(h.frameRate, 12);
    const squares = buttonSquares(h);
    await waitForCommands(`${name} arriving on frame 1`, ['frame 1']);
    const firstShown = Date.now() - loaded;
    assert.ok(firstShown < 2500, `slide 1 took ${firstShown} ms to show, not at once`);
    await expectSlide('autoplay-start', 1, squares);
    const seen = ['frame 1'];
    for (const frame of [2, 3, 1]) {
      seen.push(`frame ${frame}`);
      await waitForCommands(`${name} playing on to frame ${frame}`, seen);
      await expectSlide(`autoplay-${frame}`, frame, squares);
    }
    // Three steps of 5 s, each checked on every second tick (1/6 s); an
    // arrival is seen late, never early.
    const round = Date.now() - loaded;
    assert.ok(round > 13000, `three steps took ${round} ms, not about 15 s`);
  });

async function click(square) {
  await page.mouse.move(square.centre.x, square.centre.y);
  await page.mouse.down();
  await page.mouse.up();
}

function script(name, text) {
  const file = path.join(outDir || work, name);
  fs.writeFileSync(file, text);
  return file;
}

// Polls what the movie traced until it holds as many lines as `want`.
async function expectTraces(what, want) {
  const deadline = Date.now() + WAIT_MS;
  while (traced().length < want.length && Date.now() < deadline) await settle(50);
  assert.deepEqual(traced(), want, `${what} (page console:\n${consoleLines.slice(-20).join('\n')})`);
}

// A press runs on (press) at once; the release runs the button's own step
// and then on (release), whose trace comes before the arrival's FSCommand
// (a frame's actions run when the player gets there). Back's handlers go
// with Back only.
test('clickreel -B: the buttons run their on (press) and on (release) handlers when clicked',
  { timeout: 10 * 60000 }, async () => {
    const next = script('next.as', 'on (press) { trace("next pressed"); }\non (release) { trace("next released " + _currentframe); }\n');
    const back = script('back.as', 'on (release, releaseOutside) { trace("back released"); }\n');
    const name = 'handlers.swf';
    const file = path.join(outDir || work, name);
    run(opt.clickreel, ['-B', `next:${next}`, '-B', `back:${back}`, slides, '-o', file]);
    consoleLines = [];
    const h = await play(name, swf.announcingFrames(fs.readFileSync(file)), TRACING);
    const squares = buttonSquares(h);
    await waitForCommands(`${name} arriving on frame 1`, ['frame 1']);
    assert.deepEqual(traced(), [], 'nothing traced before a click');
    await page.mouse.move(squares.next.centre.x, squares.next.centre.y);
    await page.mouse.down();
    await expectTraces('pressing Next', ['next pressed']);
    await page.mouse.up();
    await waitForCommands('releasing Next goes to frame 2', ['frame 1', 'frame 2']);
    // The handler runs in the button's timeline after its NextFrame: the
    // playhead has moved when it asks.
    await expectTraces('releasing Next', ['next pressed', 'next released 2']);
    await click(squares.back);
    await waitForCommands('Back goes to frame 1', ['frame 1', 'frame 2', 'frame 1']);
    await expectTraces('clicking Back', ['next pressed', 'next released 2', 'back released']);
  });

// spriteshow's movie places its sprite as "dot" at depth 1 in frame 1 and
// unnamed at depth 2 in frame 2. "dot" loads and then counts its frames
// while the main timeline stands stopped; the one at depth 2 loads when
// Next brings frame 2.
test('clickreel -C: onClipEvent handlers of sprites placed by name and by depth run in Ruffle',
  { timeout: 10 * 60000 }, async () => {
    const show = path.join(outDir || work, 'sprites.swf');
    run(opt.spriteshow, [show]);
    const dot = script('dot.as', 'onClipEvent (load) { trace("load " + _name); }\n' +
      'onClipEvent (enterFrame) { n++; if (n == 3) trace(_name + " entered frame " + n); }\n');
    const second = script('second.as', 'onClipEvent (load) { trace("load at depth 2 in frame " + _root._currentframe); }\n');
    for (const level of ['5', '6']) {
      const name = `clips-${level}.swf`;
      const file = path.join(outDir || work, name);
      run(opt.clickreel, ['-S', level, '-C', `dot:${dot}`, '-C', `2:${second}`, show, '-o', file]);
      consoleLines = [];
      const h = await play(name, swf.announcingFrames(fs.readFileSync(file)), TRACING);
      assert.equal(h.version, Number(level));
      await waitForCommands(`${name} arriving on frame 1`, ['frame 1']);
      await expectTraces(`${name}: dot loads and enters frames`, ['load dot', 'dot entered frame 3']);
      await click(buttonSquares(h).next);
      await waitForCommands(`${name}: Next goes to frame 2`, ['frame 1', 'frame 2']);
      await expectTraces(`${name}: the sprite at depth 2 loads`,
        ['load dot', 'dot entered frame 3', 'load at depth 2 in frame 2']);
    }
  });

test('a counting loop of If and Jump records runs in Ruffle', { timeout: 5 * 60000 }, async () => {
  const file = path.join(outDir || work, 'countloop.swf');
  run(opt.countloop, [file]);
  await play('countloop.swf', fs.readFileSync(file));
  // Seven rounds: i ends at 7, s = 0 + 1 + ... + 6; then gotoAndStop(i - 4).
  await waitForCommands('the loop reporting and going to frame 3', ['done 7 21', 'frame 3']);
  const h = swf.header(fs.readFileSync(file));
  await settle(3 * 1000 / h.frameRate);
  assert.deepEqual(await commands(), ['done 7 21', 'frame 3'], 'the movie stays on frame 3');
});
