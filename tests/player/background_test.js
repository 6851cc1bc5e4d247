'use strict';
// Renders the opaque background movies (background_movies.cpp) with
// stillreel and shows them in Ruffle, and compares every pixel but the
// stage's border.
//
// A placement's opaque background fills the box of the object's bounds on
// the stage (a turned object's box stays upright) under it. Ruffle draws
// the colour opaque whatever its alpha, leaves the object's colour
// transform off it and does not cache the object for it; stillreel draws
// it so. Both draw without antialiasing here (Ruffle at low quality), so
// the pictures agree but for a few box edges that land on pixel centres
// (at most 4 pixels a case). Drawn without the backgrounds, every case has
// hundreds of pixels otherwise.
//
// Usage: node background_test.js --movies BIN --stillreel BIN [--out DIR]
// (compare.js runs it).

const { compareWithRuffle } = require('./compare.js');
const { borderMask } = require('./masked.js');

// name, what it holds
const CASES = [
  ['background-shape', 'a triangle with a blue background at a fractional position and at a whole one'],
  ['background-scaled', 'the same scaled 1.375 x 0.75'],
  ['background-rotated', 'the same turned by 30 degrees'],
  ['background-sprite', 'a sprite of two triangles apart, its background their bounds'],
  ['background-cxform', 'the triangle under a colour transform'],
  ['background-translucent', 'a background colour of alpha 128'],
];

compareWithRuffle({
  prefix: 'background',
  cases: CASES.map(([name, what]) => ({ name, what, tolerance: 2, fraction: 0.002 })),
  mask: (image) => borderMask(image, 1),
  minCompared: 0.9,
  region: 'everywhere but the border',
});
