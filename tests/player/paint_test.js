'use strict';
// Renders the paint test movies (paint_movies.cpp) with stillreel and shows
// them in Ruffle (ruffle.js), and compares the two pictures wherever
// stillreel's picture changes smoothly.
//
// Smoothly: a pixel is compared where no two neighbouring pixels within
// RADIUS of it differ by more than STEP in a channel of stillreel's picture,
// and it lies at least RADIUS from the stage's border. That leaves out the
// wrap of a repeating gradient and the stage's edges, where a pixel's colour
// depends on exactly where each renderer samples.
//
// Tolerance per case: a compared pixel agrees when red, green and blue each
// differ by at most `tolerance`; at most `fraction` of the compared pixels
// may disagree; at least MIN_COMPARED of the stage must be compared.
// Ruffle draws gradients through its GPU shader and smooths bitmaps in the
// GPU's bilinear filter; both agree with stillreel within 3 levels, except
// linear RGB interpolation: Ruffle's conversion to linear light and back
// comes out up to 6 levels below stillreel (and below the exact sRGB curves
// that tests/render/paint_reference.py holds stillreel to within 2) in the
// darker channels near the ends, hence its tolerance of 6.
//
// Antialiasing: stillreel -a against Ruffle at high quality (its GPU's
// multisampling), every pixel but the stage's border compared, edges
// included. Ruffle takes 4 samples a pixel where stillreel covers 4 lines a
// row exactly, so a pixel an edge cuts may differ by a quarter of the
// contrast across it (a few dozen levels); the tolerance allows 40, on all
// but 1 % of the pixels (0.1 % passed 40 when this was written, by up to 59).
//
// Usage: node paint_test.js --movies BIN --stillreel BIN [--out DIR]
// (compare.js runs it).

const { compareWithRuffle, smoothMask: smoothMaskOf } = require('./compare.js');

const RADIUS = 2;
const STEP = 16;
const MIN_COMPARED = 0.5;

// name, what it holds, tolerance, fraction, Ruffle's quality
const CASES = [
  ['gradient-linear', 'a linear gradient of three stops, turned', 3, 0.01, 'low'],
  ['gradient-radial', 'a radial gradient of four stops', 3, 0.01, 'low'],
  ['gradient-reflect', 'a linear gradient reflected', 3, 0.01, 'low'],
  ['gradient-repeat', 'a radial gradient repeated', 3, 0.01, 'low'],
  ['gradient-linear-rgb', 'a gradient interpolated in linear RGB', 6, 0.01, 'low'],
  ['gradient-focal', 'a focal gradient, focal point at 0.625', 3, 0.01, 'low'],
  ['gradient-stops', 'a gradient of eight stops', 3, 0.01, 'low'],
  ['gradient-transformed', 'a translucent gradient through a colour transform', 3, 0.01, 'low'],
  ['bitmap-smoothed', 'a smoothed bitmap fill scaled up, through a colour transform', 3, 0.01, 'high'],
];

// All but the stage's border.
function innerMask(image) {
  const { width, height } = image;
  const mask = new Uint8Array(width * height);
  for (let y = RADIUS; y < height - RADIUS; y++) mask.fill(1, y * width + RADIUS, (y + 1) * width - RADIUS);
  return mask;
}

const smoothMask = (image) => smoothMaskOf(image, RADIUS, STEP);

compareWithRuffle({
  prefix: 'paint',
  cases: [
    ...CASES.map(([name, what, tolerance, fraction, quality]) => ({ name, what, tolerance, fraction, quality })),
    { name: 'antialiased', what: 'turned shapes, curves and thin strokes drawn with -a, edges compared', tolerance: 40,
      fraction: 0.01, quality: 'high', args: ['-a'], mask: innerMask },
  ],
  mask: smoothMask,
  minCompared: MIN_COMPARED,
  region: 'where the picture changes smoothly',
});
