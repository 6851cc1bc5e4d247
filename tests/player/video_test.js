'use strict';
// Renders the video test movies (video_movies.cpp) with stillreel and shows
// them in Ruffle, and compares the two pictures inside the video's
// rectangle (RADIUS px in from its edges, which Ruffle's antialiasing at
// high quality softens).
//
// Smoothing: a stream with the smoothing flag, scaled 8/3 times, is filtered
// bilinearly by both; without it both take the texel under each pixel's
// centre (the scale and position keep every texel edge at least 0.15 px
// from a pixel centre, where the two could round apart). Ruffle smooths
// only from quality medium on (players do not smooth at low quality
// either), so these cases play at high quality. Ruffle converts the decoded
// picture to RGB up to 5 levels apart from libswscale's BT.601 (46 dB over
// photoreel's video in player_test.js), hence a tolerance of 5. Drawn the
// other way (smoothed without the flag, or not with it), steps of up to 30
// levels between texels fail the comparison.
//
// Deblocking: a stream coded at quantiser 24 (large block steps), with the
// picture header's deblocking flag set or not and the definition's level 0
// (the packet's flag), 1 (off), 2 (on) and 4 (a VP6 level: Ruffle leaves
// H.263 unfiltered there). Ruffle runs the H.263 deblocking filter where
// stillreel does, and agrees within the same tolerance but on 1% of the
// pixels (0.6% were beyond 4 when this was written, by up to 6, next to
// block edges in the darker colours). The filter moves pixels next to block
// edges by up to 35 levels: a case drawn without the filter where Ruffle
// filters (or the other way) has half its pixels beyond the tolerance.
// Ruffle refuses to show a stream of the reserved levels 6 and 7, which
// have no case here.
//
// Usage: node video_test.js --movies BIN --stillreel BIN [--out DIR]
// (compare.js runs it).

const { compareWithRuffle } = require('./compare.js');

const RADIUS = 2;
const BACKGROUND = [200, 200, 200];

// The pixels RADIUS and more inside the bounding box of what is not the
// stage's grey.
function insideVideo(image) {
  const { width, height, rgba } = image;
  let [x0, y0, x1, y1] = [width, height, -1, -1];
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const i = 4 * (y * width + x);
      if (BACKGROUND.every((v, k) => rgba[i + k] === v)) continue;
      x0 = Math.min(x0, x), y0 = Math.min(y0, y), x1 = Math.max(x1, x), y1 = Math.max(y1, y);
    }
  }
  const mask = new Uint8Array(width * height);
  for (let y = y0 + RADIUS; y <= y1 - RADIUS; y++) mask.fill(1, y * width + x0 + RADIUS, y * width + x1 - RADIUS + 1);
  return mask;
}

const SMOOTHING = 0.001;
const DEBLOCKING = 0.01;

// name, what it holds, fraction of the pixels allowed beyond the tolerance
const CASES = [
  ['video-smoothed', 'a stream with the smoothing flag, scaled 8/3 times', SMOOTHING],
  ['video-hard', 'a stream without the smoothing flag, scaled 8/3 times', SMOOTHING],
  ['deblock-none', 'level 0, the picture without the deblocking flag', DEBLOCKING],
  ['deblock-packet', 'level 0, the picture with the deblocking flag', DEBLOCKING],
  ['deblock-off', 'level 1 (off), the picture with the deblocking flag', DEBLOCKING],
  ['deblock-level2', 'level 2, the picture without the deblocking flag', DEBLOCKING],
  ['deblock-level4', 'level 4, the picture without the deblocking flag', DEBLOCKING],
];

compareWithRuffle({
  prefix: 'video',
  cases: CASES.map(([name, what, fraction]) => ({ name, what, tolerance: 5, fraction, quality: 'high' })),
  mask: insideVideo,
  minCompared: 0.5,
  region: 'inside the video',
});
