'use strict';
// The comparison of a player's picture with stillreel's away from edges,
// shared by render_test.js and display_test.js (render_test.js says why),
// and their command line: --movies GENERATOR --stillreel BIN [--out DIR].

const { before, after } = require('node:test');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { parseArgs } = require('node:util');

const { openPlayer, run } = require('./ruffle.js');

function movieOptions() {
  const { values } = parseArgs({
    options: {
      movies: { type: 'string' },
      stillreel: { type: 'string' },
      out: { type: 'string' },
    },
  });
  for (const p of ['movies', 'stillreel']) {
    if (!values[p]) throw new Error(`--${p} PROGRAM is needed`);
  }
  return values;
}

// Before the tests: the generator writes the movies into --out (or a
// folder of its own, removed after), and the player opens. The session's
// dir and player are set from then on.
function movieSession(opt, prefix) {
  const session = { dir: null, player: null };
  let work;
  before(async () => {
    work = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
    session.dir = opt.out || work;
    fs.mkdirSync(session.dir, { recursive: true });
    run(opt.movies, [session.dir]);
    session.player = await openPlayer({ width: 400, height: 300 });
  });
  after(async () => {
    if (session.player) await session.player.close();
    if (work) fs.rmSync(work, { recursive: true, force: true });
  });
  return session;
}

// Where the picture is one colour (red, green, blue) over the square of
// radius around a pixel: a byte per pixel, 1 to compare.
function uniformMask(image, radius) {
  const { width, height, rgba } = image;
  const mask = new Uint8Array(width * height);
  const same = (i, j) => rgba[i] === rgba[j] && rgba[i + 1] === rgba[j + 1] && rgba[i + 2] === rgba[j + 2];
  for (let y = radius; y < height - radius; y++) {
    for (let x = radius; x < width - radius; x++) {
      const c = 4 * (y * width + x);
      let uniform = true;
      for (let dy = -radius; dy <= radius && uniform; dy++) {
        for (let dx = -radius; dx <= radius && uniform; dx++) {
          uniform = same(c, 4 * ((y + dy) * width + x + dx));
        }
      }
      mask[y * width + x] = uniform ? 1 : 0;
    }
  }
  return mask;
}

// Compares got with want where the mask says: the pixels compared, those
// beyond tolerance in a channel (with the first few), the largest channel
// difference.
function compareMasked(got, want, mask, tolerance) {
  let compared = 0;
  let beyond = 0;
  let largest = 0;
  const first = [];
  for (let i = 0; i < mask.length; i++) {
    if (!mask[i]) continue;
    compared++;
    let d = 0;
    for (let k = 0; k < 3; k++) d = Math.max(d, Math.abs(got.rgba[4 * i + k] - want.rgba[4 * i + k]));
    largest = Math.max(largest, d);
    if (d <= tolerance) continue;
    beyond++;
    if (first.length < 5) {
      const rgb = (p) => `(${p.rgba[4 * i]},${p.rgba[4 * i + 1]},${p.rgba[4 * i + 2]})`;
      first.push(`(${i % want.width},${Math.floor(i / want.width)}) Ruffle ${rgb(got)}, stillreel ${rgb(want)}`);
    }
  }
  return { compared, beyond, largest, first };
}

module.exports = { movieOptions, movieSession, uniformMask, compareMasked };
