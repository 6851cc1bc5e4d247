'use strict';
// Pixels for the player tests: the source images as ImageMagick decodes them
// (an independent decoder), the screenshots as PNG (Chromium's), the frame a
// converter's movie should show, and the comparisons.
//
// An image here is { width, height, rgba } with rgba a Buffer of
// width * height * 4 bytes, rows top to bottom.

const zlib = require('node:zlib');
const { execFileSync } = require('node:child_process');

function blank(width, height) {
  const rgba = Buffer.alloc(width * height * 4);
  for (let i = 3; i < rgba.length; i += 4) rgba[i] = 255;
  return { width, height, rgba };
}

// The frames of an image file as ImageMagick reads them, 8 bits per channel.
// coalesce composes an animation's frames as a browser shows them.
function readImage(file, { coalesce = false } = {}) {
  const size = execFileSync('identify', ['-format', '%w %h\n', file], { encoding: 'latin1' });
  const [width, height] = size.split('\n')[0].split(' ').map(Number);
  const args = [file, ...(coalesce ? ['-coalesce'] : []), '-depth', '8', 'rgba:-'];
  const data = execFileSync('convert', args, { maxBuffer: 1 << 30 });
  const frameBytes = width * height * 4;
  if (!width || !height || data.length === 0 || data.length % frameBytes !== 0) {
    throw new Error(`ImageMagick gave ${data.length} bytes for ${file} (${width}x${height})`);
  }
  const frames = [];
  for (let off = 0; off < data.length; off += frameBytes) {
    frames.push({ width, height, rgba: Buffer.from(data.subarray(off, off + frameBytes)) });
  }
  return frames;
}

// value * alpha / 255 truncated: pixelreel's and indexreel's premultiplication
// (README: "colours with alpha are premultiplied").
function premultiply(value, alpha) {
  return Math.floor((value * alpha) / 255);
}

// The stage a frame shows: black, with the image drawn at (x, y) in whole
// pixels, its colours premultiplied by alpha over the black stage.
function composeOnBlack(image, stageWidth, stageHeight, x, y) {
  const out = blank(stageWidth, stageHeight);
  for (let row = 0; row < image.height; row++) {
    for (let col = 0; col < image.width; col++) {
      const sx = x + col;
      const sy = y + row;
      if (sx < 0 || sy < 0 || sx >= stageWidth || sy >= stageHeight) continue;
      const i = (row * image.width + col) * 4;
      const o = (sy * stageWidth + sx) * 4;
      const a = image.rgba[i + 3];
      for (let k = 0; k < 3; k++) out.rgba[o + k] = premultiply(image.rgba[i + k], a);
    }
  }
  return out;
}

// Pixels whose red, green or blue differ, with the first few of them.
function exactDifferences(got, want) {
  if (got.width !== want.width || got.height !== want.height) {
    return { count: -1, first: [], message: `size ${got.width}x${got.height}, expected ${want.width}x${want.height}` };
  }
  let count = 0;
  let largest = 0;
  const first = [];
  for (let i = 0; i < want.width * want.height; i++) {
    let differs = false;
    for (let k = 0; k < 3; k++) {
      const d = Math.abs(got.rgba[4 * i + k] - want.rgba[4 * i + k]);
      if (d) differs = true;
      if (d > largest) largest = d;
    }
    if (!differs) continue;
    if (first.length < 5) {
      const x = i % want.width;
      const y = Math.floor(i / want.width);
      const rgb = (img) => `(${img.rgba[4 * i]},${img.rgba[4 * i + 1]},${img.rgba[4 * i + 2]})`;
      first.push(`(${x},${y}) shows ${rgb(got)}, expected ${rgb(want)}`);
    }
    count++;
  }
  return { count, largest, first };
}

// Peak signal-to-noise ratio in dB over red, green and blue of a rectangle
// (the whole image by default): 10 log10(255^2 / mean squared error).
function psnr(got, want, { x = 0, y = 0, width = want.width, height = want.height } = {}) {
  let sum = 0;
  for (let row = y; row < y + height; row++) {
    for (let col = x; col < x + width; col++) {
      const i = (row * want.width + col) * 4;
      for (let k = 0; k < 3; k++) {
        const d = got.rgba[i + k] - want.rgba[i + k];
        sum += d * d;
      }
    }
  }
  const mse = sum / (width * height * 3);
  return mse === 0 ? Infinity : 10 * Math.log10((255 * 255) / mse);
}

// A copy of the image with the rectangle cut out (set to black), for checking
// that everything around a lossy image is exactly the black stage.
function withoutRect(image, x, y, width, height) {
  const out = { width: image.width, height: image.height, rgba: Buffer.from(image.rgba) };
  for (let row = y; row < y + height; row++) {
    for (let col = x; col < x + width; col++) {
      const i = (row * image.width + col) * 4;
      out.rgba[i] = out.rgba[i + 1] = out.rgba[i + 2] = 0;
    }
  }
  return out;
}

// Decodes the PNG files Chromium writes for screenshots: 8 bits per channel,
// RGB or RGBA, not interlaced.
function decodePng(buf) {
  if (buf.length < 8 || buf.readUInt32BE(0) !== 0x89504e47) throw new Error('not a PNG file');
  let off = 8;
  let width = 0;
  let height = 0;
  let channels = 0;
  const idat = [];
  while (off + 8 <= buf.length) {
    const length = buf.readUInt32BE(off);
    const kind = buf.toString('latin1', off + 4, off + 8);
    const data = buf.subarray(off + 8, off + 8 + length);
    if (kind === 'IHDR') {
      width = data.readUInt32BE(0);
      height = data.readUInt32BE(4);
      const depth = data[8];
      const type = data[9];
      if (depth !== 8 || (type !== 2 && type !== 6) || data[12] !== 0) {
        throw new Error(`PNG of depth ${depth}, colour type ${type}, interlace ${data[12]}: not handled`);
      }
      channels = type === 6 ? 4 : 3;
    } else if (kind === 'IDAT') {
      idat.push(data);
    } else if (kind === 'IEND') {
      break;
    }
    off += 12 + length;
  }
  const stride = width * channels;
  const raw = zlib.inflateSync(Buffer.concat(idat));
  if (raw.length < (stride + 1) * height) throw new Error('PNG image data too short');
  const px = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = y * (stride + 1) + 1;
    for (let x = 0; x < stride; x++) {
      const a = x >= channels ? px[y * stride + x - channels] : 0;
      const b = y > 0 ? px[(y - 1) * stride + x] : 0;
      const c = x >= channels && y > 0 ? px[(y - 1) * stride + x - channels] : 0;
      let p;
      switch (filter) {
        case 0: p = 0; break;
        case 1: p = a; break;
        case 2: p = b; break;
        case 3: p = (a + b) >> 1; break;
        case 4: {
          const q = a + b - c;
          const pa = Math.abs(q - a);
          const pb = Math.abs(q - b);
          const pc = Math.abs(q - c);
          p = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
          break;
        }
        default: throw new Error(`PNG filter ${filter}`);
      }
      px[y * stride + x] = (raw[line + x] + p) & 255;
    }
  }
  const out = blank(width, height);
  for (let i = 0; i < width * height; i++) {
    for (let k = 0; k < channels; k++) out.rgba[4 * i + k] = px[channels * i + k];
  }
  return out;
}

const CRC_TABLE = (() => {
  const t = new Int32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    t[n] = c;
  }
  return t;
})();

function crc32(buf) {
  let c = -1;
  for (const byte of buf) c = CRC_TABLE[(c ^ byte) & 255] ^ (c >>> 8);
  return (c ^ -1) >>> 0;
}

// An RGB PNG of the image (alpha dropped), for the files a failing test leaves.
function encodePng(image) {
  const chunk = (kind, data) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(data.length, 0);
    head.write(kind, 4, 'latin1');
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])));
    return Buffer.concat([head, data, crc]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(image.width, 0);
  ihdr.writeUInt32BE(image.height, 4);
  ihdr[8] = 8;
  ihdr[9] = 2;
  const raw = Buffer.alloc((image.width * 3 + 1) * image.height);
  for (let y = 0; y < image.height; y++) {
    for (let x = 0; x < image.width; x++) {
      const i = (y * image.width + x) * 4;
      const o = y * (image.width * 3 + 1) + 1 + x * 3;
      raw[o] = image.rgba[i];
      raw[o + 1] = image.rgba[i + 1];
      raw[o + 2] = image.rgba[i + 2];
    }
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr),
    chunk('IDAT', zlib.deflateSync(raw)),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

module.exports = {
  blank, readImage, premultiply, composeOnBlack, exactDifferences, psnr, withoutRect, decodePng, encodePng,
};
