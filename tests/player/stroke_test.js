'use strict';
// Renders the stroke test movies (stroke_movies.cpp) with stillreel and shows
// them in Ruffle (ruffle.js), and compares the two pictures away from
// stillreel's edges.
//
// Away from edges: a pixel is compared where no two neighbouring pixels
// within RADIUS of it differ by more than STEP in a channel of stillreel's
// picture, and it lies at least RADIUS from the stage's border. The strokes
// are wide, so that a cap or join of another shape leaves pixels several
// pixels from stillreel's edges in the other colour: a square cap's corners
// lie 0.41 half widths (4 px at 20 px wide) outside a round cap's circle.
// Hairlines are edges themselves: their case checks only that Ruffle draws
// nothing more than a pixel away from stillreel's lines.
//
// Tolerance per case: a compared pixel agrees when red, green and blue each
// differ by at most `tolerance`; at most `fraction` of the compared pixels
// may disagree. Both draw without antialiasing here (Ruffle at low quality):
// solid strokes agree exactly, gradients within 2 levels.
//
// Where Ruffle departs from the file format's rules:
// - A miter past its limit: the format cuts it off at the limit (limit x
//   stroke width from the corner point, square to the corner's bisector);
//   Ruffle draws a bevel there. The miter-past case leaves out the pixels
//   near the corner, so only the rest of the stroke is held to Ruffle. Within
//   the limit Ruffle reads the limit in stroke widths as the format does
//   (miter-between: a tip 1.31 widths out, limit 2, drawn whole by both).
// - Scaled strokes: stillreel scales a width by the square root of the
//   placement's determinant (or along one axis, or not at all, by the
//   no-scale flags); Ruffle strokes in the shape's own space and then
//   scales, so a placement of 3 x 1.5 makes its vertical lines twice as wide
//   as its horizontal ones, and it ignores the no-scale flags. Those cases
//   are compared with a movie Ruffle draws the format's way (`shown`): the
//   path scaled beforehand, placed unscaled, with the width the rules give.
//
// Usage: node stroke_test.js --movies BIN --stillreel BIN [--out DIR]
// (compare.js runs it).

const { compareWithRuffle, smoothMask } = require('./compare.js');

const RADIUS = 2;
const STEP = 16;
const MIN_COMPARED = 0.5;

const away = (image) => smoothMask(image, RADIUS, STEP);

// All but within 20 px of the joins' corner point (130, 20).
function awayFromCorner(image) {
  const mask = away(image);
  for (let y = 0; y < image.height; y++) {
    for (let x = 0; x < image.width; x++) if (Math.hypot(x - 130, y - 20) < 20) mask[y * image.width + x] = 0;
  }
  return mask;
}

// name, what it holds, tolerance, fraction, options
const CASES = [
  ['cap-round', 'round caps on 20 px lines', 2, 0.002],
  ['cap-square', 'square caps on 20 px lines', 2, 0.002],
  ['cap-none', 'lines without caps', 2, 0.002],
  ['join-round', 'a round join of a sharp corner', 2, 0.002],
  ['join-bevel', 'a bevel join of a sharp corner', 2, 0.002],
  ['miter-within', 'a miter join within its limit', 2, 0.002],
  ['miter-between', 'a miter join within its limit in widths, past it in half widths', 2, 0.002],
  ['miter-past', 'a miter join past its limit, the corner left out', 2, 0.002, { mask: awayFromCorner }],
  ['noscale-both', 'a stroke of fixed width under a placement of 3 x 1.5', 2, 0.002, { shown: 'noscale-both-shown' }],
  ['noscale-vertical', 'a stroke of fixed vertical width under a placement of 3 x 1.5', 2, 0.002,
    { shown: 'noscale-vertical-shown' }],
  ['scaled', 'a stroke scaled by a placement of 3 x 1.5', 2, 0.002, { shown: 'scaled-shown' }],
  ['stroke-gradient', 'a stroke painted with a linear gradient', 3, 0.002],
  ['stroke-bitmap', 'a stroke painted with a tiled bitmap', 2, 0.002],
  ['hairline', 'strokes of width 0 and 1 twip under a placement of 2', 2, 0.002],
];

compareWithRuffle({
  prefix: 'stroke',
  cases: CASES.map(([name, what, tolerance, fraction, options]) => ({ name, what, tolerance, fraction, ...options })),
  mask: away,
  minCompared: MIN_COMPARED,
  region: 'away from edges',
});
