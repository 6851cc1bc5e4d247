'use strict';
// Pictures compared away from edges: only where the reference picture is one
// colour over the square of `radius` around a pixel (render_test.js and
// edittext_test.js say why and with which tolerances).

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

// Every pixel but the picture's border of `radius`: a byte per pixel, 1 to
// compare.
function borderMask(image, radius) {
  const { width, height } = image;
  const mask = new Uint8Array(width * height);
  for (let y = radius; y < height - radius; y++) mask.fill(1, y * width + radius, (y + 1) * width - radius);
  return mask;
}

// Compares got (Ruffle's) with want (stillreel's) where the mask says: the
// pixels compared, those beyond the tolerance (with the first few), the
// largest channel difference.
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

module.exports = { borderMask, uniformMask, compareMasked };
