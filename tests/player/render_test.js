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
// (compare.js runs it).

const { compareWithRuffle } = require('./compare.js');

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

// Where the picture is one colour (red, green, blue) over the square of
// RADIUS around a pixel: a byte per pixel, 1 to compare.
function uniformMask(image) {
  const { width, height, rgba } = image;
  const mask = new Uint8Array(width * height);
  const same = (i, j) => rgba[i] === rgba[j] && rgba[i + 1] === rgba[j + 1] && rgba[i + 2] === rgba[j + 2];
  for (let y = RADIUS; y < height - RADIUS; y++) {
    for (let x = RADIUS; x < width - RADIUS; x++) {
      const c = 4 * (y * width + x);
      let uniform = true;
      for (let dy = -RADIUS; dy <= RADIUS && uniform; dy++) {
        for (let dx = -RADIUS; dx <= RADIUS && uniform; dx++) {
          uniform = same(c, 4 * ((y + dy) * width + x + dx));
        }
      }
      mask[y * width + x] = uniform ? 1 : 0;
    }
  }
  return mask;
}

compareWithRuffle({
  prefix: 'render',
  cases: CASES.map(([name, what]) => ({ name, what, tolerance: TOLERANCE, fraction: FRACTION })),
  mask: uniformMask,
  minCompared: MIN_COMPARED,
  region: 'away from edges',
});
