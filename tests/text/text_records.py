"""Prints the text records of every DefineText and DefineText2 tag in a movie
as an independent parser reads them: "text <id> <glyph bits> <advance bits>",
then per record "style <font> <r> <g> <b> <x> <y> <height>" (- for a field
the record leaves out) and "glyphs <index>:<advance> ..." with the advances
read as two's complement numbers."""
import sys

from yaswfp import swfparser


def field(record, name):
    return str(getattr(record, name)) if hasattr(record, name) else "-"


def signed(value, bits):
    return value - (1 << bits) if bits and value >= 1 << (bits - 1) else value


def main(path):
    for tag in swfparser.parsefile(path).tags:
        if tag.name not in ("DefineText", "DefineText2"):
            continue
        print("text", tag.CharacterID, tag.GlyphBits, tag.AdvanceBits)
        for r in tag.TextRecords:
            rgb = [str(c) for c in r.TextColor[:3]] if hasattr(r, "TextColor") else ["-"] * 3
            print("style", field(r, "FontID"), *rgb, field(r, "XOffset"), field(r, "YOffset"),
                  field(r, "TextHeight"))
            print("glyphs", *["%d:%d" % (g.GlyphIndex, signed(g.GlyphAdvance, tag.AdvanceBits))
                              for g in r.GlyphEntries])


main(sys.argv[1])
