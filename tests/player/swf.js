'use strict';
// The little of the SWF format the player tests and tools/view.sh need: the
// header (stage, rate, frame count) and the tag list, read from a plain (FWS)
// or zlib-compressed (CWS) movie, and a copy of a movie that stops at a given
// frame and tells the page so through an FSCommand.

const zlib = require('node:zlib');

const TAG_END = 0;
const TAG_SHOWFRAME = 1;
const TAG_DOACTION = 12;

// The movie as a plain (FWS) one: compressed movies are inflated.
function plain(movie) {
  if (movie.length < 8) throw new Error('not a movie: too short');
  const signature = movie.toString('latin1', 0, 3);
  if (signature === 'FWS') return movie;
  if (signature === 'CWS') {
    return Buffer.concat([Buffer.from('FWS', 'latin1'), movie.subarray(3, 8), zlib.inflateSync(movie.subarray(8))]);
  }
  throw new Error(`not a movie this tool reads (signature ${JSON.stringify(signature)})`);
}

// Reads nbits bits at bit position pos of buf as an unsigned number.
function bits(buf, pos, nbits) {
  let v = 0;
  for (let i = 0; i < nbits; i++) {
    const p = pos + i;
    v = v * 2 + ((buf[p >> 3] >> (7 - (p & 7))) & 1);
  }
  return v;
}

function signed(v, nbits) {
  return v >= 2 ** (nbits - 1) ? v - 2 ** nbits : v;
}

// Header fields of a plain movie, and where its first tag starts.
function header(movie) {
  const b = plain(movie);
  const nbits = bits(b, 64, 5);
  const rect = [0, 1, 2, 3].map((i) => signed(bits(b, 69 + i * nbits, nbits), nbits));
  const rectBytes = Math.ceil((5 + 4 * nbits) / 8);
  const at = 8 + rectBytes;
  return {
    version: b[3],
    fileLength: b.readUInt32LE(4),
    // Twips to pixels; the converters' stages start at (0, 0).
    width: (rect[1] - rect[0]) / 20,
    height: (rect[3] - rect[2]) / 20,
    frameRate: b.readUInt16LE(at) / 256,
    frameCount: b.readUInt16LE(at + 2),
    firstTag: at + 4,
  };
}

// The tags of a plain movie: code, offset of the tag header, end offset.
function tags(movie) {
  const b = plain(movie);
  const out = [];
  let off = header(b).firstTag;
  while (off + 2 <= b.length) {
    const h = b.readUInt16LE(off);
    const code = h >> 6;
    let length = h & 63;
    let headerLength = 2;
    if (length === 63) {
      length = b.readUInt32LE(off + 2);
      headerLength = 6;
    }
    const end = off + headerLength + length;
    if (end > b.length) throw new Error(`tag ${code} at ${off} runs past the end of the movie`);
    out.push({ code, offset: off, bodyOffset: off + headerLength, end });
    off = end;
    if (code === TAG_END) break;
  }
  return out;
}

// A DOACTION tag body: stop; getURL("FSCommand:<command>", ""); end. Ruffle
// hands an FSCommand to the page's handlers (allowScriptAccess on).
function stopAction(command) {
  const url = Buffer.from(`FSCommand:${command}\0`, 'latin1');
  const target = Buffer.from('\0', 'latin1');
  const length = Buffer.alloc(2);
  length.writeUInt16LE(url.length + target.length);
  return Buffer.concat([Buffer.from([0x07, 0x83]), length, url, target, Buffer.from([0x00])]);
}

// A plain copy of the movie that, on reaching frame n (1-based), stops and
// sends FSCommand `command`. Only a DOACTION tag is added, just before the
// frame's SHOWFRAME; every other byte is the movie's own.
function stopAtFrame(movie, n, command) {
  const b = plain(movie);
  let frame = 0;
  for (const t of tags(b)) {
    if (t.code !== TAG_SHOWFRAME || ++frame !== n) continue;
    const action = stopAction(command);
    const tagHeader = Buffer.alloc(6);
    tagHeader.writeUInt16LE((TAG_DOACTION << 6) | 63, 0);
    tagHeader.writeUInt32LE(action.length, 2);
    const out = Buffer.concat([b.subarray(0, t.offset), tagHeader, action, b.subarray(t.offset)]);
    out.writeUInt32LE(out.length, 4);
    return out;
  }
  throw new Error(`the movie has ${frame} frames, no frame ${n}`);
}

// A plain copy of the movie with DOACTION "FSCommand frame n" before the n-th SHOWFRAME.
function announcingFrames(movie) {
  const b = plain(movie);
  const parts = [];
  let from = 0;
  let frame = 0;
  for (const t of tags(b)) {
    if (t.code !== TAG_SHOWFRAME) continue;
    frame++;
    const url = Buffer.from(`FSCommand:frame ${frame}\0\0`, 'latin1');
    const action = Buffer.concat([Buffer.from([0x83, url.length & 255, url.length >> 8]), url, Buffer.from([0])]);
    const tagHeader = Buffer.alloc(6);
    tagHeader.writeUInt16LE((TAG_DOACTION << 6) | 63, 0);
    tagHeader.writeUInt32LE(action.length, 2);
    parts.push(b.subarray(from, t.offset), tagHeader, action);
    from = t.offset;
  }
  parts.push(b.subarray(from));
  const out = Buffer.concat(parts);
  out.writeUInt32LE(out.length, 4);
  return out;
}

module.exports = { plain, header, tags, bits, signed, stopAtFrame, announcingFrames, TAG_SHOWFRAME, TAG_DOACTION };
