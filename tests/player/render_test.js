'use strict';
// Renders the vector test movies (vector_movies.cpp) with stillreel and shows
// them in Ruffle (ruffle.js), and compares the two pictures away from edges.
//
// Away from edges: a pixel is compared only where stillreel's picture is one
// colour over the 5 x 5 pixels around it, which leaves out every pixel within
// 2 px of an edge of a shape, a stroke or a bitmap texel, and of the stage's
// border. Where the two renderers place an edge, and how they cover the
// pixels it cuts, differs by design (stillreel samples rows at their centres
// and takes bitmap texels at a pixel's left edge, Ruffle samples through the
// GPU's rules); the colours of the areas, and where each area lies to within
// 2 px, must agree.
//
// Tolerance: a compared pixel agrees when red, green and blue each differ by
// at most TOLERANCE; at most FRACTION of the compared pixels of a movie may
// disagree, and at least MIN_COMPARED of the stage must be compared (so that a
// picture of nothing but edges does not pass by comparing nothing).
//
// Usage: node render_test.js --movies BIN --stillreel BIN [--out DIR]
// --movies is the generator of the movies; --out keeps the movies and the
// two pictures of each.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { parseArgs } = require('node:util');

const img = require('./image.js');
const { openPlayer, run } = require('./ruffle.js');
const masked = require('./masked.js');

const { values: opt } = parseArgs({
  options: {
    movies: { type: 'string' },
    stillreel: { type: 'string' },
    out: { type: 'string' },
  },
});
for (const p of ['movies', 'stillreel']) {
  if (!opt[p]) throw new Error(`--${p} PROGRAM is needed`);
}

const TOLERANCE = 2;
const FRACTION = 0.001;
const MIN_COMPARED = 0.25;
const RADIUS = 2;

// What each movie holds (vector_movies.cpp draws them).
const CASES = [
  ['solid', 'solid rectangles and ellipses, one half transparent'],
  ['bitmap-tiled', 'a tiled bitmap fill'],
  ['bitmap-clipped', 'a clipped bitmap fill whose edge texels go on'],
  ['scaled', 'scaled placements of a bitmap fill and a solid fill'],
  ['rotated', 'rotated placements of a bitmap fill and a solid fill'],
  ['clip-layer', 'a clip layer masking two depths and not a third'],
  ['strokes', 'strokes of 1, 3, 6 and 12 px, straight and curved'],
];

let work;
let outDir;
let player;

before(async () => {
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'mottlekit-render-'));
  outDir = opt.out || work;
  fs.mkdirSync(outDir, { recursive: true });
  run(opt.movies, [outDir]);
  player = await openPlayer({ width: 400, height: 300 });
});

after(async () => {
  if (player) await player.close();
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

for (const [name, what] of CASES) {
  test(`${name}.swf (${what}): Ruffle and stillreel agree away from edges`, { timeout: 5 * 60000 }, async (t) => {
    const movie = path.join(outDir, `${name}.swf`);
    const drawn = path.join(outDir, `${name}-stillreel.png`);
    run(opt.stillreel, [movie, '-o', drawn]);
    const want = img.readImage(drawn)[0];
    const got = await player.showFrame(`${name}.swf`, fs.readFileSync(movie), 1);
    fs.writeFileSync(path.join(outDir, `${name}-ruffle.png`), img.encodePng(got));
    assert.deepEqual([got.width, got.height], [want.width, want.height], 'both pictures have the stage size');
    const r = masked.compareMasked(got, want, masked.uniformMask(want, RADIUS), TOLERANCE);
    const all = want.width * want.height;
    t.diagnostic(`${name}: ${r.compared} of ${all} pixels compared (${((100 * r.compared) / all).toFixed(1)}%), ` +
      `${r.beyond} beyond ${TOLERANCE} (${((100 * r.beyond) / Math.max(r.compared, 1)).toFixed(3)}%), ` +
      `largest difference ${r.largest}`);
    assert.ok(r.compared >= MIN_COMPARED * all, `only ${r.compared} of ${all} pixels lie away from edges`);
    assert.ok(r.beyond <= FRACTION * r.compared,
      `${r.beyond} of ${r.compared} pixels away from edges differ by more than ${TOLERANCE} ` +
      `(by up to ${r.largest}): ${r.first.join('; ')} (pictures in ${outDir})`);
  });
}
