"""Prints the outline of every shape definition in a movie as an independent
parser reads it: one line per tag, "shape <id>" or "unparsed <id>" when the
parser cannot read its records, then one line per segment,
"<kind> x y cx cy fill0 fill1 line" with absolute points (kind 0 move,
1 line, 2 curve). Style indices after new styles are offset past the styles
before them, and new styles clear the styles in force. A style change starts
a new sub-path where the pen is, as players draw it: a move there when the
record has none, and a move to the origin before edges that come first."""
import sys

from yaswfp import swfparser

SHAPES = ("DefineShape", "DefineShape2", "DefineShape3", "DefineShape4")


def segments(shapes):
    x = y = 0
    fill0 = fill1 = line = 0
    fill_base = line_base = 0
    fill_count, line_count = len(shapes.FillStyles.FillStyles), len(shapes.LineStyles.LineStyles)
    started = False
    for r in shapes.ShapeRecords:
        if r.TypeFlag and not started:
            yield (0, x, y, 0, 0, fill0, fill1, line)
        started = True
        if r.TypeFlag == 0:
            if r.StateNewStyles:
                fill_base += fill_count
                line_base += line_count
                fill_count = len(r.FillStyles.FillStyles)
                line_count = len(r.LineStyles.LineStyles)
                fill0 = fill1 = line = 0
            if r.StateFillStyle0:
                fill0 = r.FillStyle0 and fill_base + r.FillStyle0
            if r.StateFillStyle1:
                fill1 = r.FillStyle1 and fill_base + r.FillStyle1
            if r.StateLineStyle:
                line = r.LineStyle and line_base + r.LineStyle
            if r.StateMoveTo:
                x, y = r.MoveDeltaX, r.MoveDeltaY
            if r.StateMoveTo or r.StateNewStyles or r.StateFillStyle0 or r.StateFillStyle1 or r.StateLineStyle:
                yield (0, x, y, 0, 0, fill0, fill1, line)
        elif r.StraightFlag:
            x += getattr(r, "DeltaX", 0)
            y += getattr(r, "DeltaY", 0)
            yield (1, x, y, 0, 0, fill0, fill1, line)
        else:
            cx, cy = x + r.ControlDeltaX, y + r.ControlDeltaY
            x, y = cx + r.AnchorDeltaX, cy + r.AnchorDeltaY
            yield (2, x, y, cx, cy, fill0, fill1, line)


def main():
    movie = swfparser.parsefile(sys.argv[1])
    for tag in movie.tags:
        if tag.name not in SHAPES:
            continue
        shapes = getattr(tag, "Shapes", None)
        if shapes is None:
            print("unparsed", int.from_bytes(tag.raw_payload[:2], "little"))
            continue
        print("shape", tag.ShapeId)
        for s in segments(shapes):
            print(*s)


main()
