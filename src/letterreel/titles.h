// Title frames: a font prepared for a set of texts (reduced to their glyphs,
// its layout kept) and one text laid out in it and written as a DEFINETEXT.
//
// Units: the font's glyphs and layout are in em units (1024 per em); a title
// is laid out at a height in twips, every glyph origin rounded to a twip from
// the exact sum of the advances before it, so rounding never accumulates.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <tagwright/modules/font.h>
#include <tagwright/records.h>
#include <tagwright/tag.h>

// Reduces the font to the glyphs the texts (UTF-8) use and drops the others
// from its arrays, keeping its name, ascent, descent, leading, the bounds of
// the kept glyphs and the kerning pairs between them (reducing alone would
// release the layout). A font without layout first gets one computed from
// its glyph shapes. Returns the number of glyphs kept.
int PrepareTitleFont(Font* f, const std::vector<const char*>& texts);

struct TitleGlyph {
    int index;    // glyph index in the font
    int advance;  // twips to the next glyph's origin
};

struct Title {
    std::vector<TitleGlyph> glyphs;
    int64_t width = 0;  // sum of the advances, twips
    Rect ink{};         // glyph bounds relative to the origin on the baseline, twips
    std::vector<uint32_t> missing;  // characters the font has no glyph for
};

// Lays the UTF-8 text out at `height` twips per em, with the font's kerning.
Title LayoutTitle(const Font* f, const char* text, int height);

// A text of one or more lines: each line's origin relative to the text's,
// lines centred on the widest one and `spacing` twips apart.
struct TitleLine {
    Title title;
    int64_t x = 0, y = 0;
};

struct TitleBlock {
    std::vector<TitleLine> lines;
    int64_t width = 0;  // the widest line's advance width, twips
    Rect ink{};         // all lines' glyph bounds, relative to the first line's origin
    std::vector<uint32_t> missing;
};

// The UTF-8 text split at its line feeds (a carriage return before one goes
// with it), each line laid out as LayoutTitle does.
std::vector<std::string> TitleLines(const char* text);
TitleBlock LayoutTitleBlock(const Font* f, const char* text, int height, int64_t spacing);

// Writes the body of a DEFINETEXT: id, bounds (the ink box), identity matrix,
// one style record (font, colour, height, the first line's origin) and the
// glyph records, continued in further records after 127 glyphs; each later
// line starts with a record of its own origin.
void WriteTitleText(Tag* t, uint16_t id, const Font* f, const TitleBlock& block, int height, const Rgba& colour);
