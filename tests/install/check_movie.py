"""Reads the rectangle movie back with an independent SWF parser and checks
what the C program put in: compressed header, stage, rate, frame count, the
tag sequence and the shape's bounds."""
import sys
import zlib

from yaswfp import swfparser

path = sys.argv[1]
raw = open(path, "rb").read()
assert raw[:3] == b"CWS", raw[:3]
body = zlib.decompress(raw[8:])
length = int.from_bytes(raw[4:8], "little")
assert length == 8 + len(body), (length, len(body))

movie = swfparser.parsefile(path)
header = movie.header
assert header.Version == 6, header.Version
assert header.FrameRate == 12 * 256, header.FrameRate
assert header.FrameCount == 1, header.FrameCount
size = header.FrameSize
assert tuple(size) == (0, 8000, 0, 6000), size  # xmin, xmax, ymin, ymax

names = [t.name for t in movie.tags]
# The generator stamp is a tag this parser has no name for.
assert names[1:] == ["SetBackgroundColor", "DefineShape", "PlaceObject2", "ShowFrame"], names
shape = movie.tags[2]
b = shape.ShapeBounds
assert tuple(b) == (2000, 6000, 1000, 5000), b
fills = shape.Shapes.FillStyles.FillStyles
assert len(fills) == 1 and fills[0].FillStyleType == 0, fills
assert list(fills[0].Color) == [255, 0, 0], fills[0].Color
place = movie.tags[3]
assert (place.CharacterId, place.Depth) == (1, 1), place
print("ok:", path)
