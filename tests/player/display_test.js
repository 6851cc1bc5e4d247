'use strict';
// Renders the display-list movies (display_movies.cpp) with stillreel at
// chosen frames and shows the same frames in Ruffle, and compares the two
// pictures away from edges (compareMasked of compare.js). Away from edges
// here: more than RADIUS px from any pixel where either picture changes
// colour, so that an object one player draws and the other leaves out is
// compared over its whole inside.
//
// Ruffle is stopped at the frame by the harness (ruffle.js stops the movie's
// own timeline there); the sprites would play on, so a second action in the
// same frame stops every named sprite instance the case lists (SetTarget,
// Stop), and the picture shows every timeline at that frame.
//
// Tolerance: red, green and blue within TOLERANCE at every compared pixel
// but a FRACTION of them, and at least MIN_COMPARED of the stage compared;
// each case may state its own where Ruffle is known to differ (the colours
// are solid and the areas large, so the others need none).
//
// Usage: node display_test.js --movies BIN --stillreel BIN [--out DIR]

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { parseArgs } = require('node:util');

const img = require('./image.js');
const swf = require('./swf.js');
const { compareMasked } = require('./compare.js');
const { openPlayer, run } = require('./ruffle.js');

const { values: opt } = parseArgs({
  options: { movies: { type: 'string' }, stillreel: { type: 'string' }, out: { type: 'string' } },
});
if (!opt.movies || !opt.stillreel) throw new Error('--movies PROGRAM and --stillreel PROGRAM are needed');

const DEFAULT = { tolerance: 2, fraction: 0.001 };
const MIN_COMPARED = 0.25;
const RADIUS = 2;

// name, what it shows, the frames compared, the sprite instances to stop,
// and the limits: its own tolerance, and a movie Ruffle plays in its place
// (reference) where Ruffle lacks what the case shows.
const CASES = [
  ['moves', 'moves, PLACEOBJECT, REMOVEOBJECT and REMOVEOBJECT2', [1, 2, 3], []],
  ['replace', 'a new shape at an occupied depth with the move flag; a placement there without it', [1, 2], []],
  ['sprite-timeline', 'two instances of a 3-frame sprite placed at frames 1 and 3, looping', [1, 2, 3, 4, 5, 6, 7],
    ['a', 'b']],
  ['sprite-moved-replaced', 'a sprite moved, and moved naming another, plays on; placed anew another starts over',
    [1, 2, 3, 4, 5, 6],
    ['a', 'c']],
  ['nested-sprites', 'a 2-frame sprite inside a 3-frame one, moved and placed twice', [1, 2, 3, 4, 5, 6],
    ['o', 'o/i', 'o/j']],
  ['clip-sprite', 'a sprite of two squares as a clip layer, and a circle', [1], []],
  ['nested-clips', 'a square clip inside a circle clip', [1], []],
  ['clips-that-play', 'a 2-frame sprite as a clip layer; a sprite with its own clip inside a root clip', [1, 2, 3],
    ['m']],
  ['buttons', 'DEFINEBUTTON2 and DEFINEBUTTON in their up state', [1], []],
  ['colour-tree', 'colour transforms of a sprite and of its shape, with alpha', [1], []],
  ['placeobject3', 'PLACEOBJECT3 with blend mode, caching, visible byte and class name', [1, 2], []],
  // Ruffle draws blend mode layer as normal, each shape through the colour
  // transform on its own; the vendor's player makes the object a
  // transparency group, as the mode is documented, and so does stillreel.
  // The overlap of the two squares (15 x 15 px, about 120 compared) differs
  // by up to 50 in a channel: the case allows 1% of the compared pixels.
  ['blend-layer', 'a half transparent sprite with blend mode layer, and without', [1], [],
    { tolerance: 2, fraction: 0.01 }],
  ['morph', 'a morph shape from a red square to a larger blue one at ratios 0, 1/2 and 1', [1, 2, 3], []],
  // Ruffle 0.6.0 plays DEFINESCALINGGRID's characters as plainly scaled
  // ones (the stretched octagons' cuts stretch with them), so it plays
  // scaling-grid-drawn.swf instead: the nine-slice result drawn without
  // grids, which stillreel's drawing of the grids is held to.
  ['button-effects', 'button records with a colour matrix filter and blend mode multiply; PLACEOBJECT3 with the filter',
    [1], []],
  ['scaling-grid', 'a sprite and a button with scaling grids, stretched', [1], [],
    { ...DEFAULT, reference: 'scaling-grid-drawn' }],
];

// 1 for the pixels that lie more than `radius` px (in both directions) from
// a colour change in either picture: the changes are marked, then spread
// along the rows and along the columns.
function awayFromEdges(a, b, radius) {
  const { width, height } = a;
  const near = new Uint8Array(width * height);
  const differs = (img, i, j) => img.rgba.readUInt32BE(4 * i) >>> 8 !== img.rgba.readUInt32BE(4 * j) >>> 8;
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const i = y * width + x;
      const edge = (j) => differs(a, i, j) || differs(b, i, j);
      if ((x + 1 < width && edge(i + 1)) || (y + 1 < height && edge(i + width))) near[i] = 1;
    }
  }
  const spread = (from, step, count, lines, lineStep) => {
    const out = new Uint8Array(from.length);
    for (let l = 0; l < lines; l++) {
      for (let k = 0; k < count; k++) {
        if (!from[l * lineStep + k * step]) continue;
        for (let d = Math.max(0, k - radius); d <= Math.min(count - 1, k + radius + 1); d++) out[l * lineStep + d * step] = 1;
      }
    }
    return out;
  };
  const rows = spread(near, 1, width, height, width);
  const both = spread(rows, width, height, width, 1);
  const mask = new Uint8Array(width * height);
  for (let y = radius; y < height - radius; y++) {
    for (let x = radius; x < width - radius; x++) mask[y * width + x] = both[y * width + x] ? 0 : 1;
  }
  return mask;
}

// An action record list: SetTarget(t) Stop for every target, SetTarget("").
function stopTargets(targets) {
  const setTarget = (name) => {
    const s = Buffer.from(`${name}\0`, 'latin1');
    const head = Buffer.from([0x8b, 0, 0]);
    head.writeUInt16LE(s.length, 1);
    return Buffer.concat([head, s]);
  };
  const parts = targets.flatMap((t) => [setTarget(t), Buffer.from([0x07])]);
  return Buffer.concat([...parts, setTarget(''), Buffer.from([0x00])]);
}

// The movie with a DOACTION stopping `targets` before its n-th SHOWFRAME.
function stoppingSprites(movie, n, targets) {
  if (!targets.length) return movie;
  let frame = 0;
  for (const t of swf.tags(movie)) {
    if (t.code !== swf.TAG_SHOWFRAME || ++frame !== n) continue;
    const action = stopTargets(targets);
    const header = Buffer.alloc(6);
    header.writeUInt16LE((swf.TAG_DOACTION << 6) | 63, 0);
    header.writeUInt32LE(action.length, 2);
    const out = Buffer.concat([movie.subarray(0, t.offset), header, action, movie.subarray(t.offset)]);
    out.writeUInt32LE(out.length, 4);
    return out;
  }
  throw new Error(`no frame ${n}`);
}

// The movies and the player, made once for every case.
const session = { dir: null, player: null };
let work;
before(async () => {
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'mottlekit-display-'));
  session.dir = opt.out || work;
  fs.mkdirSync(session.dir, { recursive: true });
  run(opt.movies, [session.dir]);
  session.player = await openPlayer({ width: 400, height: 300 });
});
after(async () => {
  if (session.player) await session.player.close();
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

for (const [name, what, frames, targets, limits = DEFAULT] of CASES) {
  test(`${name}.swf (${what}): Ruffle and stillreel agree at frames ${frames.join(', ')}`,
    { timeout: 10 * 60000 }, async (t) => {
      const movie = path.join(session.dir, `${name}.swf`);
      const shown = limits.reference || name;
      const data = fs.readFileSync(path.join(session.dir, `${shown}.swf`));
      for (const n of frames) {
        const drawn = path.join(session.dir, `${name}-${n}-stillreel.png`);
        run(opt.stillreel, [movie, '-f', String(n), '-o', drawn]);
        const want = img.readImage(drawn)[0];
        const got = await session.player.showFrame(`${shown}.swf`, data, n, undefined,
          (b) => stoppingSprites(b, n, targets));
        fs.writeFileSync(path.join(session.dir, `${name}-${n}-ruffle.png`), img.encodePng(got));
        assert.deepEqual([got.width, got.height], [want.width, want.height], 'both pictures have the stage size');
        const r = compareMasked(got, want, awayFromEdges(got, want, RADIUS), limits.tolerance);
        const all = want.width * want.height;
        t.diagnostic(`${name} frame ${n}: ${r.compared} of ${all} pixels compared, ${r.beyond} beyond ` +
          `${limits.tolerance}, largest difference ${r.largest}`);
        assert.ok(r.compared >= MIN_COMPARED * all, `frame ${n}: only ${r.compared} of ${all} pixels lie away from edges`);
        assert.ok(r.beyond <= limits.fraction * r.compared,
          `frame ${n}: ${r.beyond} of ${r.compared} pixels away from edges differ by more than ${limits.tolerance} ` +
          `(by up to ${r.largest}): ${r.first.join('; ')} (pictures in ${session.dir})`);
      }
    });
}
