"""Prints the shapes, texts, edit texts and fonts of a movie as an
independent parser reads them, one line a record: for each shape its id,
then its fill styles (kind and colours), line styles (width and colour) and
shape records; for a text its records and glyph entries; for an edit text
its fields; for a font with layout its name, codes, ascent and advances;
for a DEFINEMORPHSHAPE2 its end edges (the part of it this parser reads); so
a test can compare them with the values it edited."""
import sys

from yaswfp import swfparser


def colour(c):
    if c is None:
        return "-"
    if hasattr(c, "FillStyleType"):
        return "fill" + str(c.FillStyleType)
    return "#" + "".join("%02x" % v for v in c)


def fills(styles):
    for f in styles.FillStyles:
        gradient = getattr(f, "Gradient", None)
        stops = [str(r.Ratio) + colour(r.Color) for r in gradient.GradientRecords] if gradient else []
        print("fill", f.FillStyleType, colour(getattr(f, "Color", None)), *stops)


def lines(styles):
    for s in styles.LineStyles:
        print("line", s.Width, colour(s.Color))


def records(shape):
    for r in shape.ShapeRecords:
        if r.TypeFlag == 0:
            move = "%d,%d" % (r.MoveDeltaX, r.MoveDeltaY) if r.StateMoveTo else "-"
            print("style", move, *(str(getattr(r, k, "-")) for k in ("FillStyle0", "FillStyle1", "LineStyle")))
            if r.StateNewStyles:
                fills(r.FillStyles)
                lines(r.LineStyles)
        elif r.StraightFlag:
            print("edge", getattr(r, "DeltaX", 0), getattr(r, "DeltaY", 0))
        else:
            print("curve", r.ControlDeltaX, r.ControlDeltaY, r.AnchorDeltaX, r.AnchorDeltaY)


for tag in swfparser.parsefile(sys.argv[1]).tags:
    if tag.name.startswith("DefineShape") and not hasattr(tag, "ShapeId"):
        print(tag.name, "unreadable")
    elif tag.name.startswith("DefineShape"):
        print(tag.name, tag.ShapeId)
        fills(tag.Shapes.FillStyles)
        lines(tag.Shapes.LineStyles)
        records(tag.Shapes)
    elif tag.name.startswith("DefineText"):
        print(tag.name, tag.CharacterID)
        for r in tag.TextRecords:
            style = [str(getattr(r, k, "-")) for k in ("FontID", "XOffset", "YOffset", "TextHeight")]
            print("record", colour(getattr(r, "TextColor", None)), *style,
                  *("%d:%d" % (g.GlyphIndex, g.GlyphAdvance) for g in r.GlyphEntries))
    elif tag.name == "DefineEditText":
        print(tag.name, tag.CharacterID, tag.FontID, tag.FontHeight, colour(tag.TextColor), tag.MaxLength,
              tag.Align, tag.LeftMargin, tag.RightMargin, tag.Indent, tag.Leading, tag.VariableName,
              tag.InitialText)
    elif tag.name.startswith("DefineFont") and hasattr(tag, "FontAdvanceTable"):
        print(tag.name, tag.FontID, tag.FontName, *tag.CodeTable, tag.FontAscent, *tag.FontAdvanceTable)
    elif tag.name == "DefineMorphShape2":
        print(tag.name, tag.CharacterId, "end edges")
        records(tag.EndEdges)
