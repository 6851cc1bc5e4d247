'use strict';
// Filters and blend modes in Ruffle against the renderer: effects_movies
// writes each movie and the renderer's drawing of it (NAME-expected.ppm);
// Ruffle shows the movie and the pictures are compared away from sharp
// edges, where a pixel's colour depends on exactly where each renderer
// samples.
//
// Tolerances: Ruffle blurs in its GPU shader and agrees within 6 levels away
// from the object's edges (an inner shadow differs by up to 48 on a few of
// its corner pixels, hence 0.1% allowed beyond); colour matrix, convolution
// and blend modes within 1. Ruffle draws neither gradient glows nor gradient
// bevels (it shows the object alone), so those are held to the values of
// tests/render/effects_test.cpp only.
//
// Usage: node effects_test.js --movies BIN [--out DIR] (compare.js runs it).

const { compareWithRuffle, smoothMask } = require('./compare.js');

const FILTER = [6, 0.001];
const EXACT = [2, 0.001];

// name, what it holds, [tolerance, fraction beyond it]
const CASES = [
  ['blur-q1', 'a blur of 8 x 8 pixels, one pass', FILTER],
  ['blur-q3', 'a blur of 10 x 4 pixels, three passes', FILTER],
  ['blur-scaled', 'a blur on a placement scaled 1.5 times: the blur keeps its size', FILTER],
  ['shadow', 'a drop shadow at 45 degrees', FILTER],
  ['shadow-knockout', 'a drop shadow knocked out', FILTER],
  ['shadow-hidden', 'a drop shadow with the object hidden', FILTER],
  ['shadow-inner', 'an inner shadow', FILTER],
  ['glow', 'a glow of strength 2, two passes', FILTER],
  ['glow-inner', 'an inner glow', FILTER],
  ['glow-knockout', 'a glow knocked out', FILTER],
  ['bevel-inner', 'an inner bevel', FILTER],
  ['bevel-outer', 'an outer bevel', FILTER],
  ['bevel-full', 'a full bevel', FILTER],
  ['colour-matrix', 'a colour matrix swapping red and blue, with an offset', EXACT],
  ['convolution', 'a sharpening convolution, clamped, alpha kept', EXACT],
  ...['layer', 'multiply', 'screen', 'lighten', 'darken', 'difference', 'add', 'subtract', 'invert', 'alpha',
    'erase', 'overlay', 'hardlight'].map((mode) => [`blend-${mode}`, `blend mode ${mode} over two colours`, EXACT]),
];

compareWithRuffle({
  prefix: 'effects',
  cases: CASES.map(([name, what, [tolerance, fraction]]) => ({ name, what, tolerance, fraction })),
  mask: (image) => smoothMask(image, 1, 48),
  minCompared: 0.5,
  region: 'away from sharp edges',
  drawnBy: 'the renderer',
});
