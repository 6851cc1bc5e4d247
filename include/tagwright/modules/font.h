// Fonts: a Font gathered from the font tags of a movie, written back as tag
// bodies, reduced to the glyphs a text uses, given a layout from its glyph
// shapes, and saved and loaded as font files (small movies holding the font
// under id 20038 and a sample sheet of its glyphs). Glyph shapes are bare
// shapes in an em square of 1024 units, y pointing down; a DEFINEFONT3
// font's glyphs, advances and layout are at 20 times that resolution (an em
// of 20480 units, swf_FontEmSize).
//
// Ownership: a Font owns everything it points to; swf_FontFree releases it.
// The readers fill the fields; callers may edit them, keeping the arrays as
// long as glyphCount (glyphs, glyphCodes, layout bounds, usage marks,
// glyph names) and codeMapSize (codeMap).
//
// Results: as the rest of the library, 0 (or a count) or -1.
//
// Decisions (data from files):
// - Counts read from font tags are bounded by what the tag can hold and by
//   the font's glyph count: DEFINEFONTINFO codes, GLYPHNAMES names and the
//   glyph indices of text records beyond it are not read or stored.
// - A glyph whose shape does not parse gets empty bounds in the layout and
//   the message "Shape parse error\n"; the program goes on.
// - A DEFINEFONT2 name is written with at most 255 bytes.
// - swf_WriteDefineFont fails (-1, writing nothing) when its 16-bit offsets
//   would overflow; writeFont then writes the font as DEFINEFONT2.
// - DEFINEFONTINFO sets wide codes whenever a code is above 255 (as well as
//   for more than 255 glyphs).
// - swf_FontSortGlyphs moves the usage marks with their glyphs.
// - DEFINEFONT2 and DEFINEFONT3 glyphs are read where the offset table puts
//   them when its offsets are in order and inside the tag (a glyph of no
//   byte or one byte is a blank glyph), else one after the other.
// - swf_FontFromMovie and swf_FontEnumerate take DEFINEFONT and DEFINEFONT2
//   fonts only; a DEFINEFONT3 is read on its own with swf_ReadFontTag.
#pragma once

#include <stdint.h>

#include <tagwright/export.h>
#include <tagwright/modules/shape.h>
#include <tagwright/movie.h>
#include <tagwright/records.h>
#include <tagwright/tag.h>

TAGWRIGHT_BEGIN_DECLS

enum { FONT_STYLE_BOLD = 1, FONT_STYLE_ITALIC = 2 };
enum { FONT_ENCODING_SMALLTEXT = 1, FONT_ENCODING_ANSI = 2, FONT_ENCODING_SHIFTJIS = 4 };
// The id of the font in a font file; the sample sheet is the next id.
enum { FONT_FILE_ID = 20038, FONT_FILE_SHEET_ID = 20039 };

typedef struct KerningPair {
    uint16_t first, second;  // character codes
    int16_t adjustment;
} KerningPair;

typedef struct FontLayout {
    int16_t ascent, descent, leading;
    Rect* bounds;  // one per glyph
    uint16_t kerningCount;
    KerningPair* kerning;
} FontLayout;

typedef struct GlyphUsage {
    int32_t* marks;  // one per glyph: 0 unused, 1 used; after reduction the index or -1
    int reduced;
} GlyphUsage;

typedef struct FontGlyph {
    int16_t advance;  // em units (1024 per em)
    Shape* shape;     // bare shape, or none
} FontGlyph;

typedef struct Font {
    int32_t id;
    uint8_t version;  // 1 from DEFINEFONT, 2 from DEFINEFONT2, 3 from DEFINEFONT3
    char* name;       // zero-terminated, or none
    FontLayout* layout;
    uint16_t glyphCount;
    uint32_t codeMapSize;  // highest code + 1, at least 256 (up to 65536)
    uint8_t style;         // FONT_STYLE_ flags
    uint8_t encoding;      // FONT_ENCODING_ flags
    uint16_t* glyphCodes;  // per glyph
    int32_t* codeMap;      // per code: glyph index or -1
    FontGlyph* glyphs;
    uint8_t language;
    char** glyphNames;  // per glyph (entries may be none), or none
    GlyphUsage* usage;
} Font;

Font* swf_NewFont(void);
// The font with that id (0: the first found) into *out, none when absent.
// 0; -1 without movie or out.
int swf_FontFromMovie(Movie* movie, int id, Font** out);
// Each reads from the tag's start; returns the id read, or the wanted id
// when the tag is for another font (-1 without font or tag).
int swf_ReadDefineFont(int id, Font* f, Tag* t);
int swf_ReadFontInfo(int id, Font* f, Tag* t);
int swf_ReadGlyphNames(int id, Font* f, Tag* t);
// Reads DEFINEFONT2 and DEFINEFONT3 tags alike (version 2 or 3).
int swf_ReadDefineFont2(int id, Font* f, Tag* t);
// One DEFINEFONT, DEFINEFONT2 or DEFINEFONT3 tag into a new font (*out,
// swf_FontFree), whatever its id. SWF_OK; SWF_ETRUNCATED when the tag ends
// before what it describes, SWF_EDATA for offsets out of order or outside
// the tag and glyph shapes that do not read: then *out still holds what
// could be read (glyphs that did not read have no shape). SWF_EARGUMENT
// without a tag or out, or for another tag, with *out none.
int swf_ReadFontTag(Tag* t, Font** out);
// Units per em of the font's glyphs, advances and layout: 1024, or 20480
// for a DEFINEFONT3 font.
int swf_FontEmSize(const Font* f);
int swf_WriteDefineFont(Tag* t, Font* f);
int swf_WriteFontInfo(Tag* t, Font* f);
int swf_WriteDefineFont2(Tag* t, Font* f);

int swf_FontInitUsage(Font* f);
// Marks the glyphs of the text's bytes (Latin-1 codes).
int swf_FontUseText(Font* f, const uint8_t* text);
// As swf_FontUseText for a UTF-8 text.
int swf_FontUseUTF8(Font* f, const uint8_t* text);
int swf_FontUseGlyph(Font* f, int glyph);
void swf_FontReleaseUsage(Font* f);
int swf_FontReduce(Font* f);
// After swf_FontReduce: drops the glyphs that went, renumbering the rest
// (and the code map). Returns the new glyph count, -1 when not reduced.
int swf_FontCompact(Font* f);
void swf_FontSortGlyphs(Font* f);
void swf_FontCreateLayout(Font* f, int16_t ascent, int16_t descent, int16_t leading);
void swf_FontComputeLayout(Font* f);
void swf_FontFinishLayout(Font* f);
void swf_FontFree(Font* f);
int swf_FontIsBold(const Font* f);
int swf_FontIsItalic(const Font* f);
typedef void (*swf_FontCallback)(void* user, int id, const char* name);
int swf_FontEnumerate(Movie* movie, swf_FontCallback callback, void* user);

// Writes the font file (the font's id becomes FONT_FILE_ID).
void writeFont(Font* f, const char* path);
// A font file, or (with FreeType built in) an outline font file; a new empty
// font without a path. None on failure, with a message.
Font* swf_LoadFont(const char* path);
// Outline font files (TrueType, OpenType) through FreeType: glyph outlines
// at 1024 units per em, advances, ascent, descent, bounds and the pairs of
// the kerning table. Without FreeType: "Warning: no freetype library- not
// able to load %s\n" and none.
Font* swf_LoadTrueTypeFont(const char* path);
// Always "Warning: no t1lib- not able to load %s\n" and none.
Font* swf_LoadT1Font(const char* path);

TAGWRIGHT_END_DECLS
