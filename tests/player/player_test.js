'use strict';
// Plays the converters' movies in a real player and compares what it shows
// with the source images.
//
// The movies are the demo's (tools/demo.sh): the same sample images
// (tools/make-samples-*.sh) and the same converter commands, except that
// the bitmap movies get a stage one pixel larger than the images (-X/-Y), so
// that each image lands on whole screen pixels (see STAGE below). Each frame
// of each movie is played in Ruffle (the self-hosted web build, npm package
// @ruffle-rs/ruffle) inside Debian's Chromium, headless, driven by
// playwright-core; the page comes from a static server on 127.0.0.1.
//
// Frames are picked as ruffle.js says: the movie is stopped there.
//
// Comparisons (on red, green and blue):
// - lossless frames (pixelreel, indexreel) must equal the source image as
//   ImageMagick decodes it, premultiplied by its alpha (value * alpha / 255,
//   truncated, as the converters store it) over the black stage, pixel for
//   pixel, with every pixel around the image black;
// - JPEG bitmap frames (photoreel) and H.263 video frames (photoreel -m) must
//   come within the PSNR given for each frame of the source JPEG as ImageMagick
//   decodes it, and the stage around a JPEG bitmap must be exactly black;
// - the motion-searched video (photoreel -M, a camera pan that ImageMagick
//   makes here: an intra frame and 19 predicted ones at half-pixel vectors)
//   must also stay within a PSNR of ffmpeg's decode of the same movie in
//   every frame: a player that formed its predictions otherwise than the
//   encoder would drift away frame by frame.
//
// Usage: node player_test.js --photoreel BIN --pixelreel BIN --indexreel BIN
//          --scanreel BIN [--lzma] [--tools DIR] [--out DIR]
// --lzma (a build with liblzma) adds a movie played LZMA-compressed;
// --tools is the folder of the make-samples scripts; --out keeps the movies,
// and on a failure the screenshot and the expected frame as PNG files.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { parseArgs } = require('node:util');

const here = __dirname;

const swf = require('./swf.js');
const img = require('./image.js');
const { openPlayer, run } = require('./ruffle.js');

const { values: opt } = parseArgs({
  options: {
    photoreel: { type: 'string' },
    pixelreel: { type: 'string' },
    indexreel: { type: 'string' },
    scanreel: { type: 'string' },
    lzma: { type: 'boolean', default: false },
    tools: { type: 'string', default: path.join(here, '..', '..', 'tools') },
    out: { type: 'string' },
  },
});
for (const p of ['photoreel', 'pixelreel', 'indexreel', 'scanreel']) {
  if (!opt[p]) throw new Error(`--${p} PROGRAM is needed`);
}

// pixelreel and photoreel draw a bitmap through a fill shifted by -10 twips,
// half a pixel up and left, and centre its rectangle on the stage in twips.
// On a stage as large as the image the pixel centres then fall exactly
// between two image pixels, and which of the two a player shows is up to its
// arithmetic (Ruffle shows mostly one, sometimes the other). A stage one pixel
// wider and higher moves the rectangle by half a pixel and puts every image
// pixel on one screen pixel; the rectangle's edges then lie on pixel centres,
// and the usual rule of rasterisers takes the pixels on its left and top edge
// and leaves those on its right and bottom edge, so that the image covers
// exactly its pixels. indexreel's fill is not shifted; video frames are placed
// as they are.
const STAGE = { width: 321, height: 241 };

const cases = []; // filled by before(), once the samples exist
let work;
let outDir;
let player;

// PSNR floors of the lossy frames, each about 1 dB below what this test
// measured with Ruffle 0.6.0 and Debian 12's libjpeg-turbo 2.1.5 and
// ImageMagick 6.9.11: quality 75: 35.8 dB; quality 40: 33.0 (colour), 45.1
// (grey), 40.6 (CMYK); the video at -q 60 (quantiser 13): 26.4 to 26.6 dB,
// the encoder's loss (ffmpeg's decoder shows the first frame of the same
// stream 26.2 dB from its source, and 46 dB from what Ruffle shows); at
// -q 100 (quantiser 1, 11-bit levels) 38.1 to 38.6 dB. The
// converters' output is the same bytes on every machine, so the margin only
// has to cover other decoders of the source JPEG.
const PSNR = { q75: 35, q40: 32, q40grey: 44, q40cmyk: 39.5, video: 26, video100: 37 };
// Ruffle's picture against ffmpeg's decode of the same frame: the two
// convert colours differently, which keeps them 46.0 to 46.1 dB apart in
// every frame of the pan (Ruffle 0.6.0, ffmpeg 5.1). Predictions that round
// half pixels the other way put ffmpeg's own decode 45 dB from the
// encoder's reference within the 19 predicted frames, so a player drifting
// like that falls below this floor.
const DECODED_PSNR = 44;

// Each movie: the demo's command (plus the stage size where STAGE says why),
// what each frame should show, and how the frame is compared.
function movies(samples) {
  const jpg = (name) => path.join(samples, 'jpeg', name);
  const panDir = path.join(samples, 'pan');
  const pans = fs.readdirSync(panDir).filter((f) => f.endsWith('.jpg')).sort().map((f) => path.join(panDir, f));
  const pngDir = path.join(samples, 'png');
  const pngs = fs.readdirSync(pngDir).filter((f) => f.endsWith('.png')).sort().map((f) => path.join(pngDir, f));
  const gifDir = path.join(samples, 'gif');
  const gifs = fs.readdirSync(gifDir).filter((f) => f.endsWith('.gif')).sort().map((f) => path.join(gifDir, f));
  const stage = ['-X', String(STAGE.width), '-Y', String(STAGE.height)];
  const jpegFrame = (file, minPsnr) => ({ source: img.readImage(file)[0], file, minPsnr });
  return [
    {
      name: 'slides.swf',
      program: opt.photoreel,
      args: [...stage, '-r', '1', '-q', '75', jpg('frame1.jpg'), jpg('frame2.jpg'), '-q', '40', jpg('frame3'),
        jpg('grey'), jpg('cmyk.jpg')],
      kind: 'jpeg',
      shift: 0.5,
      frames: [
        jpegFrame(jpg('frame1.jpg'), PSNR.q75),
        jpegFrame(jpg('frame2.jpg'), PSNR.q75),
        jpegFrame(jpg('frame3.jpg'), PSNR.q40),
        jpegFrame(jpg('grey.jpg'), PSNR.q40grey),
        jpegFrame(jpg('cmyk.jpg'), PSNR.q40cmyk),
      ],
    },
    // At quality 100 the quantisers 1 to 7 are written with the format's
    // 11-bit levels.
    ...[
      ['slides-video.swf', '60', PSNR.video],
      ['slides-video-q100.swf', '100', PSNR.video100],
    ].map(([name, quality, psnr]) => ({
      name,
      program: opt.photoreel,
      args: ['-m', '-r', '4', '-q', quality, ...['frame1', 'frame2', 'frame3', 'frame4'].map(jpg)],
      kind: 'video',
      shift: 0,
      frames: ['frame1', 'frame2', 'frame3', 'frame4'].map((f) => jpegFrame(jpg(`${f}.jpg`), psnr)),
    })),
    {
      name: 'pan-video.swf',
      program: opt.photoreel,
      args: ['-M', '-r', '20', '-q', '60', ...pans],
      kind: 'video',
      shift: 0,
      decoded: true,
      frames: pans.map((f) => jpegFrame(f, PSNR.video)),
    },
    // Two movies joined by scanreel: the second's bitmaps and shapes take
    // fresh ids and depths above the first's, and its frames follow.
    {
      name: 'joined.swf',
      program: opt.photoreel,
      args: [...stage, '-r', '1', '-q', '75', jpg('frame1.jpg'), jpg('frame2.jpg')],
      joinArgs: [...stage, '-r', '1', '-q', '75', jpg('frame3.jpg'), jpg('frame4.jpg')],
      kind: 'jpeg',
      shift: 0.5,
      frames: ['frame1', 'frame2', 'frame3', 'frame4'].map((f) => jpegFrame(jpg(`${f}.jpg`), PSNR.q75)),
    },
    {
      name: 'pictures.swf',
      program: opt.pixelreel,
      args: [...stage, '-z', ...pngs],
      kind: 'lossless',
      shift: 0.5,
      frames: pngs.map((file) => ({ source: img.readImage(file)[0], file })),
    },
    // The same movie as each frame's stopped copy goes to the player:
    // LZMA-compressed by scanreel -Z (a ZWS file of version 13); only with
    // --lzma (a build with liblzma).
    ...(opt.lzma ? [{
      name: 'pictures-lzma.swf',
      program: opt.pixelreel,
      args: [...stage, ...pngs],
      kind: 'lossless',
      shift: 0.5,
      lzma: true,
      frames: pngs.map((file) => ({ source: img.readImage(file)[0], file })),
    }] : []),
    {
      name: 'animation.swf',
      program: opt.indexreel,
      args: [...gifs],
      kind: 'lossless',
      shift: 0,
      frames: gifs.flatMap((file) =>
        img.readImage(file, { coalesce: true }).map((source, i) => ({ source, file: `${file} image ${i + 1}` }))),
    },
  ];
}

// A camera pan over a fractal scene, 1.75 pixels right and 0.5 down a
// frame (so that most frames lie between pixels): 20 frames of 320x240.
function makePan(dir) {
  fs.mkdirSync(dir, { recursive: true });
  const scene = path.join(dir, 'scene.png');
  run('convert', ['-size', '400x280', '-seed', '11', 'plasma:fractal', '-blur', '0x0.7', scene]);
  for (let n = 0; n < 20; n++) {
    run('convert', [scene, '-distort', 'SRT', `0,0 1 0 ${-1.75 * n},${-0.5 * n}`, '-crop', '320x240+0+0',
      '+repage', '-quality', '92', path.join(dir, `pan${String(n).padStart(2, '0')}.jpg`)]);
  }
}

// ffmpeg's decode of a movie, one RGBA image a frame.
function decodeFrames(data, width, height, scratch) {
  const movie = path.join(scratch, 'plain.swf');
  const raw = path.join(scratch, 'decoded.rgba');
  fs.writeFileSync(movie, swf.plain(data));  // ffmpeg reads compressed movies only in part
  run('ffmpeg', ['-nostdin', '-v', 'error', '-y', '-i', movie, '-f', 'rawvideo', '-pix_fmt', 'rgba',
    '-fps_mode', 'passthrough', raw]);
  const all = fs.readFileSync(raw);
  const frames = [];
  for (let off = 0; off + width * height * 4 <= all.length; off += width * height * 4) {
    frames.push({ width, height, rgba: Buffer.from(all.subarray(off, off + width * height * 4)) });
  }
  return frames;
}

// A plain movie as scanreel -Z writes it: "ZWS", version 13 at least.
function packLzma(plainMovie) {
  const from = path.join(work, 'lzma-in.swf');
  const to = path.join(outDir || work, 'pictures-lzma-played.swf');
  fs.writeFileSync(from, plainMovie);
  run(opt.scanreel, ['-Z', from, '-o', to]);
  const packed = fs.readFileSync(to);
  assert.equal(packed.toString('latin1', 0, 3), 'ZWS');
  assert.ok(packed[3] >= 13, 'version 13 at least');
  return packed;
}

function keep(movie, n, got, want) {
  if (!outDir) return '';
  const base = path.join(outDir, `${path.basename(movie.name, '.swf')}-frame${n}`);
  fs.writeFileSync(`${base}-shown.png`, img.encodePng(got));
  fs.writeFileSync(`${base}-expected.png`, img.encodePng(want));
  return ` (pictures: ${base}-shown.png, ${base}-expected.png)`;
}

before(async () => {
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'mottlekit-player-'));
  outDir = opt.out || null;
  if (outDir) fs.mkdirSync(outDir, { recursive: true });
  const samples = path.join(work, 'samples');
  for (const kind of ['jpeg', 'png', 'gif']) {
    run('sh', [path.join(opt.tools, `make-samples-${kind}.sh`), path.join(samples, kind)]);
  }
  makePan(path.join(samples, 'pan'));
  player = await openPlayer({ width: 400, height: 300 });
  cases.push(...movies(samples));
});

after(async () => {
  if (player) await player.close();
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

for (const [name, what] of [
  ['slides.swf', 'JPEG bitmaps, photoreel'],
  ['slides-video.swf', 'H.263 video, photoreel -m'],
  ['slides-video-q100.swf', 'H.263 video at -q 100, photoreel -m'],
  ['pan-video.swf', 'motion-searched H.263 video, photoreel -M'],
  ['joined.swf', 'two photoreel movies joined by scanreel -J'],
  ['pictures.swf', 'PNG with transparency, pixelreel -z'],
  ...(opt.lzma ? [['pictures-lzma.swf', 'PNG with transparency, pixelreel, then scanreel -Z']] : []),
  ['animation.swf', 'animated GIF, indexreel'],
]) {
  test(`${name} (${what}) plays in Ruffle as its source images`, { timeout: 20 * 60000 }, async (t) => {
    const movie = cases.find((c) => c.name === name);
    const file = path.join(outDir || work, movie.name);
    if (movie.joinArgs) {
      const [first, second] = [`${file}.first.swf`, `${file}.second.swf`];
      run(movie.program, [...movie.args, '-o', first]);
      run(movie.program, [...movie.joinArgs, '-o', second]);
      run(opt.scanreel, [first, '-J', second, '-o', file]);
    } else {
      run(movie.program, [...movie.args, '-o', file]);
    }
    const data = fs.readFileSync(file);
    const h = swf.header(data);
    assert.equal(h.frameCount, movie.frames.length, `${name} has a frame per source image`);
    const decoded = movie.decoded ? decodeFrames(data, h.width, h.height, work) : null;
    if (decoded) assert.equal(decoded.length, movie.frames.length, 'ffmpeg decodes every frame');
    for (let n = 1; n <= movie.frames.length; n++) {
      const frame = movie.frames[n - 1];
      await t.test(`frame ${n}: ${path.basename(frame.file)}`, async () => {
        const got = await player.showFrame(movie.name, data, n, undefined, movie.lzma ? packLzma : undefined);
        const { source } = frame;
        const x = (h.width - source.width) / 2 - movie.shift;
        const y = (h.height - source.height) / 2 - movie.shift;
        assert.ok(Number.isInteger(x) && Number.isInteger(y), `image at (${x}, ${y}): not on whole pixels`);
        if (movie.kind === 'lossless') {
          const want = img.composeOnBlack(source, h.width, h.height, x, y);
          const d = img.exactDifferences(got, want);
          if (d.count !== 0) {
            assert.fail(`${d.count} of ${want.width * want.height} pixels differ (by up to ${d.largest}): ` +
              `${d.first.join('; ')}${keep(movie, n, got, want)}`);
          }
        } else {
          const opaque = { ...source, rgba: Buffer.from(source.rgba) };
          for (let i = 3; i < opaque.rgba.length; i += 4) opaque.rgba[i] = 255;
          const want = img.composeOnBlack(opaque, h.width, h.height, x, y);
          const rect = { x, y, width: source.width, height: source.height };
          const db = img.psnr(got, want, rect);
          t.diagnostic(`${name} frame ${n}: PSNR ${db.toFixed(2)} dB (at least ${frame.minPsnr})`);
          if (!(db >= frame.minPsnr)) {
            assert.fail(`PSNR ${db.toFixed(2)} dB, less than ${frame.minPsnr} dB${keep(movie, n, got, want)}`);
          }
          if (decoded) {
            const dd = img.psnr(got, decoded[n - 1], rect);
            t.diagnostic(`${name} frame ${n}: PSNR ${dd.toFixed(2)} dB against ffmpeg's decode (at least ${DECODED_PSNR})`);
            if (!(dd >= DECODED_PSNR)) {
              assert.fail(`PSNR ${dd.toFixed(2)} dB against ffmpeg's decode, less than ${DECODED_PSNR} dB: ` +
                `the pictures drift apart${keep(movie, n, got, decoded[n - 1])}`);
            }
          }
          const around = img.exactDifferences(img.withoutRect(got, x, y, source.width, source.height),
            img.withoutRect(want, x, y, source.width, source.height));
          if (around.count !== 0) {
            assert.fail(`${around.count} pixels around the image are not black: ` +
              `${around.first.join('; ')}${keep(movie, n, got, want)}`);
          }
        }
      });
    }
  });
}
