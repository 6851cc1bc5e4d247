// Decisions for drawing whole movies:
// - Depths are renumbered in drawing order (sprites' content inside their
//   own depth), so the renderer sees one flat stack; a clip layer masks the
//   objects its own level places up to its clip depth.
// - A sprite shows its first frame. Video streams show their current frame
//   (videoframes.h); one that cannot be decoded is drawn as the outline of
//   its rectangle, edit texts, buttons and morph shapes not at all; each is
//   noted once on standard error.
// - Static text is drawn glyph by glyph, each glyph its own shape at its own
//   depth, so overlapping glyphs stay filled as players fill them. A glyph
//   of a font the movie lacks, or beyond its font's glyphs, is skipped with
//   one note per text. Text as a clip layer is not drawn (noted).
// - A movie without SETBACKGROUNDCOLOR gets white, as players show it.
#include "frame.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <tagwright/modules/font.h>
#include <tagwright/modules/lossless.h>
#include <tagwright/modules/placement.h>
#include <tagwright/modules/swfrender.h>
#include <tagwright/modules/tagutils.h>
#include <tagwright/modules/text.h>
#include <tagwright/result.h>

#include "bitmapdata.h"
#include "videoframes.h"

struct DecodedBitmap {
    Rgba* pixels = nullptr;
    int width = 0, height = 0;
    ~DecodedBitmap() { swf_Free(pixels); }
};

struct ParsedShape {
    ShapeOutline outline{};
    bool parsed = false;  // outline from the parser, released here
    // A stand-in drawn for what cannot be decoded (video).
    std::vector<OutlineSegment> segments;
    std::vector<LineStyle> lines;
    ~ParsedShape() {
        if (parsed) swf_OutlineRelease(&outline);
    }
};

// A font of the movie with its glyph outlines, parsed on first use.
struct LoadedFont {
    Font* font = nullptr;
    double unitsPerEm = 1024;  // DEFINEFONT3 glyphs are 20 times finer
    std::vector<ShapeOutline*> outlines;
    std::vector<bool> tried;
    ~LoadedFont() {
        for (ShapeOutline* o : outlines) {
            if (!o) continue;
            swf_OutlineRelease(o);
            swf_Free(o);
        }
        swf_FontFree(font);
    }
    // None for a glyph beyond the font, without a shape or that does not parse.
    ShapeOutline* Glyph(int g) {
        if (g < 0 || g >= font->glyphCount) return nullptr;
        if (!tried[size_t(g)]) {
            tried[size_t(g)] = true;
            if (font->glyphs[g].shape) outlines[size_t(g)] = swf_ShapeToOutline(font->glyphs[g].shape);
        }
        return outlines[size_t(g)];
    }
};

struct TextGlyph {
    const ShapeOutline* outline;  // the font's
    Matrix matrix;                // glyph units to the text's space
    Rgba color;
};

struct TextGlyphs {
    std::vector<TextGlyph> glyphs;
};

struct FrameRenderer::Placed {
    int id = 0;
    Matrix matrix{0x10000, 0, 0, 0, 0x10000, 0};
    ColorTransform cxform{256, 0, 256, 0, 256, 0, 256, 0};
    int clipDepth = 0;
};

namespace {

// Keys of notes that are not about a character (ids stay below 0x10000).
constexpr int kFontNote = 0x10000, kGlyphNote = 0x20000;

Matrix Compose(const Matrix& first, const Matrix& second) {
    auto fixed = [](double v) { return int32_t(std::clamp(std::lround(v * 65536), -2147483647L, 2147483647L)); };
    auto twips = [](double v) { return int32_t(std::clamp(std::lround(v), -2147483647L, 2147483647L)); };
    const double a1 = first.sx / 65536.0, b1 = first.r1 / 65536.0, d1 = first.r0 / 65536.0, e1 = first.sy / 65536.0;
    const double a2 = second.sx / 65536.0, b2 = second.r1 / 65536.0, d2 = second.r0 / 65536.0, e2 = second.sy / 65536.0;
    return Matrix{fixed(a2 * a1 + b2 * d1), fixed(a2 * b1 + b2 * e1), twips(a2 * first.tx + b2 * first.ty + second.tx),
                  fixed(d2 * a1 + e2 * d1), fixed(d2 * b1 + e2 * e1), twips(d2 * first.tx + e2 * first.ty + second.ty)};
}

ColorTransform ComposeColour(const ColorTransform& inner, const ColorTransform& outer) {
    auto mul = [](int a, int b) { return int16_t(std::clamp(a * b / 256, -32768, 32767)); };
    auto add = [](int innerAdd, int outerMul, int outerAdd) {
        return int16_t(std::clamp(innerAdd * outerMul / 256 + outerAdd, -32768, 32767));
    };
    return ColorTransform{mul(inner.aMul, outer.aMul), add(inner.aAdd, outer.aMul, outer.aAdd),
                          mul(inner.rMul, outer.rMul), add(inner.rAdd, outer.rMul, outer.rAdd),
                          mul(inner.gMul, outer.gMul), add(inner.gAdd, outer.gMul, outer.gAdd),
                          mul(inner.bMul, outer.bMul), add(inner.bAdd, outer.bMul, outer.bAdd)};
}

bool IsUnfoldedSprite(const Tag* t) { return t->id == ST_DEFINESPRITE && !swf_IsFoldedSprite(t); }

uint16_t LittleU16(const Tag* t, uint32_t at) { return uint16_t(t->data[at] | t->data[at + 1] << 8); }

bool UsesBitmap(const FillStyle& f) { return f.kind >= FILL_TILED && f.kind <= 0x43; }

}  // namespace

FrameRenderer::FrameRenderer(Movie* movie, const char* name)
    : movie_(movie), name_(name), video_(std::make_unique<VideoFrames>(movie, name)) {
    bool background = false;
    for (Tag* t = movie_->firstTag; t; t = t->next) {
        if (t->id == ST_SETBACKGROUNDCOLOR && !background && t->length >= 3) {
            background = true;
            background_ = 0xFF000000u | uint32_t(t->data[0]) << 16 | uint32_t(t->data[1]) << 8 | t->data[2];
        }
        if (t->length >= 2 && swf_TagDefinesCharacter(t)) definitions_.emplace(swf_ReadDefinedId(t), t);
    }
    // The movie's own frames; a sprite's content stands a level deeper.
    TagWalk w;
    swf_TagWalkBegin(&w, movie_->firstTag);
    while (Tag* t = swf_TagWalkNext(&w))
        if (w.level == 0 && t->id == ST_SHOWFRAME) frameCount_++;
    // Tags without a SHOWFRAME still show what they place.
    if (frameCount_ == 0) frameCount_ = 1;
}

FrameRenderer::~FrameRenderer() = default;

void FrameRenderer::Note(int id, const std::string& what) {
    if (quiet_ || !noted_.insert(id).second) return;
    fprintf(stderr, "stillreel: %s: %s\n", name_.c_str(), what.c_str());
}

void FrameRenderer::Apply(Tag* t, DisplayList& list) {
    if (t->id == ST_REMOVEOBJECT || t->id == ST_REMOVEOBJECT2) {
        list.erase(swf_ReadDepth(t));
        return;
    }
    if (t->id != ST_PLACEOBJECT && t->id != ST_PLACEOBJECT2) return;
    if (t->length < (t->id == ST_PLACEOBJECT ? 4u : 3u)) return;
    Placement p;
    swf_ReadPlacement(nullptr, &p);
    swf_ReadPlacement(t, &p);
    const uint8_t flags = t->id == ST_PLACEOBJECT ? uint8_t(PF_CHAR | PF_MATRIX | PF_CXFORM) : t->data[0];
    auto it = list.find(p.depth);
    if (!(flags & PF_MOVE) || it == list.end()) {
        if (p.id) {
            Placed placed;
            placed.id = p.id;
            if (flags & PF_MATRIX) placed.matrix = p.matrix;
            if (flags & PF_CXFORM) placed.cxform = p.cxform;
            placed.clipDepth = p.clipDepth;
            list[p.depth] = placed;
        }
    } else {
        Placed& placed = it->second;
        if ((flags & PF_CHAR) && p.id) placed.id = p.id;
        if (flags & PF_MATRIX) placed.matrix = p.matrix;
        if (flags & PF_CXFORM) placed.cxform = p.cxform;
        if (flags & PF_CLIPDEPTH) placed.clipDepth = p.clipDepth;
    }
    swf_ReleasePlacement(&p);
}

void FrameRenderer::Build(int frame, DisplayList& list) {
    int shown = 0;
    TagWalk w;
    swf_TagWalkBegin(&w, movie_->firstTag);
    while (Tag* t = swf_TagWalkNext(&w)) {
        if (w.level > 0) continue;  // a sprite's content
        if (t->id == ST_SHOWFRAME && ++shown == frame) return;
        Apply(t, list);
    }
}

// The sprite's first frame: its own level up to its first SHOWFRAME or END.
void FrameRenderer::BuildSprite(Tag* sprite, DisplayList& list) {
    TagWalk w;
    swf_TagWalkBegin(&w, sprite);
    swf_TagWalkNext(&w);
    while (Tag* c = swf_TagWalkNext(&w)) {
        if (w.level > 1) continue;  // a nested sprite's content
        if (c->id == ST_END || c->id == ST_SHOWFRAME) return;
        Apply(c, list);
    }
}

ParsedShape* FrameRenderer::Shape(int id) {
    auto known = shapes_.find(id);
    if (known != shapes_.end()) return known->second.get();
    ParsedShape* shape = nullptr;
    auto def = definitions_.find(id);
    Tag* t = def == definitions_.end() ? nullptr : def->second;
    if (t && (t->id == ST_DEFINESHAPE || t->id == ST_DEFINESHAPE2 || t->id == ST_DEFINESHAPE3)) {
        auto parsed = std::make_unique<ParsedShape>();
        parsed->parsed = true;
        if (swf_ParseShapeTag(t, &parsed->outline) == 0) shape = parsed.get();
        else Note(id, "shape " + std::to_string(id) + " is damaged and not drawn");
        shapes_[id] = std::move(parsed);
    } else if (t && t->id == ST_DEFINEVIDEOSTREAM && t->length >= 8) {
        auto video = std::make_unique<ParsedShape>();
        const int32_t w = LittleU16(t, 4) * 20, h = LittleU16(t, 6) * 20;
        video->lines.push_back(LineStyle{20, Rgba{255, 128, 128, 128}, 0, 0, 0, 0, 0, {}});
        const int32_t corners[5][2] = {{0, 0}, {w, 0}, {w, h}, {0, h}, {0, 0}};
        for (int i = 0; i < 5; ++i)
            video->segments.push_back(
                OutlineSegment{i ? SEG_LINE : SEG_MOVE, corners[i][0], corners[i][1], 0, 0, 0, 0, 1, nullptr});
        for (size_t i = 0; i + 1 < video->segments.size(); ++i) video->segments[i].next = &video->segments[i + 1];
        video->outline.lineStyles = video->lines.data();
        video->outline.lineStyleCount = 1;
        video->outline.segments = video->segments.data();
        Note(id, "video " + std::to_string(id) + " is not decoded; drawn as an empty rectangle");
        shape = video.get();
        shapes_[id] = std::move(video);
    } else {
        const char* kind = t ? swf_TagIdKnownName(t->id) : nullptr;
        Note(id, t ? "character " + std::to_string(id) + " (" + (kind ? kind : "unknown") + ") is not drawn"
                   : "character " + std::to_string(id) + " is placed but never defined");
        shapes_[id] = nullptr;
    }
    return shape;
}

LoadedFont* FrameRenderer::FontFor(int textId, int fontId) {
    auto known = fonts_.find(fontId);
    if (known != fonts_.end()) return known->second.get();
    auto def = definitions_.find(fontId);
    Tag* t = def == definitions_.end() ? nullptr : def->second;
    std::unique_ptr<LoadedFont> loaded;
    if (t && (t->id == ST_DEFINEFONT || t->id == ST_DEFINEFONT2 || t->id == ST_DEFINEFONT3)) {
        loaded = std::make_unique<LoadedFont>();
        loaded->font = swf_NewFont();
        // DEFINEFONT3 is laid out as DEFINEFONT2.
        const int got = t->id == ST_DEFINEFONT ? swf_ReadDefineFont(fontId, loaded->font, t)
                                               : swf_ReadDefineFont2(fontId, loaded->font, t);
        if (got != fontId || loaded->font->id != fontId) loaded.reset();
        else {
            if (t->id == ST_DEFINEFONT3) loaded->unitsPerEm = 1024 * 20;
            loaded->outlines.assign(loaded->font->glyphCount, nullptr);
            loaded->tried.assign(loaded->font->glyphCount, false);
        }
    }
    if (!loaded)
        Note(kFontNote + fontId, "font " + std::to_string(fontId) + " of text " + std::to_string(textId) +
                                     (t ? " cannot be read" : " is not in the movie") + "; its glyphs are not drawn");
    LoadedFont* result = loaded.get();
    fonts_[fontId] = std::move(loaded);
    return result;
}

TextGlyphs* FrameRenderer::Text(int id) {
    auto known = texts_.find(id);
    if (known != texts_.end()) return known->second.get();
    Tag* t = definitions_.at(id);
    auto text = std::make_unique<TextGlyphs>();
    Rect bounds{};
    Matrix textMatrix{0x10000, 0, 0, 0, 0x10000, 0};
    SetTagPos(t, 2);
    swf_GetRect(t, &bounds);
    swf_GetMatrix(t, &textMatrix);
    struct Walk {
        FrameRenderer* self;
        int id;
        Matrix textMatrix;
        TextGlyphs* text;
        bool skipped = false;
    } walk{this, id, textMatrix, text.get()};
    // Glyph i of a record starts at x advances[i] (the walk sums them up).
    swf_TextRecordsToCallback(
        t,
        [](void* user, const int* glyphs, const int* advances, int count, int fontId, int fontHeight, int, int startY,
           Rgba color) {
            Walk& w = *static_cast<Walk*>(user);
            LoadedFont* font = count > 0 ? w.self->FontFor(w.id, fontId) : nullptr;
            if (!font) return;
            const double k = fontHeight / font->unitsPerEm;
            const int32_t scale = int32_t(std::lround(k * 65536));
            for (int i = 0; i < count; ++i) {
                const ShapeOutline* outline = font->Glyph(glyphs[i]);
                if (!outline) {
                    const bool beyond = glyphs[i] >= font->font->glyphCount;
                    w.skipped |= beyond;
                    continue;  // a space, or a glyph without outline
                }
                const Matrix glyph{scale, 0, advances[i], 0, scale, startY};
                w.text->glyphs.push_back(TextGlyph{outline, Compose(glyph, w.textMatrix), color});
            }
        },
        &walk);
    if (walk.skipped)
        Note(kGlyphNote + id, "text " + std::to_string(id) + " uses glyphs its font does not have; they are not drawn");
    TextGlyphs* result = text.get();
    texts_[id] = std::move(text);
    return result;
}

// Bitmaps are decoded as players decode them (lossless.h), PNG and GIF data
// in the JPEG tags here (bitmapdata.h). DEFINEBITS takes the movie's first
// JPEGTABLES that holds anything, as players keep the first. A fill of a
// bitmap players do not have fills with nothing, so such a bitmap is one
// transparent texel: id 65535 (when nothing defines it), the id writers give
// a bitmap fill that has no bitmap, without a note; a bitmap that is not
// defined or does not decode with one note naming it and the reason, and
// the rest of the frame is drawn.
DecodedBitmap* FrameRenderer::Bitmap(int id) {
    auto known = bitmaps_.find(id);
    if (known != bitmaps_.end()) return known->second.get();
    auto b = std::make_unique<DecodedBitmap>();
    std::string reason = "it is not defined";
    auto def = definitions_.find(id);
    const bool noBitmap = id == 65535 && def == definitions_.end();
    bool decoded = false;
    if (def != definitions_.end()) {
        Tag* t = def->second;
        const uint8_t* data = nullptr;
        uint32_t size = 0;
        const int kind = swf_BitmapDataKind(t, &data, &size);
        int rc = 0;
        if (kind == SWF_BITMAP_PNG) rc = DecodePngData(data, size, &b->pixels, &b->width, &b->height, &reason);
        else if (kind == SWF_BITMAP_GIF) rc = DecodeGifData(data, size, &b->pixels, &b->width, &b->height, &reason);
        else {
            Tag* tables = nullptr;
            for (Tag* j = movie_->firstTag; j && !tables; j = j->next)
                if (j->id == ST_JPEGTABLES && j->length > 0) tables = j;
            // The library's messages (libjpeg's among them): when the bitmap
            // is refused, the last one is the reason and those before it
            // (warnings) go out as they came; when it decodes, all of them.
            // stillreel's thread has no message stream of its own to keep.
            char* text = nullptr;
            size_t length = 0;
            FILE* held = open_memstream(&text, &length);
            if (held) swf_SetThreadMessages(held, nullptr);
            rc = swf_DecodeBitmapWithTables(t, tables, &b->pixels, &b->width, &b->height);
            reason.clear();
            if (held) {
                swf_SetThreadMessages(nullptr, nullptr);
                fclose(held);
                std::string said(text, length);
                free(text);
                if (rc < 0) {
                    while (!said.empty() && said.back() == '\n') said.pop_back();
                    const size_t last = said.rfind('\n');
                    reason = said.substr(last == std::string::npos ? 0 : last + 1);
                    said.erase(last == std::string::npos ? 0 : last + 1);
                    if (reason.rfind("tagwright: ", 0) == 0) reason.erase(0, 11);
                }
                fputs(said.c_str(), stderr);
            }
            if (reason.empty()) reason = swf_ResultText(rc);
        }
        decoded = rc == 0 && b->pixels;
    }
    if (!decoded && !noBitmap && !quiet_ && noted_.insert(id).second)
        fprintf(stderr, "stillreel: note: %s: bitmap %d cannot be decoded: %s\n", name_.c_str(), id, reason.c_str());
    if (!decoded) {
        swf_Free(b->pixels);
        b->pixels = static_cast<Rgba*>(swf_AllocZero(sizeof(Rgba)));
        b->width = b->height = 1;
    }
    DecodedBitmap* result = b.get();
    bitmaps_[id] = std::move(b);
    return result;
}

bool FrameRenderer::Size(double scale, int* width, int* height) const {
    const Rect& r = movie_->movieSize;
    const double w = std::round((double(r.xmax) - r.xmin) / 20.0 * scale);
    const double h = std::round((double(r.ymax) - r.ymin) / 20.0 * scale);
    const double most = double(SWF_RENDER_MAX_SIDE);
    if (!(w >= 1 && h >= 1 && w <= most && h <= most)) return false;
    *width = int(w), *height = int(h);
    return true;
}

void FrameRenderer::DecodeBitmaps(int frame) {
    DisplayList list;
    Build(frame, list);
    for (auto& [depth, placed] : list) {
        if (ParsedShape* shape = Shape(placed.id)) {
            for (int i = 0; i < shape->outline.fillStyleCount; ++i)
                if (UsesBitmap(shape->outline.fillStyles[i])) Bitmap(shape->outline.fillStyles[i].bitmapId);
        }
    }
}

Rgba* FrameRenderer::Render(int frame, double scale, bool antialias, int* width, int* height) {
    if (!Size(scale, width, height)) return nullptr;
    RenderBuffer buf{};
    swf_RenderInit(&buf, 0, 0, *width, *height, antialias, 1);
    swf_RenderSetBackgroundColour(&buf, background_);
    const Rect& r = movie_->movieSize;
    const int32_t s = int32_t(std::lround(scale * 65536));
    const Matrix root{s, 0, int32_t(std::lround(-r.xmin * scale)), 0, s, int32_t(std::lround(-r.ymin * scale))};

    int next = 0;  // renderer depths in drawing order, up to the highest a depth field holds
    std::set<int> registered;
    auto add = [&](ParsedShape* shape, const Matrix& m, const ColorTransform& cx, int depth, int clip) {
        for (int i = 0; i < shape->outline.fillStyleCount; ++i) {
            const FillStyle& f = shape->outline.fillStyles[i];
            if (!UsesBitmap(f) || !registered.insert(f.bitmapId).second) continue;
            if (DecodedBitmap* b = Bitmap(f.bitmapId)) swf_RenderAddBitmap(&buf, f.bitmapId, b->pixels, b->width, b->height);
        }
        swf_RenderAddShape(&buf, &shape->outline, &m, &cx, depth, clip);
    };
    // One level of the display list; sprites recurse with their own list.
    auto draw = [&](auto& self, const DisplayList& list, const Matrix& parent, const ColorTransform& parentCx,
                    int nesting) -> void {
        struct Clip {
            ParsedShape* shape;
            Matrix m;
            ColorTransform cx;
            int depth, upTo;
        };
        std::vector<Clip> clips;
        std::vector<std::pair<int, int>> lastDrawn;  // placement depth, last renderer depth used
        for (const auto& [depth, placed] : list) {
            if (next >= SWF_MAX_DEPTH) break;
            const Matrix m = Compose(placed.matrix, parent);
            const ColorTransform cx = ComposeColour(placed.cxform, parentCx);
            auto def = definitions_.find(placed.id);
            Tag* t = def == definitions_.end() ? nullptr : def->second;
            if (t && t->id == ST_DEFINESPRITE && placed.clipDepth == 0) {
                if (nesting < SWF_MAX_SPRITE_NESTING && IsUnfoldedSprite(t)) {
                    DisplayList content;
                    BuildSprite(t, content);
                    self(self, content, m, cx, nesting + 1);
                }
            } else if (t && (t->id == ST_DEFINETEXT || t->id == ST_DEFINETEXT2)) {
                if (placed.clipDepth) Note(placed.id, "text " + std::to_string(placed.id) + " as a clip layer is not drawn");
                else
                    for (const TextGlyph& g : Text(placed.id)->glyphs) {
                        if (next >= SWF_MAX_DEPTH) break;
                        FillStyle fill{};
                        fill.kind = FILL_SOLID;
                        fill.color = g.color;
                        ShapeOutline outline = *g.outline;
                        outline.fillStyles = &fill;
                        outline.fillStyleCount = 1;
                        outline.lineStyleCount = 0;
                        const Matrix gm = Compose(g.matrix, m);
                        swf_RenderAddShape(&buf, &outline, &gm, &cx, ++next, 0);
                    }
            } else if (t && t->id == ST_DEFINEVIDEOSTREAM && placed.clipDepth == 0 &&
                       DrawVideoFrame(*video_, quiet_, &buf, placed.id, frame, m, cx, &next)) {
            } else if (ParsedShape* shape = Shape(placed.id)) {
                if (placed.clipDepth) clips.push_back(Clip{shape, m, cx, ++next, placed.clipDepth});
                else add(shape, m, cx, ++next, 0);
            }
            lastDrawn.emplace_back(depth, next);
        }
        for (const Clip& c : clips) {
            int upTo = c.depth;
            for (const auto& [depth, last] : lastDrawn)
                if (depth <= c.upTo) upTo = std::max(upTo, last);
            add(c.shape, c.m, c.cx, c.depth, upTo);
        }
    };
    DisplayList list;
    Build(frame, list);
    draw(draw, list, root, ColorTransform{256, 0, 256, 0, 256, 0, 256, 0}, 0);
    Rgba* image = swf_RenderGetImage(&buf);
    swf_RenderDelete(&buf);
    return image;
}
