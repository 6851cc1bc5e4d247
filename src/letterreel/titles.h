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

// Writes the body of a DEFINETEXT: id, bounds (the ink box), identity matrix,
// one style record (font, colour, height, origin 0,0) and the glyph records,
// continued in further records after 127 glyphs.
void WriteTitleText(Tag* t, uint16_t id, const Font* f, const Title& title, int height, const Rgba& colour);
