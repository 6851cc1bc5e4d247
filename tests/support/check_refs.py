"""Independent check of a movie's character ids with yaswfp: every defined id
is unique and every reference (placed characters, bitmap fills, sprite
content) names a character defined earlier. Prints one line per tag (name,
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


def references(tag):
    refs = []
    if tag.name in ('PlaceObject', 'RemoveObject'):
        refs.append(tag.CharacterId)
    if tag.name == 'PlaceObject2' and tag.PlaceFlagHasCharacter:
        refs.append(tag.CharacterId)
    shapes = getattr(tag, 'Shapes', None)
    if shapes is not None:
        refs += fill_refs(shapes.FillStyles)
        for record in shapes.ShapeRecords:
            if getattr(record, 'StateNewStyles', 0):
                refs += fill_refs(record.FillStyles)
    return refs


def main(path):
    tags = swfparser.parsefile(path).tags
    defined = set()
    problems = []

    def walk(tags, indent):
        for tag in tags:
            if getattr(tag, 'raw_payload', None) is not None and tag.name.startswith('DefineShape'):
                problems.append('unparsed ' + tag.name)
            refs = references(tag)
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
