"""Independent check of a movie's character ids with yaswfp: every defined id
is unique (definitions and imports) and every reference (placed characters,
bitmap fills of shapes and morph shapes, sprite content, button records and
sounds, text fonts, exports and class bindings, the tags attached to a
character, line styles with fills) names a character defined earlier. Prints
one line per tag (name, defined id, referenced ids, depth) and one "problem:"
line per fault; exits 1 when there is a fault."""
import sys
import zlib

from yaswfp import swfparser

ID_FIELDS = ('CharacterID', 'CharacterId', 'ShapeId', 'SpriteID', 'FontID', 'ButtonId')


# Tags whose first U16 names a character defined elsewhere: they attach to
# it (a font's info, a button's colours or sounds) or start or show it.
ATTACHED = ('DefineFontInfo', 'DefineFontInfo2', 'DefineButtonCxform', 'DefineButtonSound',
            'DefineScalingGrid', 'DefineFontAlignZones', 'DefineFontName', 'CSMTextSettings',
            'DoInitAction', 'VideoFrame', 'StartSound')


def first_u16(tag):
    raw = getattr(tag, 'raw_payload', None)
    if raw is not None:
        return raw[0] | raw[1] << 8 if len(raw) >= 2 else None
    for field in ('FontId', 'FontID', 'TextId', 'CharacterId', 'CharacterID'):
        if hasattr(tag, field):
            return getattr(tag, field)
    return None


def defined_id(tag):
    if not tag.name.startswith('Define') or tag.name in ATTACHED:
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


def listed_entries(raw, pos):
    """(id, name) entries after a U16 count, as EXPORTASSETS, SYMBOLCLASS and
    the imports keep them."""
    count, pos = raw[pos] | raw[pos + 1] << 8, pos + 2
    entries = []
    for _ in range(count):
        ident = raw[pos] | raw[pos + 1] << 8
        end = raw.index(0, pos + 2)
        entries.append((ident, raw[pos + 2:end].decode('latin-1')))
        pos = end + 1
    return entries


def imported_ids(tag):
    raw = getattr(tag, 'raw_payload', None)
    if tag.name not in ('ImportAssets', 'ImportAssets2') or raw is None:
        return []
    pos = raw.index(0) + 1 + (2 if tag.name == 'ImportAssets2' else 0)
    return [ident for ident, _ in listed_entries(raw, pos)]


def skip_matrix(b):
    b.align()
    for _ in range(2):
        if b.u(1):
            b.u(2 * b.u(5))
    b.u(2 * b.u(5))


def skip_cxform_with_alpha(b):
    b.align()
    add, mult, n = b.u(1), b.u(1), b.u(4)
    b.u(n * 4 * (add + mult))


# Filter kind: bytes after the kind, given the first two bytes that follow
# (gradient filters count colours, the convolution its matrix).
FILTER_SIZES = {0: lambda x, y: 23, 1: lambda x, y: 9, 2: lambda x, y: 15, 3: lambda x, y: 27,
                4: lambda x, y: 1 + 5 * x + 19, 5: lambda x, y: 2 + 4 + 4 + 4 * x * y + 4 + 1,
                6: lambda x, y: 80, 7: lambda x, y: 1 + 5 * x + 19}


def skip_filters(b):
    for _ in range(b.byte()):
        kind = b.byte()
        pos = b.bit // 8
        size = FILTER_SIZES[kind](b.data[pos], b.data[pos + 1])
        b.bit += size * 8


def raw_button_refs(raw, two):
    """Character ids of the records of a DEFINEBUTTON, or of a DEFINEBUTTON2
    the parser could not read (records with filters)."""
    b = Bits(raw, 2)
    if two:
        b.byte()
        b.u16()
    refs = []
    while True:
        flags = b.byte()
        if not flags:
            return refs
        refs.append(b.u16())
        b.u16()
        skip_matrix(b)
        if two:
            skip_cxform_with_alpha(b)
            b.align()
            if flags & 0x10:
                skip_filters(b)
            if flags & 0x20:
                b.byte()


def raw_button_sound_refs(raw):
    """The button and the sound of each of the four states."""
    b = Bits(raw)
    refs = [b.u16()]
    for _ in range(4):
        sound = b.u16()
        if not sound:
            continue
        refs.append(sound)
        flags = b.byte()
        for flag, size in ((1, 4), (2, 4), (4, 2)):
            if flags & flag:
                for _ in range(size):
                    b.byte()
        if flags & 8:
            for _ in range(b.byte() * 8):
                b.byte()
    return refs


def skip_rect(b):
    b.align()
    b.u(b.u(5) * 4)


def raw_morph_fill(b, refs):
    """One morph fill style: start and end of each colour and matrix."""
    kind = b.byte()
    if kind == 0x00:
        b.bit += 8 * 8
    elif kind in (0x10, 0x12, 0x13):
        skip_matrix(b)
        skip_matrix(b)
        b.align()
        entries = b.byte()
        b.bit += 8 * 10 * entries  # ratio and colour, start and end
        if kind == 0x13:
            b.bit += 8 * 4  # start and end focal points
    elif kind in (0x40, 0x41, 0x42, 0x43):
        ident = b.u16()
        if ident != 0xFFFF:
            refs.append(ident)
        skip_matrix(b)
        skip_matrix(b)
    else:
        raise ValueError('morph fill kind 0x%02x' % kind)
    b.align()


def raw_morph_refs(tag):
    """Bitmap ids of a morph shape's fill and line styles (the parser leaves
    DEFINEMORPHSHAPE unparsed and skips DEFINEMORPHSHAPE2's styles)."""
    raw = tag.morph_payload
    two = tag.name == 'DefineMorphShape2'
    b = Bits(raw, 2)
    for _ in range(4 if two else 2):
        skip_rect(b)
    b.align()
    if two:
        b.byte()
    b.bit += 32  # offset of the end edges
    refs = []
    count = b.byte()
    if count == 0xFF:
        count = b.u16()
    for _ in range(count):
        raw_morph_fill(b, refs)
    count = b.byte()
    if count == 0xFF:
        count = b.u16()
    for _ in range(count):
        b.bit += 32  # start and end width
        if not two:
            b.bit += 64
            continue
        flags = b.byte()
        b.byte()
        if flags & 0x30 == 0x20:
            b.u16()  # miter limit
        if flags & 0x08:
            raw_morph_fill(b, refs)
        else:
            b.bit += 64
    return refs


def extra_references(tag):
    """References of the tags the parser leaves unparsed or parses in part."""
    raw = getattr(tag, 'raw_payload', None)
    if tag.name in ('DefineMorphShape', 'DefineMorphShape2') and hasattr(tag, 'morph_payload'):
        return raw_morph_refs(tag)
    if tag.name == 'DefineButtonSound' and raw is not None:
        return raw_button_sound_refs(raw)
    if tag.name in ATTACHED:
        ident = first_u16(tag)
        return [] if ident is None else [ident]
    if tag.name in ('DefineButton', 'DefineButton2') and raw is not None:
        return raw_button_refs(raw, tag.name == 'DefineButton2')
    if tag.name in ('DefineText', 'DefineText2'):
        return [r.FontID for r in getattr(tag, 'TextRecords', []) if getattr(r, 'StyleFlagsHasFont', 0)]
    if tag.name == 'DefineEditText' and getattr(tag, 'HasFont', 0):
        return [tag.FontID]
    if tag.name in ('ExportAssets', 'SymbolClass') and raw is not None:
        # SYMBOLCLASS binds the main timeline as id 0, which is no character.
        return [ident for ident, _ in listed_entries(raw, 0) if ident or tag.name == 'ExportAssets']
    return []


def references(tag):
    refs = extra_references(tag)
    if tag.name in ('PlaceObject', 'RemoveObject'):
        refs.append(tag.CharacterId)
    if tag.name in ('PlaceObject2', 'PlaceObject3') and tag.PlaceFlagHasCharacter:
        refs.append(tag.CharacterId)
    if tag.name == 'DefineButton2' and hasattr(tag, 'Characters'):
        refs += [record.CharacterId for record in tag.Characters]
    shapes = getattr(tag, 'Shapes', None)
    if shapes is not None:
        refs += fill_refs(shapes.FillStyles) + line_refs(shapes.LineStyles)
        for record in shapes.ShapeRecords:
            if getattr(record, 'StateNewStyles', 0):
                refs += fill_refs(record.FillStyles) + line_refs(record.LineStyles)
    return refs


def morph_payloads(path):
    """The data of every DEFINEMORPHSHAPE and DEFINEMORPHSHAPE2 in file order
    (sprite contents where they stand), read from the file itself."""
    with open(path, 'rb') as f:
        data = f.read()
    body = zlib.decompress(data[8:]) if data[:1] == b'C' else data[8:]
    pos = ((body[0] >> 3) * 4 + 5 + 7) // 8 + 4
    payloads = []

    def tags(pos, end):
        while pos + 2 <= end:
            code = body[pos] | body[pos + 1] << 8
            ident, length, pos = code >> 6, code & 0x3F, pos + 2
            if length == 0x3F:
                length, pos = int.from_bytes(body[pos:pos + 4], 'little'), pos + 4
            if ident in (46, 84):
                payloads.append(body[pos:pos + length])
            if ident == 39:
                tags(pos + 4, pos + length)
            if ident == 0:
                return
            pos += length

    tags(pos, len(body))
    return payloads


def main(path):
    tags = swfparser.parsefile(path).tags
    morphs = iter(morph_payloads(path))
    defined = set()
    problems = []

    def walk(tags, indent):
        for tag in tags:
            if tag.name in ('DefineMorphShape', 'DefineMorphShape2'):
                tag.morph_payload = next(morphs)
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
            for each in ([ident] if ident is not None else []) + imported_ids(tag):
                if each in defined:
                    problems.append('id %d defined twice' % each)
                defined.add(each)

    walk(tags, '')
    for p in problems:
        print('problem: ' + p)
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1]))
