"""Reads a movie and the move_object example's copy of it back with an
independent SWF parser: the same header and tags, every placement at the
depth that places a character or sets a matrix moved by (dx, dy) pixels, and
every other tag as it was."""
import sys

from yaswfp import swfparser

before, after = swfparser.parsefile(sys.argv[1]), swfparser.parsefile(sys.argv[2])
depth, dx, dy = (int(a) for a in sys.argv[3:6])

for field in ("Version", "FrameRate", "FrameCount"):
    assert getattr(before.header, field) == getattr(after.header, field), field
assert tuple(before.header.FrameSize) == tuple(after.header.FrameSize)
assert [t.name for t in before.tags] == [t.name for t in after.tags], "the tag sequence changed"


def signed(value, bits):
    # The parser reads the translation fields as unsigned; they are signed.
    return value - (1 << bits) if bits and value >= 1 << (bits - 1) else value


def translation(tag):
    if not tag.PlaceFlagHasMatrix:
        return (0, 0)
    m = tag.Matrix
    return (signed(m.TranslateX, m.NTranslateBits), signed(m.TranslateY, m.NTranslateBits))


moved = 0
for old, new in zip(before.tags, after.tags):
    if old.name == "PlaceObject2" and old.Depth == depth and (old.PlaceFlagHasCharacter or old.PlaceFlagHasMatrix):
        x, y = translation(old)
        assert translation(new) == (x + dx * 20, y + dy * 20), (old, new)
        assert (new.Depth, new.CharacterId, new.PlaceFlagMove) == (old.Depth, old.CharacterId, old.PlaceFlagMove)
        moved += 1
    else:
        assert repr(old) == repr(new), (old, new)
assert moved == before.header.FrameCount, (moved, before.header.FrameCount)
print("ok:", sys.argv[2], moved, "placements moved")
