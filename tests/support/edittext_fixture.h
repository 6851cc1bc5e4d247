// Edit text fields for the tests: DejaVu Sans cut down to the glyphs of a
// text and written as DEFINEFONT2 (em 1024) or DEFINEFONT3 (em 20480), edit
// text tags through the library's writer, and the outlines stillreel's
// layout gives drawn by the library's renderer.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <tagwright/mem.h>
#include <tagwright/modules/font.h>
#include <tagwright/modules/shape.h>
#include <tagwright/modules/shapeparse.h>
#include <tagwright/modules/swfrender.h>
#include <tagwright/modules/text.h>
#include <tagwright/movie.h>

namespace edittext_fixture {

inline const char* const kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline const char* const kDejaVuBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

// The outline font file's glyphs for the characters of `text` (UTF-8) and
// the space, in code order, scaled by 20 for a DEFINEFONT3, with advances,
// ascent, descent, leading, bounds and the kerning pairs between them.
inline Font* SubsetFont(const char* path, const std::string& text, int id, bool font3) {
    Font* whole = swf_LoadTrueTypeFont(path);
    if (!whole) return nullptr;
    std::set<uint32_t> codes{' '};
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text.c_str());
    while (*p) codes.insert(swf_DecodeUtf8(&p));
    std::vector<int> picked;
    for (uint32_t c : codes)
        if (c < whole->codeMapSize && whole->codeMap[c] >= 0) picked.push_back(whole->codeMap[c]);
    const int k = font3 ? 20 : 1;
    const int n = int(picked.size());
    Font* f = swf_NewFont();
    f->id = id;
    f->version = font3 ? 3 : 2;
    f->name = static_cast<char*>(swf_Alloc(strlen(whole->name) + 1));
    strcpy(f->name, whole->name);
    f->style = whole->style;
    f->glyphCount = uint16_t(n);
    f->glyphs = static_cast<FontGlyph*>(swf_AllocZero(sizeof(FontGlyph) * size_t(n ? n : 1)));
    f->glyphCodes = static_cast<uint16_t*>(swf_AllocZero(sizeof(uint16_t) * size_t(n ? n : 1)));
    swf_FontCreateLayout(f, int16_t(whole->layout->ascent * k), int16_t(whole->layout->descent * k),
                         int16_t(whole->layout->leading * k));
    for (int i = 0; i < n; ++i) {
        const int g = picked[size_t(i)];
        f->glyphCodes[i] = whole->glyphCodes[g];
        f->glyphs[i].advance = int16_t(whole->glyphs[g].advance * k);
        const Rect& b = whole->layout->bounds[g];
        f->layout->bounds[i] = Rect{b.xmin * k, b.ymin * k, b.xmax * k, b.ymax * k};
        ShapeOutline* o = whole->glyphs[g].shape ? swf_ShapeToOutline(whole->glyphs[g].shape) : nullptr;
        if (!o) continue;
        for (OutlineSegment* s = o->segments; s; s = s->next) s->x *= k, s->y *= k, s->cx *= k, s->cy *= k;
        // The glyph's one fill, so that the encoder keeps its index.
        o->fillStyles = static_cast<FillStyle*>(swf_AllocZero(sizeof(FillStyle)));
        o->fillStyleCount = 1;
        Shape* s = nullptr;
        swf_ShapeCreate(&s);
        swf_OutlineToShape(o, s);
        f->glyphs[i].shape = s;
        swf_OutlineRelease(o);
        swf_Free(o);
    }
    uint32_t size = 256;
    for (int i = 0; i < n; ++i) size = std::max<uint32_t>(size, f->glyphCodes[i] + 1u);
    f->codeMap = static_cast<int32_t*>(swf_Alloc(sizeof(int32_t) * size));
    std::fill(f->codeMap, f->codeMap + size, -1);
    f->codeMapSize = size;
    for (int i = 0; i < n; ++i) f->codeMap[f->glyphCodes[i]] = i;
    std::vector<KerningPair> pairs;
    for (int i = 0; i < whole->layout->kerningCount; ++i) {
        const KerningPair& kp = whole->layout->kerning[i];
        if (codes.count(kp.first) && codes.count(kp.second))
            pairs.push_back(KerningPair{kp.first, kp.second, int16_t(kp.adjustment * k)});
    }
    swf_Free(f->layout->kerning);
    f->layout->kerning = static_cast<KerningPair*>(swf_AllocZero(sizeof(KerningPair) * (pairs.size() + 1)));
    std::copy(pairs.begin(), pairs.end(), f->layout->kerning);
    f->layout->kerningCount = uint16_t(pairs.size());
    swf_FontFree(whole);
    return f;
}

// The font's tag after `after`: DEFINEFONT3 for a version-3 font.
inline Tag* AddFontTag(Tag* after, Font* f) {
    Tag* t = swf_AddTag(after, f->version == 3 ? ST_DEFINEFONT3 : ST_DEFINEFONT2);
    swf_WriteDefineFont2(t, f);
    return t;
}

struct FieldSpec {
    uint16_t flags = ET_USEOUTLINES | ET_READONLY | ET_NOSELECT;
    Rect bounds{0, 0, 200 * 20, 60 * 20};
    std::string text = "Hello";
    Rgba color{255, 0, 0, 0};
    uint16_t fontId = 1;
    uint16_t height = 24 * 20;
    bool hasLayout = false;
    EditTextLayout layout{};
};

inline Tag* AddEditText(Tag* after, uint16_t id, const FieldSpec& field) {
    Tag* t = swf_AddTag(after, ST_DEFINEEDITTEXT);
    SetU16(t, id);
    const Rect& b = field.bounds;
    swf_SetDefineEditText(t, field.flags, b.xmin, b.ymin, b.xmax, b.ymax, field.text.c_str(), &field.color, 0,
                          field.fontId, field.height, field.hasLayout ? &field.layout : nullptr, "");
    return t;
}

// The outlines drawn over an opaque background of width x height pixels,
// moved by (dx, dy) twips, masked by the clip rectangle as a player masks a
// field; swf_Free the image.
inline Rgba* DrawOutlines(const std::vector<ShapeOutline>& outlines, const Rect& clip, int width, int height,
                          uint32_t background, int32_t dx, int32_t dy, bool antialias = true) {
    RenderBuffer buf{};
    swf_RenderInit(&buf, 0, 0, width, height, antialias, 1);
    swf_RenderSetBackgroundColour(&buf, background);
    const Matrix m{0x10000, 0, dx, 0, 0x10000, dy};
    const ColorTransform none{256, 0, 256, 0, 256, 0, 256, 0};
    // The clip layer: the rectangle in one fill, masking every outline.
    FillStyle fill{};
    fill.kind = FILL_SOLID;
    fill.color = Rgba{255, 0, 0, 0};
    const int32_t xs[5] = {clip.xmin, clip.xmax, clip.xmax, clip.xmin, clip.xmin};
    const int32_t ys[5] = {clip.ymin, clip.ymin, clip.ymax, clip.ymax, clip.ymin};
    OutlineSegment corners[5];
    for (int i = 0; i < 5; ++i)
        corners[i] = OutlineSegment{i ? SEG_LINE : SEG_MOVE, xs[i], ys[i], 0, 0, 0, 1, 0, i < 4 ? &corners[i + 1] : nullptr};
    ShapeOutline mask{};
    mask.fillStyles = &fill;
    mask.fillStyleCount = 1;
    mask.segments = corners;
    swf_RenderAddShape(&buf, &mask, &m, &none, 1, int(outlines.size()) + 1);
    int depth = 1;
    for (const ShapeOutline& o : outlines) swf_RenderAddShape(&buf, &o, &m, &none, ++depth, 0);
    Rgba* image = swf_RenderGetImage(&buf);
    swf_RenderDelete(&buf);
    return image;
}

inline void ReleaseOutlines(std::vector<ShapeOutline>* outlines) {
    for (ShapeOutline& o : *outlines) swf_OutlineRelease(&o);
    outlines->clear();
}

}  // namespace edittext_fixture
