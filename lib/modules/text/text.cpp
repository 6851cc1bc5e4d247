/*
 * Turns strings into the glyph records of text tags, and walks such records to print them, take
 * advances into a font or hand them to a callback. Writing takes two passes over the string:
 * swf_TextCountBits finds the bit widths, which the tag states once, and swf_SetGlyphRecord then
 * packs glyph indices and advances in those widths. Both passes must get the same text, size and
 * encoding, or a value may not fit its field. swf_WalkTextRecords reads the same layout back and
 * serves the smaller reading functions. Measuring and drawing share the character lookup but touch
 * no tag.
 */
#include <tagwright/modules/text.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include <tagwright/mem.h>
#include <tagwright/movie.h>
#include <tagwright/modules/shapeparse.h>

namespace {

constexpr int kMaxGlyphsPerRecord = 127;
constexpr uint8_t kRecordType = 0x80;

// The glyph of a character code, -1 for none; never reads past the map.
int GlyphOf(const Font* f, uint32_t code) {
    if (!f->codeMap || code >= f->codeMapSize) return -1;
    int g = f->codeMap[code];
    return g >= 0 && g < f->glyphCount ? g : -1;
}

// Only the exact name "UTF8" selects decoding; an unknown name is reported and the text is then
// read one byte per character.
bool IsUtf8(const char* encoding) {
    if (!strcmp(encoding, "UTF8")) return true;
    if (strcmp(encoding, "iso-8859-1")) fprintf(swf_MessageStream(), "Unknown encoding: %s", encoding);
    return false;
}

uint32_t NextChar(const uint8_t** text, bool utf8) {
    if (utf8) return swf_DecodeUtf8(text);
    return *(*text)++;
}

// size * v / 2000 in 64 bits: bounds read from a damaged font may be any
// 32-bit value; the result is kept inside int32.
int32_t Scaled(int size, int32_t v) {
    int64_t r = int64_t(size) * v / 2000;
    return static_cast<int32_t>(std::clamp<int64_t>(r, INT32_MIN, INT32_MAX));
}

int WithinInt(int64_t v) { return int(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

int TextAdvance(const Font* f, int glyph, int size) { return Scaled(size, f->glyphs[glyph].advance); }

}  // namespace

// The lead byte tells how many bytes follow, up to five; a byte that is no lead is returned as it
// stands. The caller must check for the terminating zero first, since the cursor moves on at least
// one byte.
uint32_t swf_DecodeUtf8(const uint8_t** cursor) {
    const uint8_t* p = *cursor;
    uint32_t lead = p[0];
    int extra = 0;
    if ((lead & 0xE0) == 0xC0) extra = 1;
    else if ((lead & 0xF0) == 0xE0) extra = 2;
    else if ((lead & 0xF8) == 0xF0) extra = 3;
    else if ((lead & 0xFC) == 0xF8) extra = 4;
    else if ((lead & 0xFE) == 0xFC) extra = 5;
    for (int i = 1; i <= extra; ++i) {
        // A zero inside a sequence is the end of the string: the lead is returned alone, so the
        // cursor cannot jump past the zero.
        if (!p[i]) {
            extra = 0;
            break;
        }
    }
    if (!extra) {
        *cursor = p + 1;
        return lead;
    }
    // The mask keeps the value bits of the lead: for C3 A9 extra is 1, the mask is 0x1F, and 3 <<
    // 6 | 0x29 gives 0xE9.
    uint32_t value = lead & (0x3Fu >> extra);
    for (int i = 1; i <= extra; ++i) value = (value << 6) | (p[i] & 0x3Fu);
    *cursor = p + extra + 1;
    return value;
}

int swf_SetTextStyle(Tag* t, const Font* f, uint16_t height, const Rgba* color, int32_t x, int32_t y) {
    if (!t) return -1;
    uint8_t flags = kRecordType;
    if (f) flags |= 0x08;
    if (color) flags |= 0x04;
    if (x) flags |= 0x01;
    if (y) flags |= 0x02;
    SetU8(t, flags);
    if (f) SetU16(t, static_cast<uint16_t>(f->id));
    if (color) {
        if (t->id == ST_DEFINETEXT2) swf_SetRGBA(t, color);
        else swf_SetRGB(t, color);
    }
    auto position = [t](int32_t v, const char* warning) {
        // Since an argument of 0 leaves the field out, TEXT_POSITION_ZERO is how a caller gets a 0
        // written.
        if (v == TEXT_POSITION_ZERO) v = 0;
        else if (v < -32768 || v > 32767) fprintf(swf_MessageStream(), warning, v);
        SetS16(t, v);
    };
    if (x) position(x, "Warning: Horizontal char position overflow: %d\n");
    if (y) position(y, "Warning: Vertical char position overflow: %d\n");
    // The height shares the font's flag but comes after the positions; the walker reads in the
    // same order.
    if (f) SetU16(t, height);
    return 0;
}

int swf_TextCountBits(const Font* f, const uint8_t* text, int size, int* glyphBits, int* advanceBits,
                      const char* encoding) {
    if (!text || !f || !glyphBits || !advanceBits || !f->codeMap) return -1;
    bool utf8 = IsUtf8(encoding ? encoding : "iso-8859-1");
    int gbits = 0, abits = 0;
    while (*text) {
        int g = GlyphOf(f, NextChar(&text, utf8));
        // Characters without a glyph are skipped here just as in swf_SetGlyphRecord, so the widths
        // are measured on the glyphs it writes.
        if (g < 0) continue;
        gbits = swf_CountUBits(static_cast<uint32_t>(g), gbits);
        abits = swf_CountBits(TextAdvance(f, g, size), abits);
    }
    *glyphBits = gbits & 0xFFFF;
    *advanceBits = abits & 0xFFFF;
    return 0;
}

int swf_TextCountBitsUTF8(const Font* f, const uint8_t* text, int size, int* glyphBits, int* advanceBits) {
    return swf_TextCountBits(f, text, size, glyphBits, advanceBits, "UTF8");
}

int swf_SetGlyphRecord(Tag* t, const Font* f, const uint8_t* text, int size, int glyphBits, int advanceBits,
                       const char* encoding) {
    if (!t || !f || !text || !f->codeMap) return -1;
    bool utf8 = IsUtf8(encoding ? encoding : "iso-8859-1");
    uint32_t countAt = t->length;
    // The count is not known yet: a zero holds its place and is overwritten through the offset,
    // which stays good if the data moves.
    SetU8(t, 0);
    int count = 0;
    while (*text) {
        int g = GlyphOf(f, NextChar(&text, utf8));
        if (g < 0) continue;
        // Tested only when another glyph is at hand, so 127 glyphs make one record and 300 make
        // records of 127, 127 and 46. A full record is thus not followed by one with a count of 0,
        // which the walker would take for the end.
        if (count == kMaxGlyphsPerRecord) {
            // A record holds 127 glyphs; the rest go on in a record of its
            // own without style fields, where the pen already is.
            t->data[countAt] = static_cast<uint8_t>(count);
            swf_TagEndBitRun(t);
            SetU8(t, kRecordType);
            countAt = t->length;
            SetU8(t, 0);
            count = 0;
        }
        SetBits(t, static_cast<uint32_t>(g), glyphBits);
        SetBits(t, static_cast<uint32_t>(TextAdvance(f, g, size)), advanceBits);
        count++;
    }
    t->data[countAt] = static_cast<uint8_t>(count);
    swf_TagEndBitRun(t);
    return 0;
}

int swf_SetGlyphRecordUTF8(Tag* t, const Font* f, const uint8_t* text, int size, int glyphBits, int advanceBits) {
    return swf_SetGlyphRecord(t, f, text, size, glyphBits, advanceBits, "UTF8");
}

uint32_t swf_TextWidth(const Font* f, const uint8_t* text, int scale) {
    if (!f || !text) return 0;
    int64_t sum = 0;
    for (; *text; ++text) {
        int g = GlyphOf(f, *text);
        // Each byte is one character here, and each advance loses its fraction before it is added:
        // two advances of 50 add 2 each, and a scale of 50 turns the 4 into 2. A scale of 0 leaves
        // the sum as it is.
        if (g >= 0) sum += f->glyphs[g].advance / 20;
    }
    if (scale) sum = int64_t(scale) * sum / 100;
    return static_cast<uint32_t>(WithinInt(sum));
}

Rect swf_TextBounds(Rect* out, const Font* f, const uint8_t* text, int size) {
    Rect r{};
    if (f && f->layout && text) {
        int64_t x = 0;
        // Moves a glyph's x bounds to where the pen stands; y needs no shift, as the pen moves
        // only sideways.
        auto at = [&x](int32_t v) { return static_cast<int32_t>(std::clamp<int64_t>(x + v, INT32_MIN, INT32_MAX)); };
        while (*text) {
            int g = GlyphOf(f, swf_DecodeUtf8(&text));
            if (g < 0) continue;
            const Rect& b = f->layout->bounds[g];
            Rect glyph{at(Scaled(size, b.xmin)), Scaled(size, b.ymin), at(Scaled(size, b.xmax)), Scaled(size, b.ymax)};
            r = swf_ExpandRectByRect(r, glyph);
            x += TextAdvance(f, g, size);
        }
    }
    if (out) *out = r;
    return r;
}

Rect swf_SetDefineText(Rect* out, Tag* t, const Font* f, const Rgba* color, const uint8_t* text, int size) {
    // The box written when the font has no layout, and returned, with nothing written, when the
    // tag, font or text is null.
    Rect r{0, 0, 20480, 20480};
    if (!t || !f || !text) {
        if (out) *out = r;
        return r;
    }
    // The helpers take size * 20, so a size of 100 becomes 2000 and Scaled returns font units
    // unchanged; the height field for it is 1024.
    if (f->layout) swf_TextBounds(&r, f, text, size * 20);
    else fprintf(swf_MessageStream(), "No layout information- can't compute text bbox accurately");
    swf_SetRect(t, &r);
    swf_SetMatrix(t, nullptr);
    int gbits = 0, abits = 0;
    swf_TextCountBits(f, text, size * 20, &gbits, &abits, "UTF8");
    SetU8(t, static_cast<uint8_t>(gbits));
    SetU8(t, static_cast<uint8_t>(abits));
    swf_SetTextStyle(t, f, static_cast<uint16_t>(size * 1024 / 100), color, 0, 0);
    swf_SetGlyphRecord(t, f, text, size * 20, gbits, abits, "UTF8");
    SetU8(t, 0);
    if (out) *out = r;
    return r;
}

// Returns the size of the last string written, its zero included: 3 for the text "hi", and without
// a text that of the variable name.
int swf_SetDefineEditText(Tag* t, uint16_t flags, int32_t xmin, int32_t ymin, int32_t xmax, int32_t ymax,
                          const char* text, const Rgba* color, int maxLength, uint16_t fontId, uint16_t height,
                          const EditTextLayout* layout, const char* variable) {
    if (!t) return -1;
    Rect r{xmin, ymin, xmax, ymax};
    swf_SetRect(t, &r);
    swf_TagEndBitRun(t);
    // Clears the five bits set below from the arguments, so that a caller's flags cannot announce
    // a field that is not written.
    flags &= 0x78DF;
    if (text) flags |= 0x8000;
    if (color) flags |= 0x0400;
    if (maxLength) flags |= 0x0200;
    if (fontId) flags |= 0x0100;
    if (layout) flags |= 0x0020;
    SetU8(t, static_cast<uint8_t>(flags >> 8));
    SetU8(t, static_cast<uint8_t>(flags));
    if (fontId) {
        SetU16(t, fontId);
        SetU16(t, height);
    }
    if (color) swf_SetRGBA(t, color);
    if (maxLength) SetU16(t, static_cast<uint16_t>(maxLength));
    if (layout) {
        SetU8(t, layout->align);
        SetU16(t, layout->leftMargin);
        SetU16(t, layout->rightMargin);
        SetU16(t, layout->indent);
        SetU16(t, layout->leading);
    }
    const char* var = variable ? variable : "";
    SetBlock(t, reinterpret_cast<const uint8_t*>(var), static_cast<int>(strlen(var) + 1));
    int written = static_cast<int>(strlen(var) + 1);
    if (text) {
        written = static_cast<int>(strlen(text) + 1);
        SetBlock(t, reinterpret_cast<const uint8_t*>(text), written);
    }
    return written;
}

int swf_WalkTextRecords(int id, Font* f, Tag* t, int options, swf_TextCallback callback, void* user) {
    if (!t || (t->id != ST_DEFINETEXT && t->id != ST_DEFINETEXT2)) return id;
    SetTagPos(t, 0);
    GetU16(t);
    Rect bounds;
    Matrix m;
    swf_GetRect(t, &bounds);
    swf_GetMatrix(t, &m);
    int gbits = GetU8(t), abits = GetU8(t);
    if (gbits > 32 || abits > 32) return id;
    // Positions add up advances a damaged font may make as large as 32 bits
    // allow: summed in 64 bits, handed on within int.
    int64_t x = 0;
    // Style and pen live outside the loop: a record without a field goes on with the last value,
    // which the continuation records of swf_SetGlyphRecord rely on.
    int y = 0, fontId = 0, height = 0;
    Rgba color{255, 0, 0, 0};
    std::vector<int> glyphs, advances;
    while (swf_TagBytesLeft(t)) {
        uint8_t flags = GetU8(t);
        if (!flags) break;
        if (flags & kRecordType) {
            if (flags & 0x08) fontId = GetU16(t);
            if (flags & 0x04) {
                if (t->id == ST_DEFINETEXT2) swf_GetRGBA(t, &color);
                else swf_GetRGB(t, &color);
            }
            if (flags & 0x01) x = static_cast<int16_t>(GetU16(t));
            if (flags & 0x02) y = static_cast<int16_t>(GetU16(t));
            if (flags & 0x08) height = GetU16(t);
        }
        if (!swf_TagBytesLeft(t)) break;
        int count = GetU8(t);
        if (!count) break;
        glyphs.clear();
        advances.clear();
        // Records in other fonts are still walked to keep the pen right; only printing and storing
        // advances depend on this.
        bool wanted = fontId == id && f;
        int64_t pos = 0;
        for (int i = 0; i < count; ++i) {
            // A record cut short ends here, and the callback gets the glyphs read so far.
            if (swf_TagBitsLeft(t) < static_cast<uint64_t>(gbits + abits)) break;
            int g = static_cast<int>(GetBits(t, gbits));
            int a = abits ? GetSBits(t, abits) : 0;
            glyphs.push_back(g);
            // Holds pen positions, not distances: from x = 100, advances of 60 and 50 give 100 and
            // 160, and the next record starts at 210.
            advances.push_back(WithinInt(x + pos));
            pos += a;
            if (wanted && g < f->glyphCount) {
                if (options & TEXT_WALK_PRINT) putchar(f->glyphCodes[g] & 0xFF);
                if (options & TEXT_WALK_ADVANCES) f->glyphs[g].advance = static_cast<int16_t>(int64_t(a) * 20);
            } else if (options & TEXT_WALK_PRINT) {
                putchar('?');
            }
        }
        if ((options & TEXT_WALK_PRINT) && wanted) putchar('\n');
        // The arrays are reused for the next record, so the callback must copy what it wants to
        // keep.
        if ((options & TEXT_WALK_CALLBACK) && callback)
            callback(user, glyphs.data(), advances.data(), static_cast<int>(glyphs.size()), fontId, height,
                     WithinInt(x), y, color);
        x = std::clamp<int64_t>(x + pos, INT32_MIN, INT32_MAX);
    }
    return id;
}

int swf_TextRecordsToCallback(Tag* t, swf_TextCallback callback, void* user) {
    // No 16-bit font id equals -1, and the font is null, so only the callback acts.
    return swf_WalkTextRecords(-1, nullptr, t, TEXT_WALK_CALLBACK, callback, user);
}

int swf_TextRecordsIntoFont(int id, Font* f, Tag* t, int options) {
    return swf_WalkTextRecords(id, f, t, options, nullptr, nullptr);
}

int swf_PrintTextTag(Tag* t, Font* f) {
    if (!t || !f || (t->id != ST_DEFINETEXT && t->id != ST_DEFINETEXT2)) return -1;
    swf_WalkTextRecords(f->id, f, t, TEXT_WALK_PRINT, nullptr, nullptr);
    return 0;
}

void swf_DrawText(Drawer* d, const Font* f, int size, const uint8_t* text) {
    if (!d || !f || !text) return;
    int x = 0;
    while (*text) {
        uint32_t code = swf_DecodeUtf8(&text);
        int g = GlyphOf(f, code);
        if (g < 0) {
            fprintf(swf_MessageStream(), "No char %d in font %s\n", static_cast<int>(code), f->name ? f->name : "?");
            continue;
        }
        ShapeOutline* o = swf_ShapeToOutline(f->glyphs[g].shape);
        for (OutlineSegment* s = o ? o->segments : nullptr; s; s = s->next) {
            auto map = [&](int32_t px, int32_t py) {
                // size is a percentage, and 20 font units make one drawing unit: at size 50 a px
                // of 400 lands 10 to the right of the pen.
                return DrawerPoint{static_cast<float>(size * double(px) / 100.0 / 20.0 + x),
                                   static_cast<float>(size * double(py) / 100.0 / 20.0)};
            };
            DrawerPoint p = map(s->x, s->y);
            if (s->kind == SEG_MOVE) d->MoveTo(d, &p);
            else if (s->kind == SEG_LINE) d->LineTo(d, &p);
            else {
                DrawerPoint c = map(s->cx, s->cy);
                d->CurveTo(d, &c, &p);
            }
        }
        if (o) {
            swf_OutlineRelease(o);
            swf_Free(o);
        }
        // Kept inside int: a damaged font may carry any advances.
        double next = std::trunc(x + size * double(f->glyphs[g].advance) / 100.0 / 20.0);
        x = static_cast<int>(std::clamp(next, -1e9, 1e9));
    }
}
