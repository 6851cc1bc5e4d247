/*
 * Loads font tags into a Font, writes a Font back out as tags, and marks, trims, sorts and
 * measures its glyphs in between. Shapes, codes, names, bounds and usage marks are parallel arrays
 * indexed by glyph, and a code map leads from character code back to glyph index, so code that
 * moves or drops glyphs must keep them in step. A DEFINEFONT gets its codes and names from later
 * tags, which are matched against glyphs already loaded. Trimming runs in a fixed order: mark
 * glyphs, then swf_FontReduce, then swf_FontCompact. The Font owns its arrays until swf_FontFree.
 */
#include <tagwright/modules/font.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

#include <tagwright/mem.h>
#include <tagwright/modules/shapeparse.h>
#include <tagwright/modules/text.h>
#include <tagwright/result.h>

#include "fontcodes.h"

namespace {

// The source need not be terminated: exactly n bytes are copied and the zero is added here. The
// caller owns the result.
char* CopyText(const char* s, size_t n) {
    auto* out = static_cast<char*>(swf_Alloc(n + 1));
    memcpy(out, s, n);
    out[n] = 0;
    return out;
}

// Relies on glyphCount still describing the array, so it has to run before the count changes.
// Glyphs without a shape are passed on as null.
void FreeGlyphs(Font* f) {
    for (int i = 0; f->glyphs && i < f->glyphCount; ++i) swf_ShapeDestroy(f->glyphs[i].shape);
    swf_Free(f->glyphs);
    f->glyphs = nullptr;
}

void FreeLayout(Font* f) {
    if (!f->layout) return;
    swf_Free(f->layout->bounds);
    swf_Free(f->layout->kerning);
    swf_Free(f->layout);
    f->layout = nullptr;
}

void FreeGlyphNames(Font* f) {
    if (!f->glyphNames) return;
    for (int i = 0; i < f->glyphCount; ++i) swf_Free(f->glyphNames[i]);
    swf_Free(f->glyphNames);
    f->glyphNames = nullptr;
}

// A new set of glyph arrays for `count` glyphs, replacing whatever a former
// font tag for the same id left.
void ResetGlyphs(Font* f, int count) {
    // The old arrays go first, while glyphCount still holds their length; FreeGlyphs and
    // FreeGlyphNames loop up to it. Usage marks are dropped too, being sized for the old glyphs.
    FreeGlyphs(f);
    FreeLayout(f);
    FreeGlyphNames(f);
    swf_FontReleaseUsage(f);
    swf_Free(f->glyphCodes);
    swf_Free(f->codeMap);
    f->codeMap = nullptr;
    f->codeMapSize = 0;
    f->glyphCount = static_cast<uint16_t>(count);
    // At least one element is allocated, so a font of no glyphs still has real arrays. Zeroing
    // matters: a null shape means a blank glyph, and codes that are never read stay 0.
    f->glyphs = static_cast<FontGlyph*>(swf_AllocZero(sizeof(FontGlyph) * (count ? count : 1)));
    f->glyphCodes = static_cast<uint16_t*>(swf_AllocZero(sizeof(uint16_t) * (count ? count : 1)));
}

// The name field of a font tag: length byte and bytes, bounded by the tag.
char* ReadName(Tag* t) {
    // A length byte larger than the rest of the tag is cut down to what is there, so the name may
    // come out shorter than stated. The caller frees it.
    int len = GetU8(t);
    len = std::min<int>(len, static_cast<int>(swf_TagBytesLeft(t)));
    char* name = static_cast<char*>(swf_Alloc(len + 1));
    GetBlock(t, reinterpret_cast<uint8_t*>(name), len);
    name[len] = 0;
    return name;
}

// Takes the shapes one after the other from the read position, without using offsets. A glyph that
// fails to parse, or that comes after the data runs out, keeps its null shape.
void ReadGlyphShapes(Font* f, Tag* t) {
    for (int i = 0; i < f->glyphCount; ++i) {
        if (swf_TagBytesLeft(t) == 0) break;
        Shape* s = nullptr;
        if (swf_GetBareShape(t, &s) >= 0) f->glyphs[i].shape = s;
    }
}

bool IsFontTag(uint16_t id) { return id == ST_DEFINEFONT || id == ST_DEFINEFONT2; }

}  // namespace

void tagwright::BuildFontCodeMap(Font* f) {
    // The map covers at least the 256 single-byte codes and grows to the highest code plus one:
    // codes 65 and 1000 give 1001 slots. Slots without a glyph hold -1.
    uint32_t size = 256;
    for (int i = 0; i < f->glyphCount; ++i) size = std::max<uint32_t>(size, f->glyphCodes[i] + 1u);
    swf_Free(f->codeMap);
    f->codeMap = static_cast<int32_t*>(swf_Alloc(sizeof(int32_t) * size));
    std::fill(f->codeMap, f->codeMap + size, -1);
    f->codeMapSize = size;
    // When two glyphs carry the same code, the later index overwrites the earlier one.
    for (int i = 0; i < f->glyphCount; ++i) f->codeMap[f->glyphCodes[i]] = i;
}

Font* swf_NewFont(void) { return static_cast<Font*>(swf_AllocZero(sizeof(Font))); }

// Returns the font id when the tag was read, or the id asked for when the tag belongs to another
// font, in which case f is untouched. An id of 0 accepts whichever font the tag defines.
int swf_ReadDefineFont(int id, Font* f, Tag* t) {
    if (!f || !t) return -1;
    SetTagPos(t, 0);
    int fid = GetU16(t);
    if (id && id != fid) return id;
    f->id = fid;
    f->version = 1;
    // The first offset is read twice: once to derive the count, then again as part of the table.
    // Shapes start right behind the table, so that offset equals the table's size in bytes; a
    // value of 6 means 3 glyphs.
    TagReadPos table = swf_TagSavePos(t);
    // Two bytes per offset: the table cannot hold more glyphs than that.
    int count = GetU16(t) / 2;
    // The 2 added back is the first offset, which has already been consumed. With 6 bytes left
    // after it, the table can hold at most (6 + 2) / 2 = 4 entries.
    count = std::min<int>(count, static_cast<int>(swf_TagBytesLeft(t) + 2) / 2);
    swf_TagRestorePos(t, table);
    ResetGlyphs(f, count);
    // The offsets are stepped over, not stored, because the shapes are read in sequence.
    for (int i = 0; i < count; ++i) GetU16(t);
    ReadGlyphShapes(f, t);
    // This tag carries no codes, so every glyph still has code 0 and the map is only a placeholder
    // until swf_ReadFontInfo rebuilds it.
    tagwright::BuildFontCodeMap(f);
    return fid;
}

// Adds name, style, encoding and codes to a font whose glyphs are already loaded; glyphCount
// decides how many codes are read. Unlike in swf_ReadDefineFont, an id of 0 is no wildcard here:
// the ids must be equal.
int swf_ReadFontInfo(int id, Font* f, Tag* t) {
    if (!f || !t) return -1;
    SetTagPos(t, 0);
    int fid = GetU16(t);
    if (fid != id) return id;
    if (f->version > 1) return fid;  // a DEFINEFONT2 keeps its own name and flags
    char* name = ReadName(t);
    swf_Free(f->name);
    f->name = name;
    uint8_t flags = GetU8(t);
    f->style = 0;
    if (flags & 0x02) f->style |= FONT_STYLE_BOLD;
    if (flags & 0x04) f->style |= FONT_STYLE_ITALIC;
    f->encoding = 0;
    if (flags & 0x08) f->encoding |= FONT_ENCODING_ANSI;
    if (flags & 0x10) f->encoding |= FONT_ENCODING_SHIFTJIS;
    if (flags & 0x20) f->encoding |= FONT_ENCODING_SMALLTEXT;
    if (t->id == ST_DEFINEFONTINFO2) f->language = GetU8(t);
    bool wide = flags & 0x01;
    for (int i = 0; i < f->glyphCount; ++i) {
        // A short tag ends the loop early, and the remaining glyphs keep the codes they had.
        if (swf_TagBytesLeft(t) < (wide ? 2u : 1u)) break;
        f->glyphCodes[i] = wide ? GetU16(t) : GetU8(t);
    }
    // The codes have just changed, so the map built from the earlier ones no longer fits.
    tagwright::BuildFontCodeMap(f);
    return fid;
}

int swf_ReadGlyphNames(int id, Font* f, Tag* t) {
    if (!f || !t) return -1;
    SetTagPos(t, 0);
    int fid = GetU16(t);
    if (fid != id) return id;
    // Names beyond the font's glyphs are ignored. The array is still sized by glyphCount, not by
    // this count, because FreeGlyphNames walks that far; glyphs without a name stay null.
    int count = std::min<int>(GetU16(t), f->glyphCount);
    FreeGlyphNames(f);
    f->glyphNames = static_cast<char**>(swf_AllocZero(sizeof(char*) * (f->glyphCount ? f->glyphCount : 1)));
    for (int i = 0; i < count && swf_TagBytesLeft(t); ++i) {
        const char* start = reinterpret_cast<const char*>(swf_TagReadPointer(t));
        // The last name may lack its terminator, so the search stops at the end of the tag.
        size_t n = strnlen(start, swf_TagBytesLeft(t));
        f->glyphNames[i] = CopyText(start, n);
        // Steps over the name and its zero byte, or just to the end of the tag when the zero is
        // absent.
        GetBlock(t, nullptr, static_cast<int>(std::min<size_t>(n + 1, swf_TagBytesLeft(t))));
    }
    return fid;
}

namespace {

// Whether a whole RECT starts at the read position (on a byte boundary).
bool RectFits(const Tag* t) {
    const uint32_t left = swf_TagBytesLeft(t);
    if (!left) return false;
    // The top five bits of a RECT give the width of its four fields. A width of 10 makes 5 + 40 =
    // 45 bits, which rounds up to 6 bytes.
    const uint32_t bits = t->data[t->position] >> 3;
    return left >= (5 + 4 * bits + 7) / 8;
}

// The body of a DEFINEFONT2 or DEFINEFONT3 after the id. Glyph shapes are
// read where the offset table puts them when the table is in order and
// inside the tag, else one after the other; either way what is missing or
// out of place makes the result SWF_EDATA or SWF_ETRUNCATED, with what
// could be read kept in the font.
int ReadFont2Body(Font* f, Tag* t) {
    int result = SWF_OK;
    // Keeps the first fault only; later ones are often consequences of it and must not replace it.
    auto fault = [&result](int code) {
        if (result == SWF_OK) result = code;
    };
    f->version = t->id == ST_DEFINEFONT3 ? 3 : 2;
    // Used when the header itself is incomplete: the font is left with no glyphs and a map full of
    // -1, so lookups find nothing instead of glyphs from an earlier tag.
    auto cut = [f] {
        ResetGlyphs(f, 0);
        tagwright::BuildFontCodeMap(f);
        return SWF_ETRUNCATED;
    };
    if (swf_TagBytesLeft(t) < 3) return cut();
    // The bits are laid out differently from those of the font info tags: bold is 0x01 here and
    // 0x02 there, so the two decoders cannot be shared.
    uint8_t flags = GetU8(t);
    f->style = 0;
    if (flags & 0x01) f->style |= FONT_STYLE_BOLD;
    if (flags & 0x02) f->style |= FONT_STYLE_ITALIC;
    f->encoding = 0;
    if (flags & 0x10) f->encoding |= FONT_ENCODING_ANSI;
    if (flags & 0x20) f->encoding |= FONT_ENCODING_SMALLTEXT;
    if (flags & 0x40) f->encoding |= FONT_ENCODING_SHIFTJIS;
    GetU8(t);  // language
    char* name = ReadName(t);
    swf_Free(f->name);
    f->name = name;
    bool wideOffsets = flags & 0x08, wideCodes = flags & 0x04;
    if (swf_TagBytesLeft(t) < 2) return cut();
    int count = GetU16(t);
    // Offsets in the table count from its own first byte, not from the start of the tag.
    const uint32_t table = t->position;
    // Every glyph takes an offset in the table: no more than the tag holds.
    const int fits = static_cast<int>(swf_TagBytesLeft(t) / (wideOffsets ? 4 : 2));
    if (count > fits) fault(SWF_ETRUNCATED);
    count = std::min(count, fits);
    ResetGlyphs(f, count);
    // One slot more than there are glyphs: the last holds the offset of the code table, which is
    // also where the last glyph ends. Every glyph's size is then the next offset minus its own.
    std::vector<uint32_t> offsets(size_t(count) + 1, 0);
    for (int i = 0; i < count; ++i) offsets[size_t(i)] = wideOffsets ? GetU32(t) : GetU16(t);
    // The code table offset, when the tag holds one.
    bool codeOffset = count && swf_TagBytesLeft(t) >= (wideOffsets ? 4u : 2u);
    if (codeOffset) offsets[size_t(count)] = wideOffsets ? GetU32(t) : GetU16(t);
    const uint32_t size = t->length - table;
    // In order means that no offset exceeds the next, none passes the end of the tag, and no glyph
    // starts inside the table. Two glyphs with wide offsets have a 12-byte table, so 12, 30, 50
    // passes while 8, 30, 50 fails.
    bool ordered = codeOffset;
    for (int i = 0; ordered && i < count; ++i)
        ordered = offsets[size_t(i)] <= offsets[size_t(i) + 1] && offsets[size_t(i) + 1] <= size &&
                  table + offsets[size_t(i)] >= t->position;
    if (count && !ordered) fault(SWF_EDATA);
    for (int i = 0; i < count; ++i) {
        // Seeking for each glyph keeps a shape that parses too short or too long from displacing
        // the ones after it.
        if (ordered) SetTagPos(t, table + offsets[size_t(i)]);
        if (swf_TagBytesLeft(t) == 0) {
            fault(SWF_ETRUNCATED);
            break;
        }
        // A glyph of no bytes, or of one (the writer's for a glyph without
        // shape: no room for an end record), is a blank one.
        if (ordered && offsets[size_t(i) + 1] - offsets[size_t(i)] <= 1) continue;
        Shape* s = nullptr;
        if (swf_GetBareShape(t, &s) >= 0) f->glyphs[i].shape = s;
        else fault(SWF_EDATA);
    }
    // The code table is found by its offset, whatever position the last shape left behind. Without
    // an ordered table, reading goes on from where the shapes ended.
    if (ordered) SetTagPos(t, table + offsets[size_t(count)]);
    // What the tag lacks is not read (a read past its end would print).
    const uint32_t codeSize = wideCodes ? 2 : 1;
    if (swf_TagBytesLeft(t) < uint32_t(count) * codeSize) fault(SWF_ETRUNCATED);
    for (int i = 0; i < count && swf_TagBytesLeft(t) >= codeSize; ++i) f->glyphCodes[i] = wideCodes ? GetU16(t) : GetU8(t);
    tagwright::BuildFontCodeMap(f);
    if (flags & 0x80) {
        // The layout is attached before its data is checked, so a truncated tag leaves a layout
        // with zeros for what was not read. The one-element kerning array is a placeholder with a
        // count of 0.
        f->layout = static_cast<FontLayout*>(swf_AllocZero(sizeof(FontLayout)));
        f->layout->bounds = static_cast<Rect*>(swf_AllocZero(sizeof(Rect) * (count ? count : 1)));
        f->layout->kerning = static_cast<KerningPair*>(swf_AllocZero(sizeof(KerningPair)));
        // Three 16-bit metrics make the 6 bytes, and each glyph adds a 16-bit advance.
        if (swf_TagBytesLeft(t) < 6 + 2 * uint32_t(count)) {
            fault(SWF_ETRUNCATED);
            return result;
        }
        f->layout->ascent = static_cast<int16_t>(GetU16(t));
        f->layout->descent = static_cast<int16_t>(GetU16(t));
        f->layout->leading = static_cast<int16_t>(GetU16(t));
        for (int i = 0; i < count; ++i) f->glyphs[i].advance = static_cast<int16_t>(GetU16(t));
        for (int i = 0; i < count; ++i) {
            swf_TagFinishByte(t);
            if (!RectFits(t)) {
                fault(SWF_ETRUNCATED);
                return result;
            }
            swf_GetRect(t, &f->layout->bounds[i]);
        }
        swf_TagFinishByte(t);
        if (swf_TagBytesLeft(t) < 2) {
            fault(SWF_ETRUNCATED);
            return result;
        }
        int kerning = GetU16(t);
        // Each pair takes at least four bytes.
        const int pairs = static_cast<int>(swf_TagBytesLeft(t) / (wideCodes ? 6 : 4));
        if (kerning > pairs) fault(SWF_ETRUNCATED);
        // The stated number of pairs is cut to what the tag can hold before it sizes the
        // allocation. With wide codes a pair takes 6 bytes, so 20 bytes left allow 3.
        kerning = std::min(kerning, pairs);
        f->layout->kerningCount = static_cast<uint16_t>(kerning);
        swf_Free(f->layout->kerning);
        f->layout->kerning = static_cast<KerningPair*>(swf_AllocZero(sizeof(KerningPair) * (kerning ? kerning : 1)));
        for (int i = 0; i < kerning; ++i) {
            KerningPair& k = f->layout->kerning[i];
            k.first = wideCodes ? GetU16(t) : GetU8(t);
            k.second = wideCodes ? GetU16(t) : GetU8(t);
            k.adjustment = static_cast<int16_t>(GetU16(t));
        }
    }
    return result;
}

}  // namespace

// Follows the same id protocol as swf_ReadDefineFont. The body's fault code is not passed on;
// swf_ReadFontTag is the entry point that reports it.
int swf_ReadDefineFont2(int id, Font* f, Tag* t) {
    if (!f || !t) return -1;
    SetTagPos(t, 0);
    int fid = GetU16(t);
    if (id && id != fid) return id;
    f->id = fid;
    ReadFont2Body(f, t);
    return fid;
}

// Once the tag is accepted, *out receives the font even when the result is an error, holding what
// could be read. The caller therefore has to free it in both cases.
int swf_ReadFontTag(Tag* t, Font** out) {
    if (!t || !out) return SWF_EARGUMENT;
    *out = nullptr;
    if (t->id != ST_DEFINEFONT && t->id != ST_DEFINEFONT2 && t->id != ST_DEFINEFONT3) return SWF_EARGUMENT;
    if (t->length < 2) return SWF_ETRUNCATED;
    Font* f = swf_NewFont();
    int result = SWF_OK;
    if (t->id == ST_DEFINEFONT) {
        swf_ReadDefineFont(0, f, t);
        // swf_ReadDefineFont returns only an id, so damage is detected afterwards from glyphs left
        // without a shape.
        for (int i = 0; i < f->glyphCount && result == SWF_OK; ++i)
            if (!f->glyphs[i].shape) result = SWF_EDATA;
    } else {
        SetTagPos(t, 0);
        f->id = GetU16(t);
        result = ReadFont2Body(f, t);
    }
    *out = f;
    return result;
}

int swf_FontEmSize(const Font* f) { return f && f->version == 3 ? 1024 * 20 : 1024; }

// Walks the whole tag list, so a later definition of the same id replaces the glyphs of an earlier
// one. With id 0 the first font read sets the id that the following tags must match. A font that
// is not found still returns 0, with *out null.
int swf_FontFromMovie(Movie* movie, int id, Font** out) {
    if (!movie || !out) return -1;
    *out = nullptr;
    Font* f = swf_NewFont();
    int wanted = id;
    for (Tag* t = movie->firstTag; t; t = t->next) {
        int got = wanted;
        switch (t->id) {
        case ST_DEFINEFONT:
            got = swf_ReadDefineFont(wanted, f, t);
            break;
        case ST_DEFINEFONT2:
            got = swf_ReadDefineFont2(wanted, f, t);
            break;
        case ST_DEFINEFONTINFO:
        case ST_DEFINEFONTINFO2:
            got = swf_ReadFontInfo(wanted, f, t);
            break;
        case ST_GLYPHNAMES:
            got = swf_ReadGlyphNames(wanted, f, t);
            break;
        case ST_DEFINETEXT:
        case ST_DEFINETEXT2:
            // Text is used only once the font's definition has been read. Advances are asked for
            // only when the font has no layout to supply them.
            if (wanted && f->id == wanted) swf_TextRecordsIntoFont(wanted, f, t, f->layout ? 0 : TEXT_WALK_ADVANCES);
            break;
        default:
            break;
        }
        if (got > 0) wanted = got;
    }
    // The id in f stays 0 until a definition has been accepted, so this also catches a movie where
    // none matched.
    if (f->id != wanted || !wanted) {
        swf_FontFree(f);
        return 0;
    }
    *out = f;
    return 0;
}

// Glyphs without a shape are left out entirely, which renumbers those behind them.
// swf_WriteFontInfo skips the same glyphs, so its codes line up with this tag. Calls of
// swf_SetBareShape with a null tag only measure.
int swf_WriteDefineFont(Tag* t, Font* f) {
    if (!t || !f) return -1;
    int shapes = 0;
    uint32_t size = 0;
    for (int i = 0; i < f->glyphCount; ++i) {
        if (!f->glyphs[i].shape) continue;
        shapes++;
        size += static_cast<uint32_t>(swf_SetBareShape(nullptr, f->glyphs[i].shape));
    }
    // The last offset is 2 * shapes + all sizes but the last glyph's; check
    // the whole table before a byte is written.
    if (2u * shapes + size > 0xFFFFu + 1u) {
        fprintf(swf_MessageStream(), "tagwright: font %d too large for DEFINEFONT offsets\n", f->id);
        return -1;
    }
    SetU16(t, static_cast<uint16_t>(f->id));
    if (!shapes) {
        fprintf(swf_MessageStream(), "tagwright: warning: Font is empty\n");
        // A first offset of 0 reads back as a count of 0 glyphs.
        SetU16(t, 0);
        return 0;
    }
    // The first shape follows the table directly; this value is also what the reader halves to get
    // the glyph count.
    uint32_t offset = 2u * shapes;
    for (int i = 0; i < f->glyphCount; ++i) {
        if (!f->glyphs[i].shape) continue;
        if (offset > 0xFFFF) {
            fprintf(swf_MessageStream(), "tagwright: font %d too large for DEFINEFONT offsets\n", f->id);
            return -1;
        }
        SetU16(t, static_cast<uint16_t>(offset));
        offset += static_cast<uint32_t>(swf_SetBareShape(nullptr, f->glyphs[i].shape));
    }
    for (int i = 0; i < f->glyphCount; ++i)
        if (f->glyphs[i].shape) swf_SetBareShape(t, f->glyphs[i].shape);
    return 0;
}

int swf_WriteFontInfo(Tag* t, Font* f) {
    if (!t || !f) return -1;
    SetU16(t, static_cast<uint16_t>(f->id));
    // The length is stored in one byte, so longer names are cut at 255.
    size_t len = f->name ? std::min<size_t>(strlen(f->name), 255) : 0;
    SetU8(t, static_cast<uint8_t>(len));
    SetBlock(t, reinterpret_cast<const uint8_t*>(f->name), static_cast<int>(len));
    // One flag sets the width for the whole code list, so a single code above 255 makes all of
    // them two bytes wide.
    bool wide = f->glyphCount > 255;
    for (int i = 0; i < f->glyphCount; ++i)
        if (f->glyphCodes[i] > 255) wide = true;
    uint8_t flags = 0;
    if (f->style & FONT_STYLE_BOLD) flags |= 0x02;
    if (f->style & FONT_STYLE_ITALIC) flags |= 0x04;
    if (f->encoding & FONT_ENCODING_ANSI) flags |= 0x08;
    if (f->encoding & FONT_ENCODING_SHIFTJIS) flags |= 0x10;
    if (f->encoding & FONT_ENCODING_SMALLTEXT) flags |= 0x20;
    if (wide) flags |= 0x01;
    SetU8(t, flags);
    for (int i = 0; i < f->glyphCount; ++i) {
        if (!f->glyphs[i].shape) continue;
        if (wide) SetU16(t, f->glyphCodes[i]);
        else SetU8(t, static_cast<uint8_t>(f->glyphCodes[i]));
    }
    return 0;
}

int swf_WriteDefineFont2(Tag* t, Font* f) {
    if (!t || !f) return -1;
    SetU16(t, static_cast<uint16_t>(f->id));
    // Offsets are written with 32 bits and codes with 16, whatever their values, so no size check
    // like the one in swf_WriteDefineFont is needed.
    uint8_t flags = 0x08 | 0x04;
    if (f->layout) flags |= 0x80;
    if (f->style & FONT_STYLE_BOLD) flags |= 0x01;
    if (f->style & FONT_STYLE_ITALIC) flags |= 0x02;
    if (f->encoding & FONT_ENCODING_ANSI) flags |= 0x10;
    if (f->encoding & FONT_ENCODING_SMALLTEXT) flags |= 0x20;
    if (f->encoding & FONT_ENCODING_SHIFTJIS) flags |= 0x40;
    SetU8(t, flags);
    SetU8(t, 0);
    size_t len = f->name ? std::min<size_t>(strlen(f->name), 255) : 0;
    SetU8(t, static_cast<uint8_t>(len));
    SetBlock(t, reinterpret_cast<const uint8_t*>(f->name), static_cast<int>(len));
    SetU16(t, f->glyphCount);
    uint32_t table = t->length;
    // Reserves the offset table, which is filled in once the positions are known. The extra entry
    // is for the code table.
    SetBlock(t, nullptr, 4 * (f->glyphCount + 1));
    // Stores the current end of the tag, relative to the table, as entry i in little-endian order.
    // With 3 glyphs the table takes 16 bytes, so the first entry is 16. It goes through t->data on
    // each call, so no pointer into the buffer is held across writes.
    auto patch = [&](int i) {
        uint32_t v = t->length - table;
        for (int b = 0; b < 4; ++b) t->data[table + 4 * i + b] = static_cast<uint8_t>(v >> (8 * b));
    };
    for (int i = 0; i < f->glyphCount; ++i) {
        patch(i);
        // Blank glyphs keep their index here, unlike in a DEFINEFONT; their single byte is what
        // ReadFont2Body takes for a blank.
        if (f->glyphs[i].shape) swf_SetBareShape(t, f->glyphs[i].shape);
        else SetU8(t, 0);
    }
    patch(f->glyphCount);
    for (int i = 0; i < f->glyphCount; ++i) SetU16(t, f->glyphCodes[i]);
    if (f->layout) {
        SetU16(t, static_cast<uint16_t>(f->layout->ascent));
        SetU16(t, static_cast<uint16_t>(f->layout->descent));
        SetU16(t, static_cast<uint16_t>(f->layout->leading));
        for (int i = 0; i < f->glyphCount; ++i) SetU16(t, static_cast<uint16_t>(f->glyphs[i].advance));
        for (int i = 0; i < f->glyphCount; ++i) {
            // Each RECT has to begin on a byte boundary, where the reader looks for it.
            swf_TagEndBitRun(t);
            swf_SetRect(t, &f->layout->bounds[i]);
        }
        swf_TagEndBitRun(t);
        SetU16(t, f->layout->kerningCount);
        for (int i = 0; i < f->layout->kerningCount; ++i) {
            SetU16(t, f->layout->kerning[i].first);
            SetU16(t, f->layout->kerning[i].second);
            SetU16(t, static_cast<uint16_t>(f->layout->kerning[i].adjustment));
        }
    }
    return 0;
}

int swf_FontInitUsage(Font* f) {
    if (!f) return -1;
    if (f->usage) {
        fprintf(swf_MessageStream(), "Usage initialized twice");
        return -1;
    }
    f->usage = static_cast<GlyphUsage*>(swf_AllocZero(sizeof(GlyphUsage)));
    // One mark per glyph, so the marks are valid only while glyphCount stands. Until reduction a
    // mark is 0 or 1; afterwards it is a glyph index, or -1 for a dropped glyph.
    f->usage->marks = static_cast<int32_t*>(swf_AllocZero(sizeof(int32_t) * (f->glyphCount ? f->glyphCount : 1)));
    return 0;
}

namespace {

// Needs f->usage to exist, which the callers ensure. Codes outside the map or without a glyph are
// ignored.
void UseCode(Font* f, uint32_t code) {
    if (code >= f->codeMapSize || !f->codeMap) return;
    int g = f->codeMap[code];
    if (g >= 0 && g < f->glyphCount) f->usage->marks[g] = 1;
}

}  // namespace

// Treats each byte as a code of its own, so it reaches codes 1 to 255; swf_FontUseUTF8 decodes
// longer sequences first.
int swf_FontUseText(Font* f, const uint8_t* text) {
    if (!f || !text) return -1;
    if (!f->usage) swf_FontInitUsage(f);
    for (; *text; ++text) UseCode(f, *text);
    return 0;
}

int swf_FontUseUTF8(Font* f, const uint8_t* text) {
    if (!f || !text) return -1;
    if (!f->usage) swf_FontInitUsage(f);
    while (*text) UseCode(f, swf_DecodeUtf8(&text));
    return 0;
}

int swf_FontUseGlyph(Font* f, int glyph) {
    if (!f || glyph < 0 || glyph >= f->glyphCount) return -1;
    if (!f->usage) swf_FontInitUsage(f);
    f->usage->marks[glyph] = 1;
    return 0;
}

void swf_FontReleaseUsage(Font* f) {
    if (!f || !f->usage) return;
    swf_Free(f->usage->marks);
    swf_Free(f->usage);
    f->usage = nullptr;
}

// Empties unused glyphs but leaves the indices and glyphCount alone, so text that refers to glyphs
// by index still fits. Marks 1, 0, 1 become 0, -1, 2. Layout and names are discarded, and a second
// call is refused because the marks have changed meaning.
int swf_FontReduce(Font* f) {
    if (!f || !f->usage || f->usage->reduced) return -1;
    for (int i = 0; i < f->glyphCount; ++i) {
        // A glyph needs both a mark and a shape to stay; a marked one without a shape is dropped
        // as well.
        if (f->glyphs[i].shape && f->usage->marks[i]) {
            f->usage->marks[i] = i;
            continue;
        }
        swf_ShapeDestroy(f->glyphs[i].shape);
        f->glyphs[i].shape = nullptr;
        f->glyphs[i].advance = 0;
        f->glyphCodes[i] = 0;
        f->usage->marks[i] = -1;
    }
    uint32_t size = 0;
    for (uint32_t c = 0; c < f->codeMapSize; ++c) {
        int g = f->codeMap[c];
        if (g >= 0 && (g >= f->glyphCount || f->usage->marks[g] < 0)) f->codeMap[c] = -1;
        // Tracks the end of the last code still in use, so the map can be cut there: if only code
        // 65 is left, the size becomes 66. The buffer itself is not reallocated.
        if (f->codeMap[c] >= 0) size = c + 1;
    }
    f->codeMapSize = size;
    FreeLayout(f);
    FreeGlyphNames(f);
    swf_Free(f->name);
    f->name = nullptr;
    f->usage->reduced = 1;
    return f->glyphCount;
}

// Closes the gaps left by swf_FontReduce and so changes glyph indices. Marks 0, -1, 2 turn into 0,
// -1, 1, which serves as the table from old to new index.
int swf_FontCompact(Font* f) {
    if (!f || !f->usage || !f->usage->reduced) return -1;
    int n = 0;
    for (int i = 0; i < f->glyphCount; ++i) {
        if (f->usage->marks[i] < 0) continue;
        f->glyphs[n] = f->glyphs[i];
        f->glyphCodes[n] = f->glyphCodes[i];
        f->usage->marks[i] = n;
        n++;
    }
    // Must come before the marks are reset below, since it still looks them up by old index: a
    // code that led to glyph 2 now leads to glyph 1.
    for (uint32_t c = 0; c < f->codeMapSize; ++c)
        if (f->codeMap[c] >= 0) f->codeMap[c] = f->usage->marks[f->codeMap[c]];
    for (int i = 0; i < n; ++i) f->usage->marks[i] = i;
    // Slots past n still hold copies of moved shape pointers. Lowering the count keeps FreeGlyphs
    // from destroying those shapes twice.
    f->glyphCount = static_cast<uint16_t>(n);
    return n;
}

void swf_FontSortGlyphs(Font* f) {
    if (!f || !f->glyphCount) return;
    int n = f->glyphCount;
    // perm[i]: the old index of the glyph now at i.
    std::vector<int> order(n);
    for (int i = 0; i < n; ++i) order[i] = i;
    // The stable sort leaves glyphs with equal codes in their former order.
    std::stable_sort(order.begin(), order.end(),
                     [f](int a, int b) { return f->glyphCodes[a] < f->glyphCodes[b]; });
    // Reads from a copy, since writing in place would overwrite entries still to be moved.
    // Optional arrays such as the names may be null and are skipped.
    auto permute = [&](auto* array) {
        if (!array) return;
        std::vector<std::remove_reference_t<decltype(array[0])>> copy(array, array + n);
        for (int i = 0; i < n; ++i) array[i] = copy[order[i]];
    };
    permute(f->glyphs);
    permute(f->glyphCodes);
    permute(f->glyphNames);
    if (f->layout) permute(f->layout->bounds);
    if (f->usage) {
        permute(f->usage->marks);
        // After reduction a mark is its glyph's own index.
        if (f->usage->reduced)
            for (int i = 0; i < n; ++i)
                if (f->usage->marks[i] >= 0) f->usage->marks[i] = i;
    }
    // The inverse of order, needed because the map stores old indices. Codes 67, 65, 66 give order
    // 1, 2, 0 and newIndex 2, 0, 1, so the code 67 that led to glyph 0 now leads to glyph 2.
    std::vector<int> newIndex(n);
    for (int i = 0; i < n; ++i) newIndex[order[i]] = i;
    for (uint32_t c = 0; c < f->codeMapSize; ++c)
        if (f->codeMap[c] >= 0 && f->codeMap[c] < n) f->codeMap[c] = newIndex[f->codeMap[c]];
}

void swf_FontCreateLayout(Font* f, int16_t ascent, int16_t descent, int16_t leading) {
    if (!f) return;
    FreeLayout(f);
    f->layout = static_cast<FontLayout*>(swf_AllocZero(sizeof(FontLayout)));
    f->layout->ascent = ascent;
    f->layout->descent = descent;
    f->layout->leading = leading;
    f->layout->bounds = static_cast<Rect*>(swf_AllocZero(sizeof(Rect) * (f->glyphCount ? f->glyphCount : 1)));
    f->layout->kerning = static_cast<KerningPair*>(swf_AllocZero(sizeof(KerningPair)));
}

void swf_FontComputeLayout(Font* f) {
    if (!f || !f->glyphCount || f->layout) return;
    // The very low start values let the first glyph set ascent and descent. An existing layout is
    // never recomputed.
    swf_FontCreateLayout(f, -32767, -32767, 0);
    for (int i = 0; i < f->glyphCount; ++i) {
        FontGlyph& g = f->glyphs[i];
        Rect b{};
        if (g.shape) {
            ShapeOutline* o = swf_ShapeToOutline(g.shape);
            if (!o) {
                // The glyph keeps empty bounds; the rest of the font is fine.
                fprintf(swf_MessageStream(), "Shape parse error\n");
            } else {
                swf_OutlineBounds(&b, o);
                swf_OutlineRelease(o);
                swf_Free(o);
            }
        }
        f->layout->bounds[i] = b;
        // An advance is kept while the right edge of the shape lies between half and one and a
        // half times its value, else that edge replaces it. For an advance of 400 the range is 200
        // to 600, so an edge of 700 becomes the new advance.
        if (b.xmax > g.advance * 3 / 2 || b.xmax < g.advance / 2) g.advance = static_cast<int16_t>(b.xmax);
        // The y axis points down: the part above the baseline is negative, so ascent is the
        // largest -ymin and descent the largest ymax.
        if (-b.ymin > f->layout->ascent) f->layout->ascent = static_cast<int16_t>(-b.ymin);
        if (b.ymax > f->layout->descent) f->layout->descent = static_cast<int16_t>(b.ymax);
    }
}

void swf_FontFinishLayout(Font* f) {
    if (!f) return;
    if (!f->layout) swf_FontComputeLayout(f);
    swf_FontSortGlyphs(f);
}

void swf_FontFree(Font* f) {
    if (!f) return;
    // The glyph and name arrays are released while glyphCount is still readable; the struct itself
    // goes last.
    FreeGlyphs(f);
    FreeLayout(f);
    FreeGlyphNames(f);
    swf_FontReleaseUsage(f);
    swf_Free(f->codeMap);
    swf_Free(f->glyphCodes);
    swf_Free(f->name);
    swf_Free(f);
}

int swf_FontIsBold(const Font* f) { return f && (f->style & FONT_STYLE_BOLD); }
int swf_FontIsItalic(const Font* f) { return f && (f->style & FONT_STYLE_ITALIC); }

// Returns the number of font tags seen, and a null callback just counts. The name handed to the
// callback is freed right after it returns, so a callback that keeps it must copy it.
int swf_FontEnumerate(Movie* movie, swf_FontCallback callback, void* user) {
    if (!movie) return -1;
    int n = 0;
    for (Tag* t = movie->firstTag; t; t = t->next) {
        if (!IsFontTag(t->id)) continue;
        n++;
        if (!callback) continue;
        TagReadPos saved = swf_TagSavePos(t);
        SetTagPos(t, 0);
        int id = GetU16(t);
        char* name = nullptr;
        if (t->id == ST_DEFINEFONT2) {
            // Steps over the flags and language bytes that precede the name. A DEFINEFONT has no
            // name field and is reported with an empty string.
            GetU8(t);
            GetU8(t);
            name = ReadName(t);
        }
        callback(user, id, name ? name : "");
        swf_Free(name);
        swf_TagRestorePos(t, saved);
    }
    return n;
}
