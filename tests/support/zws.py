"""LZMA movies made and read independently of the library, with Python's lzma.

zws.py pack PLAIN.swf OUT.swf   an FWS or CWS movie as ZWS: its body through
                                FORMAT_ALONE, the 13-byte header rearranged
                                (5 properties kept, the 8-byte size dropped)
zws.py pack PLAIN.swf OUT.swf odd
                                the same with settings no preset has (fast
                                mode, binary tree of 2, nice length 32)
zws.py unpack IN.swf OUT.swf    a ZWS movie as FWS: the size field rebuilt
                                from the file length the header states
"""
import lzma
import struct
import sys
import zlib


def plain(data):
    if data[:3] == b"CWS":
        return b"FWS" + data[3:8] + zlib.decompress(data[8:])
    if data[:3] != b"FWS":
        sys.exit("not a plain or zlib movie")
    return data


def pack(data, odd=False):
    data = plain(data)
    filters = [{"id": lzma.FILTER_LZMA1, "preset": 6}]
    if odd:
        filters[0].update(mf=lzma.MF_BT2, mode=lzma.MODE_FAST, nice_len=32)
    alone = lzma.compress(data[8:], format=lzma.FORMAT_ALONE, filters=filters)
    return b"ZWS" + data[3:8] + struct.pack("<I", len(alone) - 13) + alone[:5] + alone[13:]


def unpack(data):
    if data[:3] != b"ZWS":
        sys.exit("not a ZWS movie")
    (length,) = struct.unpack("<I", data[4:8])
    (packed,) = struct.unpack("<I", data[8:12])
    if packed != len(data) - 17:
        sys.exit("LZMA data length %d, the header states %d" % (len(data) - 17, packed))
    header = data[12:17] + struct.pack("<Q", length - 8)
    body = lzma.LZMADecompressor(format=lzma.FORMAT_ALONE).decompress(header + data[17:])
    if len(body) != length - 8:
        sys.exit("decoded %d bytes, the header states %d" % (len(body), length - 8))
    return b"FWS" + data[3:8] + body


mode, source, target = sys.argv[1:4]
with open(source, "rb") as f:
    data = f.read()
with open(target, "wb") as f:
    f.write(pack(data, sys.argv[4:] == ["odd"]) if mode == "pack" else unpack(data))
