'use strict';
// Edit text fields (edittext_movies.cpp writes them) shown in Ruffle and laid
// out by stillreel's edit text layout, the two pictures compared.
//
// Embedded fonts: compared away from edges as render_test.js compares vector
// movies (masked.js): where stillreel's picture is one colour over the 5 x 5
// pixels around a pixel. A glyph placed a few pixels off, a line at another
// height, a wrap at another word or a missing glyph all put ink where the
// other picture has none. Tolerance: a compared pixel agrees when red, green
// and blue each differ by at most TOLERANCE; at most FRACTION of the compared
// pixels may disagree (the two renderers cover glyph edges differently, and
// Ruffle's glyph outlines are its own tessellation of the curves).
//
// Masks see little of thin glyphs, so the box of the ink inside the field
// (pixels darker than its white, the border left out) must also agree: for
// embedded fonts each side within INK px.
//
// Device fonts: Ruffle draws them in its own fallback face, not the system's
// sans face stillreel takes through fontconfig, so only where the text lies
// is compared: the ink box must start within DEVICE_EDGE px of the other
// picture's (the faces' ascents differ, and the first baseline lies one
// ascent below the gutter), and its width and height agree within EXTENT
// of each other.
//
// Usage: node edittext_test.js --movies BIN [--out DIR]

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { parseArgs } = require('node:util');

const img = require('./image.js');
const masked = require('./masked.js');
const { openPlayer, run } = require('./ruffle.js');

const { values: opt } = parseArgs({ options: { movies: { type: 'string' }, out: { type: 'string' } } });
if (!opt.movies) throw new Error('--movies PROGRAM is needed');

const TOLERANCE = 8;
const FRACTION = 0.01;
const RADIUS = 2;
const INK = 2;
const DEVICE_EDGE = 6;
const EXTENT = 0.2;
// The field's place on the stage and its size (edittext_movies.cpp).
const FIELD = { x: 20, y: 15, width: 240, height: 100 };

let work;
let outDir;
let player;
let cases = [];

before(async () => {
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'mottlekit-edittext-'));
  outDir = opt.out || work;
  fs.mkdirSync(outDir, { recursive: true });
  cases = run(opt.movies, [outDir]).trim().split('\n').map((l) => l.split(' '));
  player = await openPlayer({ width: 400, height: 300 });
});

after(async () => {
  if (player) await player.close();
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

// The box of the pixels inside the field that are darker than its white
// background, the border left out; null when there are none.
function inkBox(image) {
  let box = null;
  for (let y = FIELD.y + 2; y < FIELD.y + FIELD.height - 2; y++) {
    for (let x = FIELD.x + 2; x < FIELD.x + FIELD.width - 2; x++) {
      const i = 4 * (y * image.width + x);
      if (Math.min(image.rgba[i], image.rgba[i + 1], image.rgba[i + 2]) > 160) continue;
      if (!box) box = { x0: x, y0: y, x1: x, y1: y };
      box.x0 = Math.min(box.x0, x);
      box.y0 = Math.min(box.y0, y);
      box.x1 = Math.max(box.x1, x);
      box.y1 = Math.max(box.y1, y);
    }
  }
  return box;
}

test('edit text fields: Ruffle and stillreel agree', { timeout: 10 * 60000 }, async (t) => {
  assert.ok(cases.length >= 10, 'the generator wrote its cases');
  for (const [name, kind] of cases) {
    await t.test(`${name} (${kind} font)`, async (st) => {
      const movie = path.join(outDir, `${name}.swf`);
      const want = img.readImage(path.join(outDir, `${name}-layout.png`))[0];
      const got = await player.showFrame(`${name}.swf`, fs.readFileSync(movie), 1);
      fs.writeFileSync(path.join(outDir, `${name}-ruffle.png`), img.encodePng(got));
      assert.deepEqual([got.width, got.height], [want.width, want.height]);
      const a = inkBox(got);
      const b = inkBox(want);
      st.diagnostic(`${name}: Ruffle's ink ${JSON.stringify(a)}, stillreel's ${JSON.stringify(b)}`);
      assert.ok(a && b, 'both draw the text');
      if (kind === 'embedded') {
        const r = masked.compareMasked(got, want, masked.uniformMask(want, RADIUS), TOLERANCE);
        st.diagnostic(`${name}: ${r.compared} pixels compared, ${r.beyond} beyond ${TOLERANCE} ` +
          `(${((100 * r.beyond) / Math.max(r.compared, 1)).toFixed(3)}%), largest difference ${r.largest}`);
        assert.ok(r.beyond <= FRACTION * r.compared,
          `${r.beyond} of ${r.compared} pixels away from edges differ by more than ${TOLERANCE}: ` +
          `${r.first.join('; ')} (pictures in ${outDir})`);
        for (const side of ['x0', 'y0', 'x1', 'y1']) {
          assert.ok(Math.abs(a[side] - b[side]) <= INK, `the ink's ${side}: ${a[side]} in Ruffle, ${b[side]} in stillreel`);
        }
      } else {
        assert.ok(Math.abs(a.x0 - b.x0) <= DEVICE_EDGE && Math.abs(a.y0 - b.y0) <= DEVICE_EDGE,
          `the text starts at (${a.x0},${a.y0}) in Ruffle, (${b.x0},${b.y0}) in stillreel`);
        for (const [ra, rb, what] of [[a.x1 - a.x0, b.x1 - b.x0, 'width'], [a.y1 - a.y0, b.y1 - b.y0, 'height']]) {
          assert.ok(Math.abs(ra - rb) <= EXTENT * Math.max(ra, rb), `the text's ${what}: ${ra} px in Ruffle, ${rb} in stillreel`);
        }
      }
    });
  }
});
