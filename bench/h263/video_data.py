#!/usr/bin/env python3
"""The coded pictures of a movie: `video_data.py FILE` prints their bytes,
every VIDEOFRAME's data less its stream id and frame number (SWF), or every
video tag's data less its codec byte (FLV), so that both encoders' output is
counted alike. `video_data.py FILE.swf OUT.swf` also writes the movie
uncompressed, which ffmpeg decodes to its last frame (it loses the tail of
deflated ones)."""
import struct
import sys
import zlib


def swf_bytes(data):
    if data[:3] == b"CWS":
        data = b"FWS" + data[3:8] + zlib.decompress(data[8:])
    nbits = data[8] >> 3
    pos = 8 + (5 + 4 * nbits + 7) // 8 + 4  # stage rectangle, rate, frame count
    total = 0
    while pos + 2 <= len(data):
        code = struct.unpack_from("<H", data, pos)[0]
        pos += 2
        tag, size = code >> 6, code & 63
        if size == 63:
            size = struct.unpack_from("<I", data, pos)[0]
            pos += 4
        if tag == 61:
            total += size - 4
        pos += size
        if tag == 0:
            break
    return total, data


def flv_bytes(data):
    total, pos = 0, 13
    while pos + 11 <= len(data):
        size = int.from_bytes(data[pos + 1:pos + 4], "big")
        if data[pos] == 9 and size > 0:
            total += size - 1
        pos += 11 + size + 4
    return total


def main():
    data = open(sys.argv[1], "rb").read()
    if data[:3] == b"FLV":
        print(flv_bytes(data))
        return
    total, plain = swf_bytes(data)
    if len(sys.argv) > 2:
        open(sys.argv[2], "wb").write(plain)
    print(total)


main()
