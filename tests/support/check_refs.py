"""Independent check of a movie's character ids with yaswfp: every defined id
is unique and every reference (placed characters, bitmap fills, sprite
content, button records, line styles with fills) names a character defined earlier. Prints one line per tag (name,
defined id, referenced ids, depth) and one "problem:" line per fault; exits 1
when there is a fault."""
import sys

from yaswfp import swfparser

ID_FIELDS = ('CharacterID', 'CharacterId', 'ShapeId', 'SpriteID', 'FontID', 'ButtonId')


def defined_id(tag):
    if not tag.name.startswith('Define'):
        return None
    for field in ID_FIELDS:
        if hasattr(tag, field):
            return getattr(tag, field)
    raw = getattr(tag, 'raw_payload', None)  # tags yaswfp keeps unparsed
    if raw is not None and len(raw) >= 2:
        return raw[0] | raw[1] << 8
    return None


def fill_refs(fill_array):
    return [f.BitmapId for f in fill_array.FillStyles
            if hasattr(f, 'BitmapId') and f.BitmapId != 0xFFFF]


def line_refs(line_array):
    """Bitmap ids of the line styles of version 4 shapes that fill their line."""
    fills = [l.Color for l in line_array.LineStyles if getattr(l, 'HasFillFlag', 0)]
    return [f.BitmapId for f in fills if hasattr(f, 'BitmapId') and f.BitmapId != 0xFFFF]


class Bits:
    """Most significant bit first over a byte string, for the tags the parser
    leaves unparsed."""

    def __init__(self, data, pos=0):
        self.data, self.bit = data, pos * 8

    def u(self, n):
        v = 0
        for _ in range(n):
            byte = self.data[self.bit // 8]
            v = v << 1 | (byte >> (7 - self.bit % 8)) & 1
            self.bit += 1
        return v

    def align(self):
        self.bit = (self.bit + 7) // 8 * 8

    def byte(self):
        self.align()
        v = self.data[self.bit // 8]
        self.bit += 8
        return v

    def u16(self):
        return self.byte() | self.byte() << 8


def raw_shape_refs(tag):
    """Bitmap ids of the first style array of a shape the parser could not
    read (it trips over moves of zero bits); None for style kinds not
    handled here."""
    version = {'DefineShape': 1, 'DefineShape2': 2, 'DefineShape3': 3}[tag.name]
    b = Bits(tag.raw_payload, 2)
    b.u(b.u(5) * 4)  # bounds
    count = b.byte()
    if count == 0xFF and version > 1:
        count = b.u16()
    refs = []
    for _ in range(count):
        kind = b.byte()
        if kind == 0x00:
            for _ in range(4 if version == 3 else 3):
                b.byte()
        elif kind in (0x40, 0x41, 0x42, 0x43):
            ident = b.u16()
            if ident != 0xFFFF:
                refs.append(ident)
            b.align()
            if b.u(1):
                n = b.u(5)
                b.u(2 * n)
            if b.u(1):
                n = b.u(5)
                b.u(2 * n)
            b.u(2 * b.u(5))
        else:
            return None
    return refs


def references(tag):
    refs = []
    if tag.name in ('PlaceObject', 'RemoveObject'):
        refs.append(tag.CharacterId)
    if tag.name in ('PlaceObject2', 'PlaceObject3') and tag.PlaceFlagHasCharacter:
        refs.append(tag.CharacterId)
    if tag.name == 'DefineButton2':
        refs += [record.CharacterId for record in tag.Characters]
    shapes = getattr(tag, 'Shapes', None)
    if shapes is not None:
        refs += fill_refs(shapes.FillStyles) + line_refs(shapes.LineStyles)
        for record in shapes.ShapeRecords:
            if getattr(record, 'StateNewStyles', 0):
                refs += fill_refs(record.FillStyles) + line_refs(record.LineStyles)
    return refs


def main(path):
    tags = swfparser.parsefile(path).tags
    defined = set()
    problems = []

    def walk(tags, indent):
        for tag in tags:
            refs = references(tag)
            if getattr(tag, 'raw_payload', None) is not None and tag.name.startswith('DefineShape'):
                raw = raw_shape_refs(tag)
                if raw is None:
                    problems.append('unparsed ' + tag.name)
                else:
                    refs += raw
            for ref in refs:
                if ref not in defined:
                    problems.append('%s refers to %d, not defined before' % (tag.name, ref))
            ident = defined_id(tag)
            depth = getattr(tag, 'Depth', None)
            print('%s%s id=%s refs=%s depth=%s' % (indent, tag.name, ident, refs, depth))
            if tag.name == 'DefineSprite':
                walk(tag.ControlTags, indent + '  ')
            if ident is not None:
                if ident in defined:
                    problems.append('id %d defined twice' % ident)
                defined.add(ident)

    walk(tags, '')
    for p in problems:
        print('problem: ' + p)
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1]))
