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
// Usage: node render_test.js --movies BIN --stillreel BIN [--cases JSON] [--out DIR]
// (compare.js runs it); --cases is a file of the cases the generator writes,
// [name, what, tolerance] each (tolerance optional, TOLERANCE when left out),
// in place of the vector movies' list below.

const fs = require('node:fs');
const { parseArgs } = require('node:util');

const { compareWithRuffle } = require('./compare.js');
const masked = require('./masked.js');

const { values: opt } = parseArgs({ options: { cases: { type: 'string' } }, strict: false });

const TOLERANCE = 2;
const FRACTION = 0.001;
const MIN_COMPARED = 0.25;
const RADIUS = 2;

// What each movie holds (vector_movies.cpp draws them).
const VECTOR_CASES = [
  ['solid', 'solid rectangles and ellipses, one half transparent'],
  ['bitmap-tiled', 'a tiled bitmap fill'],
  ['bitmap-clipped', 'a clipped bitmap fill whose edge texels go on'],
  ['scaled', 'scaled placements of a bitmap fill and a solid fill'],
  ['rotated', 'rotated placements of a bitmap fill and a solid fill'],
  ['clip-layer', 'a clip layer masking two depths and not a third'],
  ['strokes', 'strokes of 1, 3, 6 and 12 px, straight and curved'],
];
const CASES = opt.cases ? JSON.parse(fs.readFileSync(opt.cases, 'utf8')) : VECTOR_CASES;

compareWithRuffle({
  prefix: 'render',
  cases: CASES.map(([name, what, tolerance = TOLERANCE]) => ({ name, what, tolerance, fraction: FRACTION })),
  mask: (image) => masked.uniformMask(image, RADIUS),
  minCompared: MIN_COMPARED,
  region: 'away from edges',
});
