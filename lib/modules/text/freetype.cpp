// Outline font files through FreeType. Glyphs are loaded unscaled, in font
// units, and scaled to the 1024-unit em of movie fonts; y is turned to point
// down. Cubic segments (OpenType CFF outlines) become two quadratic ones each.
#include <tagwright/modules/font.h>

#include <cstdio>

#ifdef TAGWRIGHT_HAVE_FREETYPE

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <tagwright/mem.h>
#include <tagwright/modules/drawer.h>
#include <tagwright/modules/shapeparse.h>

#include "fontcodes.h"

namespace {

// Builds a Font from an outline font file. swf_LoadTrueTypeFont collects the character codes, then
// has FreeType walk each outline through the Sink callbacks, which feed a Drawer whose result
// becomes the glyph's shape. The callbacks share one OutlineSink per glyph; its last point gives
// SinkCubic the start of its curve. The code map, layout, bounds and kerning follow in that order,
// since ReadKerning writes into the layout and needs the glyph codes. Without FreeType, the loader
// is reduced to a warning and a null result.
constexpr double kEm = 1024.0;

struct OutlineSink {
    Drawer* drawer;
    double scale;  // font units to pixels of the drawer (em units / 20)
    // The current point in unscaled font units with y up, because SinkCubic does its arithmetic
    // before scaling.
    FT_Vector last;
};

// With 2048 units per em the scale is 0.5 / 20 = 0.025, so (1000, 1400) becomes (25, -35).
DrawerPoint ToPoint(const OutlineSink* s, const FT_Vector* v) {
    return DrawerPoint{static_cast<float>(v->x * s->scale), static_cast<float>(-v->y * s->scale)};
}

// Returning 0 lets FreeType go on; another value would stop the walk. FreeType closes each contour
// itself, so no sink has to.
int SinkMove(const FT_Vector* to, void* user) {
    auto* s = static_cast<OutlineSink*>(user);
    DrawerPoint p = ToPoint(s, to);
    s->drawer->MoveTo(s->drawer, &p);
    s->last = *to;
    return 0;
}

int SinkLine(const FT_Vector* to, void* user) {
    auto* s = static_cast<OutlineSink*>(user);
    DrawerPoint p = ToPoint(s, to);
    s->drawer->LineTo(s->drawer, &p);
    s->last = *to;
    return 0;
}

// TrueType curves are already quadratic and pass through unchanged.
int SinkConic(const FT_Vector* control, const FT_Vector* to, void* user) {
    auto* s = static_cast<OutlineSink*>(user);
    DrawerPoint c = ToPoint(s, control), p = ToPoint(s, to);
    s->drawer->CurveTo(s->drawer, &c, &p);
    s->last = *to;
    return 0;
}

// A cubic split at its middle, each half approximated by the quadratic whose
// control point is where the half's tangents meet (estimated as 3/4 of each
// control leg, averaged): close for the gentle curves of glyph outlines.
int SinkCubic(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
    auto* s = static_cast<OutlineSink*>(user);
    double p0x = s->last.x, p0y = s->last.y;
    double ax = c1->x, ay = c1->y, bx = c2->x, by = c2->y, p3x = to->x, p3y = to->y;
    // The point at t = 1/2, where the two halves join. For x values 0, 0, 8, 8 it is (0 + 0 + 24 +
    // 8) / 8 = 4.
    double mx = (p0x + 3 * ax + 3 * bx + p3x) / 8, my = (p0y + 3 * ay + 3 * by + p3y) / 8;
    // First half: P0, (P0+A)/2, (P0+2A+B)/4, M.
    double h1x = (p0x + ax) / 2, h1y = (p0y + ay) / 2;
    double h2x = (p0x + 2 * ax + bx) / 4, h2y = (p0y + 2 * ay + by) / 4;
    // Averages both end legs of the half, each lengthened by half. In the same example h1x = 0 and
    // h2x = 2, so q1x = (3 * 2 - 0 - 4) / 4 = 0.5.
    double q1x = (3 * (h1x + h2x) - p0x - mx) / 4, q1y = (3 * (h1y + h2y) - p0y - my) / 4;
    // Second half: M, (A+2B+P3)/4, (B+P3)/2, P3. The example gives 6 and 8, and q2x = (42 - 4 - 8)
    // / 4 = 7.5.
    double k1x = (ax + 2 * bx + p3x) / 4, k1y = (ay + 2 * by + p3y) / 4;
    double k2x = (bx + p3x) / 2, k2y = (by + p3y) / 2;
    double q2x = (3 * (k1x + k2x) - mx - p3x) / 4, q2y = (3 * (k1y + k2y) - my - p3y) / 4;
    // Works like ToPoint but takes doubles, as an FT_Vector would lose the fractions.
    auto pt = [s](double x, double y) {
        return DrawerPoint{static_cast<float>(x * s->scale), static_cast<float>(-y * s->scale)};
    };
    DrawerPoint c = pt(q1x, q1y), m = pt(mx, my), d = pt(q2x, q2y), e = pt(p3x, p3y);
    s->drawer->CurveTo(s->drawer, &c, &m);
    s->drawer->CurveTo(s->drawer, &d, &e);
    s->last = *to;
    return 0;
}

// Rounds to the nearest unit and clamps before narrowing, so a large value cannot wrap: at scale
// 1.024, 500 gives 512 and 40000 gives 32767 instead of 40960.
int16_t EmUnits(double v, double scale) {
    double r = std::lround(v * scale);
    return static_cast<int16_t>(std::clamp(r, -32768.0, 32767.0));
}

// The pairs of format-0 subtables of the kerning table, bounded by its size.
void ReadKerning(FT_Face face, Font* f, const std::vector<int>& glyphOfIndex, double scale) {
    FT_ULong length = 0;
    // With a zero length FreeType only reports the table's size; a nonzero result means an error,
    // such as no such table.
    if (FT_Load_Sfnt_Table(face, TTAG_kern, 0, nullptr, &length) || length < 4) return;
    std::vector<uint8_t> kern(length);
    if (FT_Load_Sfnt_Table(face, TTAG_kern, 0, kern.data(), &length)) return;
    // Big-endian read that yields 0 past the end, so a cut-off table reads as zeros.
    auto u16 = [&](size_t at) -> unsigned { return at + 2 <= length ? (kern[at] << 8) | kern[at + 1] : 0; };
    std::vector<KerningPair> pairs;
    if (u16(0) != 0) return;  // the Apple form is not read
    unsigned tables = u16(2);
    size_t at = 4;
    for (unsigned i = 0; i < tables && at + 6 <= length; ++i) {
        unsigned subLength = u16(at + 2), coverage = u16(at + 4);
        // Takes format 0 (high byte), horizontal (bit 0), not cross-stream (bit 2): 0x0001 passes,
        // 0x0005 and 0x0201 do not.
        if ((coverage >> 8) == 0 && (coverage & 0x1) && !(coverage & 0x4)) {
            unsigned n = u16(at + 6);
            for (unsigned k = 0; k < n; ++k) {
                // Pairs start after a 6-byte subtable header and 8 bytes of format-0 header, so
                // pair 1 lies at offset 20.
                size_t p = at + 14 + 6 * size_t(k);
                if (p + 6 > length) break;
                unsigned left = u16(p), right = u16(p + 2);
                int value = static_cast<int16_t>(u16(p + 4));
                if (left >= glyphOfIndex.size() || right >= glyphOfIndex.size()) continue;
                int a = glyphOfIndex[left], b = glyphOfIndex[right];
                // Pairs whose glyphs have no collected character are dropped, and the cap keeps
                // the count within kerningCount's 16 bits.
                if (a < 0 || b < 0 || pairs.size() >= 0xFFFF) continue;
                pairs.push_back({f->glyphCodes[a], f->glyphCodes[b], EmUnits(value, scale)});
            }
        }
        // A length below the header's own size would stall the walk or land inside the header.
        if (subLength < 6) break;
        at += subLength;
    }
    f->layout->kerningCount = static_cast<uint16_t>(pairs.size());
    swf_Free(f->layout->kerning);
    // One spare entry keeps the allocation nonempty when no pair was found.
    f->layout->kerning = static_cast<KerningPair*>(swf_AllocZero(sizeof(KerningPair) * (pairs.size() + 1)));
    std::copy(pairs.begin(), pairs.end(), f->layout->kerning);
}

}  // namespace

Font* swf_LoadTrueTypeFont(const char* path) {
    if (!path) return nullptr;
    FT_Library library;
    if (FT_Init_FreeType(&library)) {
        fprintf(swf_MessageStream(), "tagwright: FreeType does not start\n");
        return nullptr;
    }
    FT_Face face;
    if (FT_New_Face(library, path, 0, &face)) {
        fprintf(swf_MessageStream(), "tagwright: %s is not a font file FreeType reads\n", path);
        FT_Done_FreeType(library);
        return nullptr;
    }
    // The em size becomes a divisor below, so zero is refused here.
    if (!FT_IS_SCALABLE(face) || face->units_per_EM == 0 || FT_Select_Charmap(face, FT_ENCODING_UNICODE)) {
        fprintf(swf_MessageStream(), "tagwright: %s has no scalable outlines with a Unicode map\n", path);
        FT_Done_Face(face);
        FT_Done_FreeType(library);
        return nullptr;
    }
    double scale = kEm / face->units_per_EM;
    // One glyph per character code of 16 bits, in code order.
    std::vector<std::pair<uint16_t, FT_UInt>> chars;
    FT_UInt index = 0;
    for (FT_ULong code = FT_Get_First_Char(face, &index); index; code = FT_Get_Next_Char(face, code, &index)) {
        // Codes come in ascending order, so the first one above 0xFFFF ends the scan; the size cap
        // keeps glyphCount within 16 bits.
        if (code > 0xFFFF || chars.size() >= 0xFFFF) break;
        chars.push_back({static_cast<uint16_t>(code), index});
    }
    Font* f = swf_NewFont();
    f->version = 2;
    const char* family = face->family_name ? face->family_name : "";
    const char* style = face->style_name ? face->style_name : "";
    // Must match the formats below: "Sans" and "Bold" need 4 + 4 + 1 = 9 characters, while
    // "Regular" or an empty style adds nothing.
    size_t nameLength = strlen(family) + (strcmp(style, "Regular") && *style ? strlen(style) + 1 : 0);
    f->name = static_cast<char*>(swf_Alloc(nameLength + 1));
    if (strcmp(style, "Regular") && *style) snprintf(f->name, nameLength + 1, "%s %s", family, style);
    else snprintf(f->name, nameLength + 1, "%s", family);
    if (face->style_flags & FT_STYLE_FLAG_BOLD) f->style |= FONT_STYLE_BOLD;
    if (face->style_flags & FT_STYLE_FLAG_ITALIC) f->style |= FONT_STYLE_ITALIC;
    int n = static_cast<int>(chars.size());
    f->glyphCount = static_cast<uint16_t>(n);
    f->glyphs = static_cast<FontGlyph*>(swf_AllocZero(sizeof(FontGlyph) * (n ? n : 1)));
    f->glyphCodes = static_cast<uint16_t*>(swf_AllocZero(sizeof(uint16_t) * (n ? n : 1)));
    // Maps FreeType's glyph index to the position in f->glyphs, -1 for none; ReadKerning uses it
    // to turn indices into codes.
    std::vector<int> glyphOfIndex(face->num_glyphs > 0 ? face->num_glyphs : 0, -1);
    FT_Outline_Funcs funcs{SinkMove, SinkLine, SinkConic, SinkCubic, 0, 0};
    for (int i = 0; i < n; ++i) {
        f->glyphCodes[i] = chars[i].first;
        // When several codes share a glyph the first keeps the entry, so kerning is recorded under
        // that code.
        if (chars[i].second < glyphOfIndex.size() && glyphOfIndex[chars[i].second] < 0)
            glyphOfIndex[chars[i].second] = i;
        // A glyph that fails to load keeps its slot with zero advance and no shape, so codes and
        // glyphs stay parallel.
        if (FT_Load_Glyph(face, chars[i].second, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING)) continue;
        FT_GlyphSlot slot = face->glyph;
        f->glyphs[i].advance = EmUnits(slot->metrics.horiAdvance, scale);
        if (slot->format != FT_GLYPH_FORMAT_OUTLINE) continue;
        if (slot->outline.n_contours == 0) {
            // A blank glyph (a space) still needs a shape, or reducing the
            // font drops it: the end record alone.
            Shape* blank = nullptr;
            swf_ShapeCreate(&blank);
            blank->fillBits = 1;
            blank->data = static_cast<uint8_t*>(swf_AllocZero(1));
            // The end record is six zero bits, padded here to one zero byte.
            blank->bitlen = 8;
            f->glyphs[i].shape = blank;
            continue;
        }
        Drawer d{};
        swf_DrawerStartFill(&d, nullptr);
        OutlineSink sink{&d, scale / 20.0, {0, 0}};
        FT_Outline_Decompose(&slot->outline, &funcs, &sink);
        // The drawing must be finished before it is converted, and released only afterwards.
        d.Finish(&d);
        f->glyphs[i].shape = DrawerToShape(&d);
        d.Release(&d);
    }
    tagwright::BuildFontCodeMap(f);
    // FreeType's descender is negative below the baseline, hence the sign change. Ascender 1900,
    // descender -500 and height 2500 at scale 0.5 give 950, 250 and a line gap of 50.
    swf_FontCreateLayout(f, EmUnits(face->ascender, scale), EmUnits(-face->descender, scale),
                         EmUnits(face->height - face->ascender + face->descender, scale));
    // Bounds are measured from the finished shapes and need the layout just created; glyphs
    // without a shape are passed over.
    for (int i = 0; i < n; ++i) {
        if (!f->glyphs[i].shape) continue;
        ShapeOutline* o = swf_ShapeToOutline(f->glyphs[i].shape);
        if (!o) continue;
        swf_OutlineBounds(&f->layout->bounds[i], o);
        swf_OutlineRelease(o);
        swf_Free(o);
    }
    if (FT_HAS_KERNING(face)) ReadKerning(face, f, glyphOfIndex, scale);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return f;
}

#else

// Keeps the loader callable in builds without FreeType; a null path prints as empty text.
Font* swf_LoadTrueTypeFont(const char* path) {
    fprintf(swf_MessageStream(), "Warning: no freetype library- not able to load %s\n", path ? path : "");
    return nullptr;
}

#endif
