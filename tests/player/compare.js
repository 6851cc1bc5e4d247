'use strict';
// The driver shared by the player tests that compare stillreel with Ruffle:
// the generator writes the movies, stillreel draws each, Ruffle shows it, and
// the two pictures are compared where the test's mask says.
//
// Usage of a test built on it: node TEST.js --movies BIN --stillreel BIN
// [--out DIR]; --movies is the generator of the movies; --out keeps the
// movies and the two pictures of each.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { parseArgs } = require('node:util');

const img = require('./image.js');
const { openPlayer, run, RUFFLE_CONFIG } = require('./ruffle.js');
const { compareMasked } = require('./masked.js');

// The pixels of image at least radius from its border and from any two
// neighbours within radius of them that differ by more than step in a
// channel: where a pixel's colour does not hang on exactly where a renderer
// samples an edge.
function smoothMask(image, radius, step) {
  const { width, height, rgba } = image;
  const jump = new Uint8Array(width * height);  // a sharp change to the right or below
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const i = 4 * (y * width + x);
      for (const j of [x + 1 < width ? i + 4 : -1, y + 1 < height ? i + 4 * width : -1]) {
        if (j < 0) continue;
        for (let k = 0; k < 3; k++) if (Math.abs(rgba[i + k] - rgba[j + k]) > step) jump[y * width + x] = 1;
      }
    }
  }
  const mask = new Uint8Array(width * height);
  for (let y = radius; y < height - radius; y++) {
    for (let x = radius; x < width - radius; x++) {
      let smooth = true;
      for (let dy = -radius; dy <= radius && smooth; dy++) {
        for (let dx = -radius; dx <= radius && smooth; dx++) smooth = !jump[(y + dy) * width + x + dx];
      }
      mask[y * width + x] = smooth ? 1 : 0;
    }
  }
  return mask;
}

// One test a case: { name, what, tolerance, fraction, quality (Ruffle's,
// 'low' unless given), args (stillreel's options before the movie, none
// unless given), mask (the case's own, else the test's) }. mask(image) picks
// the pixels of stillreel's picture to compare; at least minCompared of the
// stage must be picked; `region` names them in the messages. With `drawnBy`,
// a generator that draws its own pictures, the picture compared is
// NAME-expected.ppm beside the movie, and --stillreel is not needed. A case's
// `shown` names the movie Ruffle shows instead of its own, where Ruffle
// draws another movie the way the case's movie is to be drawn.
function compareWithRuffle({ prefix, cases, mask, minCompared, region, drawnBy }) {
  const { values: opt } = parseArgs({
    options: {
      movies: { type: 'string' },
      stillreel: { type: 'string' },
      out: { type: 'string' },
      cases: { type: 'string' },  // the test's own (render_test.js)
    },
  });
  for (const p of drawnBy ? ['movies'] : ['movies', 'stillreel']) {
    if (!opt[p]) throw new Error(`--${p} PROGRAM is needed`);
  }
  let work;
  let outDir;
  let player;
  before(async () => {
    work = fs.mkdtempSync(path.join(os.tmpdir(), `mottlekit-${prefix}-`));
    outDir = opt.out || work;
    fs.mkdirSync(outDir, { recursive: true });
    run(opt.movies, [outDir]);
    player = await openPlayer({ width: 400, height: 300 });
  });
  after(async () => {
    if (player) await player.close();
    if (work) fs.rmSync(work, { recursive: true, force: true });
  });
  for (const { name, what, tolerance, fraction, quality = 'low', args = [], mask: own = mask, shown = name } of cases) {
    const by = drawnBy || 'stillreel';
    test(`${name}.swf (${what}): Ruffle and ${by} agree ${region}`, { timeout: 5 * 60000 }, async (t) => {
      const movie = path.join(outDir, `${name}.swf`);
      let drawn = path.join(outDir, `${name}-expected.ppm`);
      if (!drawnBy) {
        drawn = path.join(outDir, `${name}-stillreel.png`);
        run(opt.stillreel, [...args, movie, '-o', drawn]);
      }
      const want = img.readImage(drawn)[0];
      const got = await player.showFrame(`${shown}.swf`, fs.readFileSync(path.join(outDir, `${shown}.swf`)), 1,
        { ...RUFFLE_CONFIG, quality });
      fs.writeFileSync(path.join(outDir, `${name}-ruffle.png`), img.encodePng(got));
      assert.deepEqual([got.width, got.height], [want.width, want.height], 'both pictures have the stage size');
      const r = compareMasked(got, want, own(want), tolerance);
      const all = want.width * want.height;
      t.diagnostic(`${name}: ${r.compared} of ${all} pixels compared (${((100 * r.compared) / all).toFixed(1)}%), ` +
        `${r.beyond} beyond ${tolerance} (${((100 * r.beyond) / Math.max(r.compared, 1)).toFixed(3)}%), ` +
        `largest difference ${r.largest}`);
      assert.ok(r.compared >= minCompared * all, `only ${r.compared} of ${all} pixels lie ${region}`);
      assert.ok(r.beyond <= fraction * r.compared,
        `${r.beyond} of ${r.compared} pixels ${region} differ by more than ${tolerance} ` +
        `(by up to ${r.largest}): ${r.first.join('; ')} (pictures in ${outDir})`);
    });
  }
}

module.exports = { compareMasked, compareWithRuffle, smoothMask };
