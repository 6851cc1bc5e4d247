'use strict';
// Renders the bitmap caching movies (cache_movies.cpp) with stillreel and
// shows them in Ruffle, and compares every pixel but the stage's border.
//
// Cached content (cacheAsBitmap, or a filter) is drawn on whole pixels: both
// move it so that the top left corner of its bounds (the shape tags'
// bounds, a sprite's the union of its children's) falls on a pixel corner,
// with the content keeping its place inside. Both draw without antialiasing
// here (Ruffle at low quality), so every edge lands on the same pixels and
// the pictures agree exactly; a case snapped by the object's origin instead
// (as stillreel did before) has 80 to 200 pixels otherwise, one left
// unsnapped 14 to 150 in the scaled, nested and filtered sprites' cases (an
// unscaled rectangle's edges land on the same pixels snapped or not).
//
// Where Ruffle is known to differ: it rounds a cached object's bounds to
// whole twips before it snaps them, which moves the object by up to a
// twip (0.05 px); the cases keep every edge at least 0.07 px from a pixel
// centre, so that this does not show. The file format's players also draw
// cached surfaces on whole pixels; which corner of their surface they
// align is not known here, and stillreel follows Ruffle.
//
// Usage: node cache_test.js --movies BIN --stillreel BIN [--out DIR]
// (compare.js runs it).

const { compareWithRuffle } = require('./compare.js');
const { borderMask } = require('./masked.js');

// name, what it holds (each beside its uncached twin)
const CASES = [
  ['cache-shape', 'a cached rectangle at four fractional positions'],
  ['cache-shape-scaled', 'a cached rectangle scaled 1.125 x 1.375'],
  ['cache-sprite', 'a cached sprite of two rectangles, one at a fractional offset inside'],
  ['cache-sprite-scaled', 'the cached sprite scaled 1.375 x 0.875'],
  ['cache-offset', 'a cached rectangle whose bounds lie off its origin, scaled 1.375 x 1.5'],
  ['cache-nested', 'the cached sprite inside an uncached one, both scaled and moved by fractions'],
  ['cache-filter', 'a rectangle with an identity colour matrix filter, uncached'],
  ['cache-filter-scaled', 'the sprite with the filter, scaled 1.375 x 0.875'],
];

compareWithRuffle({
  prefix: 'cache',
  cases: CASES.map(([name, what]) => ({ name, what, tolerance: 2, fraction: 0.0002 })),
  mask: (image) => borderMask(image, 1),
  minCompared: 0.9,
  region: 'everywhere but the border',
});
