// Text: the text records of DEFINETEXT (11) and DEFINETEXT2 (33) bodies
// written and walked, texts measured in a Font, whole DEFINETEXT and
// DEFINEEDITTEXT (37) bodies, and glyph outlines drawn through a Drawer.
//
// Sizes: a size given in twips (swf_SetGlyphRecord, swf_TextCountBits,
// swf_TextBounds) turns a glyph advance a (1024 per em) into size * a / 2000
// twips; swf_SetDefineText and swf_DrawText take pixels.
//
// Decisions:
// - A text of more than 127 glyphs goes on in further glyph records (a
//   record byte 0x80 without style fields, then the next count).
// - Advances are written and read as signed numbers.
// - The walk stops at the end of the tag data; codes beyond the code map
//   and glyph indices beyond the font's glyphs are never looked up.
#pragma once

#include <stdint.h>

#include <tagwright/export.h>
#include <tagwright/modules/drawer.h>
#include <tagwright/modules/font.h>
#include <tagwright/records.h>
#include <tagwright/tag.h>

TAGWRIGHT_BEGIN_DECLS

// Style record x or y meaning "set the flag, write 0".
#define TEXT_POSITION_ZERO ((int32_t)0x80000000)

enum { TEXT_WALK_PRINT = 1, TEXT_WALK_ADVANCES = 2, TEXT_WALK_CALLBACK = 4 };

// The flags of a DEFINEEDITTEXT body, as swf_SetDefineEditText takes them
// (the first byte in the file is the high one).
enum {
    ET_HASTEXT = 0x8000,
    ET_WORDWRAP = 0x4000,
    ET_MULTILINE = 0x2000,
    ET_PASSWORD = 0x1000,
    ET_READONLY = 0x0800,
    ET_HASTEXTCOLOR = 0x0400,
    ET_HASMAXLENGTH = 0x0200,
    ET_HASFONT = 0x0100,
    ET_HASFONTCLASS = 0x0080,
    ET_AUTOSIZE = 0x0040,
    ET_HASLAYOUT = 0x0020,
    ET_NOSELECT = 0x0010,
    ET_BORDER = 0x0008,
    ET_WASSTATIC = 0x0004,
    ET_HTML = 0x0002,
    ET_USEOUTLINES = 0x0001,
};

// Alignments of EditTextLayout.
enum { ET_ALIGN_LEFT = 0, ET_ALIGN_RIGHT = 1, ET_ALIGN_CENTER = 2, ET_ALIGN_JUSTIFY = 3 };

typedef struct EditTextLayout {
    uint8_t align;
    uint16_t leftMargin, rightMargin, indent, leading;
} EditTextLayout;

typedef void (*swf_TextCallback)(void* user, const int* glyphs, const int* advances, int count, int fontId,
                                 int fontHeight, int startX, int startY, Rgba color);

uint32_t swf_DecodeUtf8(const uint8_t** cursor);
int swf_SetTextStyle(Tag* t, const Font* f, uint16_t height, const Rgba* color, int32_t x, int32_t y);
int swf_TextCountBits(const Font* f, const uint8_t* text, int size, int* glyphBits, int* advanceBits,
                      const char* encoding);
int swf_TextCountBitsUTF8(const Font* f, const uint8_t* text, int size, int* glyphBits, int* advanceBits);
int swf_SetGlyphRecord(Tag* t, const Font* f, const uint8_t* text, int size, int glyphBits, int advanceBits,
                       const char* encoding);
int swf_SetGlyphRecordUTF8(Tag* t, const Font* f, const uint8_t* text, int size, int glyphBits, int advanceBits);
uint32_t swf_TextWidth(const Font* f, const uint8_t* text, int scale);
Rect swf_TextBounds(Rect* out, const Font* f, const uint8_t* text, int size);
Rect swf_SetDefineText(Rect* out, Tag* t, const Font* f, const Rgba* color, const uint8_t* text, int size);
int swf_SetDefineEditText(Tag* t, uint16_t flags, int32_t xmin, int32_t ymin, int32_t xmax, int32_t ymax,
                          const char* text, const Rgba* color, int maxLength, uint16_t fontId, uint16_t height,
                          const EditTextLayout* layout, const char* variable);
int swf_WalkTextRecords(int id, Font* f, Tag* t, int options, swf_TextCallback callback, void* user);
int swf_TextRecordsToCallback(Tag* t, swf_TextCallback callback, void* user);
int swf_TextRecordsIntoFont(int id, Font* f, Tag* t, int options);
int swf_PrintTextTag(Tag* t, Font* f);
void swf_DrawText(Drawer* d, const Font* f, int size, const uint8_t* text);

TAGWRIGHT_END_DECLS
