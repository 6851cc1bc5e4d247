'use strict';
// Plays letterreel's title frames in Ruffle and compares the text it draws
// with ImageMagick's drawing of the same string in the same font at the same
// size and origin (FreeType inside both programs' font loading, two
// independent rasterisers): the ink boxes within about a pixel and the
// pictures close. The same frames rendered by stillreel (the library's shape
// renderer) are compared with Ruffle's. A title of two lines shows as two
// centred lines one line spacing apart.
//
// Usage: node letterreel_test.js --letterreel BIN --stillreel BIN [--out DIR]
// --out keeps the movie, stillreel's frames and, on a failure, the shown and
// expected frames.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { parseArgs } = require('node:util');


const swf = require('./swf.js');
const img = require('./image.js');
const { openPlayer, RUFFLE_CONFIG } = require('./ruffle.js');

const { values: opt } = parseArgs({
  options: { letterreel: { type: 'string' }, stillreel: { type: 'string' }, out: { type: 'string' } },
});
for (const p of ['letterreel', 'stillreel']) {
  if (!opt[p]) throw new Error(`--${p} PROGRAM is needed`);
}

const FONT = '/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf';
const SIZE = 64;
const TEXTS = ['Hello, World', 'AVATAR', 'Grüße'];
// Text is drawn antialiased, as ImageMagick draws it.
const CONFIG = { ...RUFFLE_CONFIG, quality: 'high' };
// Ink: a channel above this; the faintest antialiased edge pixels of the two
// rasterisers differ below it.
const INK = 32;
// ImageMagick hints (whole-pixel advances and kerning, cap heights snapped to
// the grid), the movie's text is exact to a twip: each edge within this many
// pixels at 64 pixels per em.
const SLACK = 2;
// PSNR floor of the frame against ImageMagick's, about 1 dB below the lowest
// this test measured with Ruffle 0.6.0 and ImageMagick 6.9.11 (18.1 dB for
// "Hello, World", whose last glyphs the hinting moves most; 23.1 and 27.9 dB
// for the others). Glyph edges a pixel apart cost that much on black.
const MIN_PSNR = 17;
// stillreel against Ruffle: both draw the same unhinted outlines, so the ink
// boxes agree within a pixel (antialiased edges differ in their faintest
// pixels) and the pictures are close: the PSNR floor is about 1 dB below the
// lowest measured with Ruffle 0.6.0 (28.0 dB for "Hello, World", 29.0 and
// 29.9 dB for the others, the ink boxes equal), the rest being stillreel's
// 2 x 2 samples against Ruffle's finer antialiasing.
const STILL_SLACK = 1;
const MIN_STILL_PSNR = 27;

let work;
let player;

before(async () => {
  work = opt.out || fs.mkdtempSync(path.join(os.tmpdir(), 'mottlekit-letterreel-'));
  fs.mkdirSync(work, { recursive: true });
  player = await openPlayer({ width: 1000, height: 400 });
});

after(async () => {
  if (player) await player.close();
  if (!opt.out && work) fs.rmSync(work, { recursive: true, force: true });
});

// The translation of each PLACEOBJECT2 with a matrix, in twips: flags, depth,
// character id, then the matrix (no scale or rotation from letterreel).
function placements(data) {
  const b = swf.plain(data);
  const out = [];
  for (const t of swf.tags(b)) {
    if (t.code !== 26) continue;
    const flags = b[t.bodyOffset];
    assert.ok(flags & 4, 'a placement with a matrix');
    const at = (t.bodyOffset + 3 + (flags & 2 ? 2 : 0)) * 8;
    assert.equal(swf.bits(b, at, 2), 0, 'no scale, no rotation');
    const n = swf.bits(b, at + 2, 5);
    out.push({ x: swf.signed(swf.bits(b, at + 7, n), n), y: swf.signed(swf.bits(b, at + 7 + n, n), n) });
  }
  return out;
}

// The box of pixels with a channel above INK: [xmin, ymin, xmax, ymax] with
// the max edges exclusive.
function inkBox(image) {
  let box = null;
  for (let y = 0; y < image.height; y++) {
    for (let x = 0; x < image.width; x++) {
      const i = 4 * (y * image.width + x);
      if (Math.max(image.rgba[i], image.rgba[i + 1], image.rgba[i + 2]) <= INK) continue;
      if (!box) box = [x, y, x + 1, y + 1];
      box = [Math.min(box[0], x), Math.min(box[1], y), Math.max(box[2], x + 1), Math.max(box[3], y + 1)];
    }
  }
  return box;
}

function imageMagick(text, width, height, x, y) {
  const file = path.join(work, 'expected.png');
  execFileSync('convert', ['-size', `${width}x${height}`, 'xc:black', '-font', FONT, '-pointsize', String(SIZE),
    '-fill', 'white', '-annotate', `+${x}+${y}`, text, file]);
  return img.readImage(file)[0];
}

test('letterreel titles play in Ruffle where ImageMagick draws the same strings', { timeout: 10 * 60000 }, async (t) => {
  const movie = path.join(work, 'titles.swf');
  execFileSync(opt.letterreel, ['-F', FONT, '-s', String(SIZE), '-o', movie, ...TEXTS]);
  const data = fs.readFileSync(movie);
  const h = swf.header(data);
  assert.equal(h.frameCount, TEXTS.length, 'a frame per text');
  const origins = placements(data);
  assert.equal(origins.length, TEXTS.length);
  for (let n = 1; n <= TEXTS.length; n++) {
    await t.test(`frame ${n}: ${TEXTS[n - 1]}`, async () => {
      const { x, y } = origins[n - 1];
      assert.ok(x % 20 === 0 && y % 20 === 0, 'the text origin on a whole pixel');
      const got = await player.showFrame('titles.swf', data, n, CONFIG);
      const want = imageMagick(TEXTS[n - 1], h.width, h.height, x / 20, y / 20);
      const [shown, drawn] = [inkBox(got), inkBox(want)];
      const db = img.psnr(got, want);
      t.diagnostic(`${TEXTS[n - 1]}: Ruffle's ink ${shown}, ImageMagick's ${drawn}, PSNR ${db.toFixed(2)} dB`);
      const keep = () => {
        if (!opt.out) return '';
        const base = path.join(work, `frame${n}`);
        fs.writeFileSync(`${base}-shown.png`, img.encodePng(got));
        fs.writeFileSync(`${base}-expected.png`, img.encodePng(want));
        return ` (pictures: ${base}-shown.png, ${base}-expected.png)`;
      };
      assert.ok(shown, `no text shown${keep()}`);
      for (let k = 0; k < 4; k++) {
        assert.ok(Math.abs(shown[k] - drawn[k]) <= SLACK, `ink box ${shown} against ${drawn}${keep()}`);
      }
      assert.ok(db >= MIN_PSNR, `PSNR ${db.toFixed(2)} dB, less than ${MIN_PSNR}${keep()}`);

      // Antialiased, as Ruffle draws the text at high quality.
      const stillFile = path.join(work, `frame${n}-stillreel.png`);
      execFileSync(opt.stillreel, ['-a', movie, '-f', String(n), '-o', stillFile]);
      const still = img.readImage(stillFile)[0];
      assert.equal(still.width, got.width);
      assert.equal(still.height, got.height);
      const stillBox = inkBox(still);
      const stillDb = img.psnr(still, got);
      t.diagnostic(`${TEXTS[n - 1]}: stillreel's ink ${stillBox}, PSNR against Ruffle ${stillDb.toFixed(2)} dB`);
      assert.ok(stillBox, `stillreel drew no text (${stillFile})`);
      for (let k = 0; k < 4; k++) {
        assert.ok(Math.abs(stillBox[k] - shown[k]) <= STILL_SLACK,
          `stillreel's ink box ${stillBox} against Ruffle's ${shown}${keep()}`);
      }
      assert.ok(stillDb >= MIN_STILL_PSNR,
        `stillreel against Ruffle: PSNR ${stillDb.toFixed(2)} dB, less than ${MIN_STILL_PSNR}${keep()}`);
    });
  }
});

// The rows of a picture that hold ink, as bands of consecutive rows: each
// band's first and last row and the ink's leftmost and rightmost column.
function inkBands(image) {
  const bands = [];
  for (let y = 0; y < image.height; y++) {
    let x0 = -1;
    let x1 = -1;
    for (let x = 0; x < image.width; x++) {
      const i = 4 * (y * image.width + x);
      if (Math.max(image.rgba[i], image.rgba[i + 1], image.rgba[i + 2]) <= INK) continue;
      if (x0 < 0) x0 = x;
      x1 = x;
    }
    if (x0 < 0) continue;
    const last = bands[bands.length - 1];
    if (last && last.y1 === y - 1) {
      last.y1 = y;
      last.x0 = Math.min(last.x0, x0);
      last.x1 = Math.max(last.x1, x1);
    } else {
      bands.push({ y0: y, y1: y, x0, x1 });
    }
  }
  return bands;
}

// A text of two lines: two lines of ink in Ruffle, each centred on the
// stage, one line spacing of DejaVu Sans apart (its ascent, descent and line
// gap: 2384 of 2048 units per em, to the whole pixel); stillreel draws the
// same two lines.
test('a two-line title plays as two centred lines at the font\'s spacing', { timeout: 5 * 60000 }, async (t) => {
  const movie = path.join(work, 'lines.swf');
  execFileSync(opt.letterreel, ['-F', FONT, '-s', String(SIZE), '-o', movie, 'Line one\nLine two']);
  const data = fs.readFileSync(movie);
  const h = swf.header(data);
  const got = await player.showFrame('lines.swf', data, 1, CONFIG);
  const bands = inkBands(got);
  t.diagnostic(`Ruffle's lines: ${JSON.stringify(bands)}`);
  assert.equal(bands.length, 2, 'two lines of ink');
  const spacing = (SIZE * 2384) / 2048;
  // Both lines begin with "Line": their tops lie one spacing apart.
  assert.ok(Math.abs(bands[1].y0 - bands[0].y0 - spacing) <= 1,
    `the lines' tops ${bands[1].y0 - bands[0].y0} px apart, the spacing ${spacing.toFixed(1)}`);
  for (const b of bands) {
    assert.ok(Math.abs((b.x0 + b.x1 + 1) / 2 - h.width / 2) <= 3, `a line from ${b.x0} to ${b.x1} centred on ${h.width}`);
  }
  const stillFile = path.join(work, 'lines-stillreel.png');
  execFileSync(opt.stillreel, ['-a', movie, '-o', stillFile]);
  const still = inkBands(img.readImage(stillFile)[0]);
  t.diagnostic(`stillreel's lines: ${JSON.stringify(still)}`);
  assert.equal(still.length, 2);
  for (let k = 0; k < 2; k++) {
    for (const side of ['y0', 'y1', 'x0', 'x1']) {
      assert.ok(Math.abs(still[k][side] - bands[k][side]) <= STILL_SLACK, `line ${k + 1}'s ${side}`);
    }
  }
});
