// Scan-line shape renderer. Every edge is cut at the pixel-row centres it
// crosses; a row's crossings are sorted by x and the spans between them are
// painted with the fills in force there, lowest depth first.
//
// Choices made here, each for a reason:
// - Geometry stays in double precision from the outline to the crossing:
//   matrices are applied without rounding to twips, and curves are flattened
//   in doubles, so large or zoomed curves cannot overflow an integer
//   numerator, and huge coordinates never reach an integer conversion.
// - An edge is clipped to the raster's rows before its rows are walked, and
//   an edge wholly right of the raster adds nothing: an edge 10^8 rows tall
//   costs only the rows that are visible.
// - Bitmap fills map each pixel's corner back through the affine composition
//   of the fill matrix with the placement (linear parts multiplied, the
//   placement's linear part applied to the fill's translation), kept in
//   doubles, so fills stay on their shapes under scaled or rotated
//   placements. Clipped kinds clamp at the bitmap's edges, tiled kinds wrap.
// - A clip shape masks the depths above its own up to and including its clip
//   depth, as players do.
// - Stroke widths scale with the placement (by the square root of its
//   determinant); below one raster pixel at multiplier 1 (20 twips) a stroke
//   is drawn 20 twips wide.
// - The colour transform applies to solid fill and stroke colours; bitmap
//   pixels are drawn as they are. Gradient fills are not painted.
// - Fill and line indices are checked against the style counts before use.
//   Each kind of complaint about a damaged shape is printed once per image,
//   so a hostile shape cannot flood the message stream with one line per row.
#include <tagwright/mem.h>
#include <tagwright/modules/shapeparse.h>
#include <tagwright/modules/swfrender.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <new>
#include <unordered_map>
#include <vector>

namespace {

// Raster point = (ux * u + uy * v + u0, vx * u + vy * v + v0) and back.
struct Affine {
    double a, b, c, d, e, f;  // x' = a*x + b*y + c, y' = d*x + e*y + f
};

Affine Compose(const Affine& first, const Affine& second) {
    return Affine{second.a * first.a + second.b * first.d, second.a * first.b + second.b * first.e,
                  second.a * first.c + second.b * first.f + second.c, second.d * first.a + second.e * first.d,
                  second.d * first.b + second.e * first.e, second.d * first.c + second.e * first.f + second.f};
}

Affine FromMatrix(const Matrix& m) {
    return Affine{m.sx / 65536.0, m.r1 / 65536.0, double(m.tx), m.r0 / 65536.0, m.sy / 65536.0, double(m.ty)};
}

struct Fill {
    uint8_t kind;
    uint32_t colour;  // 0xAARRGGBB, colour transform applied
    int bitmapId;
    bool singular;
    Affine inverse;  // raster pixel -> bitmap pixel
};

struct Styles {
    std::vector<Fill> fills;
};

struct Crossing {
    float x;
    int32_t xi;
    uint8_t kind;  // 1 fill or stroke, 0 clip
    bool hasSegment;
    int32_t fill0, fill1;
    uint64_t depthKey, clipKey;
    const Styles* styles;
};

struct ActiveFill {
    uint64_t depthKey, clipKey;
    int32_t fill;  // -1 for a clip
    const Styles* styles;
};

struct Bitmap {
    const Rgba* pixels;
    int width, height;
};

struct State {
    std::vector<std::vector<Crossing>> lines;
    std::unordered_map<int, Bitmap> bitmaps;
    bool antialias = false;
    int multiplier = 1;
    int rasterWidth = 0, rasterLines = 0;
    std::vector<std::unique_ptr<Styles>> shapes;
    std::vector<Rgba> background;
    int backgroundWidth = 0, backgroundHeight = 0;
    // Complaints already printed for the image in the making.
    bool saidBothFills = false, saidFillIndex = false, saidLineIndex = false, saidBitmap = false;
    // Paint-order draws, kept for now as shapes at rising depths.
    int drawDepth = 0;
    int layers = 0;
};

constexpr uint64_t kDepthStep = 65536;
constexpr uint32_t kOpaqueRed = 0xFFFF0000u;

State* StateOf(RenderBuffer* buf) {
    return buf ? static_cast<State*>(buf->state) : nullptr;
}

uint32_t Pack(Rgba c) {
    return uint32_t(c.a) << 24 | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b;
}

uint8_t Transformed(uint8_t v, int16_t mul, int16_t add) {
    int t = (int(v) * mul >> 8) + add;
    return uint8_t(std::clamp(t, 0, 255));
}

uint32_t ApplyColourTransform(Rgba c, const ColorTransform* cx) {
    if (!cx) return Pack(c);
    return Pack(Rgba{Transformed(c.a, cx->aMul, cx->aAdd), Transformed(c.r, cx->rMul, cx->rAdd),
                     Transformed(c.g, cx->gMul, cx->gAdd), Transformed(c.b, cx->bMul, cx->bAdd)});
}

// Edge in twips of the raster (origin already removed) to crossings.
void AddEdge(State& s, double x1, double y1, double x2, double y2, const Crossing& model) {
    const double k = s.multiplier / 20.0;
    x1 *= k, y1 *= k, x2 *= k, y2 *= k;
    if (!std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(x2) || !std::isfinite(y2)) return;
    if (y1 > y2) std::swap(x1, x2), std::swap(y1, y2);
    if (!(y2 > y1)) return;
    if (x1 >= s.rasterWidth && x2 >= s.rasterWidth) return;
    // Rows r whose centre r + 0.5 lies in [y1, y2), clipped to the raster.
    double first = std::ceil(y1 - 0.5);
    double last = std::ceil(y2 - 0.5) - 1;
    first = std::max(first, 0.0);
    last = std::min(last, double(s.rasterLines - 1));
    if (first > last) return;
    const double slope = (x2 - x1) / (y2 - y1);
    for (int row = int(first); row <= int(last); ++row) {
        // Far left and far right values keep their order but never reach a
        // float or int conversion out of range.
        double x = std::clamp(x1 + (row + 0.5 - y1) * slope, -1e30, 1e30);
        float fx = float(x);
        if (fx >= float(s.rasterWidth)) continue;
        Crossing c = model;
        c.x = fx;
        c.xi = fx < -1.0f ? -1 : int32_t(fx);
        s.lines[size_t(row)].push_back(c);
    }
}

struct Pt {
    double x, y;
};

// Round-capped thick line: both sides and two half circles of 8 steps.
void StrokeSegment(State& s, Pt p1, Pt p2, double width, const Crossing& model) {
    const double dx = p2.x - p1.x, dy = p2.y - p1.y;
    const double length = std::sqrt(dx * dx + dy * dy);
    double nx = 1, ny = 0;
    if (length > 0) nx = dy / length, ny = -dx / length;
    const double ox = nx * width * 0.5, oy = ny * width * 0.5;
    std::vector<Pt> ring;
    ring.reserve(18);
    ring.push_back({p1.x + ox, p1.y + oy});
    ring.push_back({p2.x + ox, p2.y + oy});
    for (int i = 1; i <= 7; ++i) {
        double a = i * 3.14159265358979 / 8, ca = std::cos(a), sa = std::sin(a);
        ring.push_back({p2.x + ox * ca - oy * sa, p2.y + ox * sa + oy * ca});
    }
    ring.push_back({p2.x - ox, p2.y - oy});
    ring.push_back({p1.x - ox, p1.y - oy});
    for (int i = 1; i <= 7; ++i) {
        double a = i * 3.14159265358979 / 8, ca = std::cos(a), sa = std::sin(a);
        ring.push_back({p1.x - ox * ca + oy * sa, p1.y - ox * sa - oy * ca});
    }
    ring.push_back(ring.front());
    for (size_t i = 1; i < ring.size(); ++i) AddEdge(s, ring[i - 1].x, ring[i - 1].y, ring[i].x, ring[i].y, model);
}

void Complain(bool& said, const char* format, int a, int b) {
    if (said) return;
    said = true;
    std::fprintf(swf_MessageStream(), format, a, b);
}

// Pieces a curve is cut into: about one per 3 twips of bend, at most 4096
// so that a hostile curve cannot cost unbounded time.
int CurvePieces(Pt a, Pt c, Pt b) {
    double d = std::fabs(b.x - 2 * c.x + a.x) + std::fabs(b.y - 2 * c.y + a.y);
    double n = std::trunc(std::sqrt(d) / 3);
    if (!(n >= 1)) return 1;
    return n > 4096 ? 4096 : int(n);
}

void AddShape(State& s, const RenderBuffer& buf, const ShapeOutline& outline, const Matrix* m,
              const ColorTransform* cx, int depth, int clipDepth) {
    Affine place = m ? FromMatrix(*m) : Affine{1, 0, 0, 0, 1, 0};
    place.c -= buf.originX * 20.0;
    place.f -= buf.originY * 20.0;
    const bool clip = clipDepth > 0;
    const double rasterPerTwip = s.multiplier / 20.0;

    auto fills = std::make_unique<Styles>();
    const int fillCount = outline.fillStyles ? std::max(outline.fillStyleCount, 0) : 0;
    for (int i = 0; i < fillCount; ++i) {
        const FillStyle& fs = outline.fillStyles[i];
        Fill f{fs.kind, ApplyColourTransform(fs.color, cx), fs.bitmapId, true, {}};
        Affine toRaster = Compose(Compose(FromMatrix(fs.matrix), place),
                                  Affine{rasterPerTwip, 0, 0, 0, rasterPerTwip, 0});
        double det = toRaster.a * toRaster.e - toRaster.b * toRaster.d;
        if (std::fabs(det) > 1e-12 && std::isfinite(det)) {
            f.singular = false;
            f.inverse = Affine{toRaster.e / det, -toRaster.b / det, 0, -toRaster.d / det, toRaster.a / det, 0};
            f.inverse.c = -(f.inverse.a * toRaster.c + f.inverse.b * toRaster.f);
            f.inverse.f = -(f.inverse.d * toRaster.c + f.inverse.e * toRaster.f);
        }
        fills->fills.push_back(f);
    }
    auto strokes = std::make_unique<Styles>();
    const int lineCount = outline.lineStyles ? std::max(outline.lineStyleCount, 0) : 0;
    for (int i = 0; i < lineCount; ++i)
        strokes->fills.push_back(Fill{FILL_SOLID, ApplyColourTransform(outline.lineStyles[i].color, cx), 0, true, {}});

    const double widthScale = std::sqrt(std::fabs(place.a * place.e - place.b * place.d));
    Crossing fillModel{0, 0, uint8_t(clip ? 0 : 1), false, 0, 0, uint64_t(depth) * kDepthStep,
                       clip ? (uint64_t(clipDepth) + 1) * kDepthStep : 0, fills.get()};
    Crossing strokeModel{0, 0, 1, true, 0, 0, uint64_t(depth) * kDepthStep + 1, 0, strokes.get()};

    // A crossing left of every row: outside the clip shape its entry is in force.
    if (clip) AddEdge(s, -20, 0, -20, s.rasterLines * 20.0 / s.multiplier + 20, fillModel);

    auto apply = [&](double x, double y) {
        return Pt{place.a * x + place.b * y + place.c, place.d * x + place.e * y + place.f};
    };
    // Each stroke piece gets a depth key of its own, below the next depth.
    auto stroke = [&](const OutlineSegment& seg, Pt a, Pt b) {
        if (seg.line <= 0 || clip) return;
        if (seg.line > lineCount) {
            Complain(s.saidLineIndex, "Line style out of bounds (%d>%d)\n", seg.line, lineCount);
            return;
        }
        double w = outline.lineStyles[seg.line - 1].width * widthScale;
        strokeModel.fill0 = seg.line;
        StrokeSegment(s, a, b, w < 20 ? 20 : w, strokeModel);
        if (strokeModel.depthKey + 1 < uint64_t(depth + 1) * kDepthStep) ++strokeModel.depthKey;
    };
    double prevX = 0, prevY = 0;
    for (const OutlineSegment* seg = outline.segments; seg; seg = seg->next) {
        fillModel.hasSegment = true;
        fillModel.fill0 = seg->fill0;
        fillModel.fill1 = seg->fill1;
        const bool filled = seg->fill0 != 0 || seg->fill1 != 0;
        Pt a = apply(prevX, prevY), b = apply(seg->x, seg->y);
        if (seg->kind == SEG_LINE) {
            stroke(*seg, a, b);
            if (filled) AddEdge(s, a.x, a.y, b.x, b.y, fillModel);
        } else if (seg->kind == SEG_CURVE) {
            Pt c = apply(seg->cx, seg->cy);
            int n = CurvePieces(a, c, b);
            Pt last = a;
            for (int i = 1; i <= n; ++i) {
                double t = double(i) / n, u = 1 - t;
                Pt p{t * t * b.x + 2 * t * u * c.x + u * u * a.x, t * t * b.y + 2 * t * u * c.y + u * u * a.y};
                stroke(*seg, last, p);
                if (filled) AddEdge(s, last.x, last.y, p.x, p.y, fillModel);
                last = p;
            }
        }
        prevX = seg->x, prevY = seg->y;
    }
    s.shapes.push_back(std::move(fills));
    s.shapes.push_back(std::move(strokes));
}

inline void BlendPremultiplied(Rgba& px, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    const uint32_t keep = 255 - a;
    px.r = uint8_t(std::min<uint32_t>(255, r + ((px.r * keep) >> 8)));
    px.g = uint8_t(std::min<uint32_t>(255, g + ((px.g * keep) >> 8)));
    px.b = uint8_t(std::min<uint32_t>(255, b + ((px.b * keep) >> 8)));
    px.a = 255;
}

void SolidSpan(Rgba* row, int start, int end, uint32_t colour) {
    const uint32_t a = colour >> 24;
    const uint32_t r = (colour >> 16) & 0xFF, g = (colour >> 8) & 0xFF, b = colour & 0xFF;
    if (a == 255) {
        std::fill(row + start, row + end, Rgba{255, uint8_t(r), uint8_t(g), uint8_t(b)});
        return;
    }
    const uint32_t pr = (r * a) >> 8, pg = (g * a) >> 8, pb = (b * a) >> 8;
    for (int x = start; x < end; ++x) BlendPremultiplied(row[x], pr, pg, pb, a);
}

// Wraps v into 0..n-1 for tiled fills, clamps it for clipped ones.
inline int Texel(double v, int n, bool tiled) {
    if (tiled) {
        double w = v - std::floor(v / n) * n;
        int i = int(w);
        return i >= n ? n - 1 : (i < 0 ? 0 : i);
    }
    if (!(v > 0)) return 0;
    return v >= n ? n - 1 : int(v);
}

void BitmapSpan(Rgba* row, int y, int start, int end, const Fill& f, const Bitmap& bm) {
    if (f.singular) return;
    const bool tiled = f.kind == FILL_TILED || f.kind == 0x42;
    const Affine& inv = f.inverse;
    // Sampled at the pixel's top-left corner, as the converters' half-pixel
    // fill shift expects; the nudge keeps exact integers from rounding down.
    const double cy = y + 1e-6;
    const double u0 = inv.b * cy + inv.c, v0 = inv.e * cy + inv.f;
    for (int x = start; x < end; ++x) {
        const double cxp = x + 1e-6;
        const int u = Texel(inv.a * cxp + u0, bm.width, tiled);
        const int v = Texel(inv.d * cxp + v0, bm.height, tiled);
        const Rgba p = bm.pixels[size_t(v) * size_t(bm.width) + size_t(u)];
        if (p.a == 255)
            row[x] = p;
        else
            BlendPremultiplied(row[x], p.r, p.g, p.b, p.a);
    }
}

void PaintSpan(State& s, Rgba* row, int y, int start, int end, const std::vector<ActiveFill>& active) {
    uint64_t clipLimit = 0;
    for (const ActiveFill& e : active) {
        if (e.depthKey < clipLimit) continue;
        if (e.fill < 0) {
            clipLimit = std::max(clipLimit, e.clipKey);
            continue;
        }
        if (e.fill == 0) continue;
        const int count = e.styles ? int(e.styles->fills.size()) : 0;
        if (e.fill > count) {
            Complain(s.saidFillIndex, "Fill style out of bounds (%d>%d)\n", e.fill, count);
            continue;
        }
        const Fill& f = e.styles->fills[size_t(e.fill - 1)];
        if (f.kind == FILL_SOLID) {
            SolidSpan(row, start, end, f.colour);
        } else if (f.kind >= FILL_TILED && f.kind <= 0x43) {
            auto it = s.bitmaps.find(f.bitmapId);
            if (it == s.bitmaps.end()) {
                Complain(s.saidBitmap, "Shape references unknown bitmap %d\n", f.bitmapId, 0);
                SolidSpan(row, start, end, kOpaqueRed);
            } else if (it->second.width <= 0 || it->second.height <= 0 || !it->second.pixels) {
                SolidSpan(row, start, end, kOpaqueRed);
            } else {
                BitmapSpan(row, y, start, end, f, it->second);
            }
        }
    }
}

void UpdateActive(State& s, std::vector<ActiveFill>& active, const Crossing& c, int y) {
    const bool both = c.hasSegment && c.fill0 != 0 && c.fill1 != 0;
    auto it = std::lower_bound(active.begin(), active.end(), c.depthKey,
                               [](const ActiveFill& e, uint64_t key) { return e.depthKey < key; });
    if (it != active.end() && it->depthKey == c.depthKey) {
        if (it->fill >= 0 && both) {
            if (it->fill == c.fill0)
                it->fill = c.fill1;
            else if (it->fill == c.fill1)
                it->fill = c.fill0;
            it->styles = c.styles;
        } else {
            active.erase(it);
        }
        return;
    }
    if (both) {
        Complain(s.saidBothFills, "<line %d: both fillstyles set while not inside shape>\n", y, 0);
        return;
    }
    if (c.kind == 0)
        active.insert(it, ActiveFill{c.depthKey, c.clipKey, -1, c.styles});
    else
        active.insert(it, ActiveFill{c.depthKey, 0, c.fill0 ? c.fill0 : c.fill1, c.styles});
}

void Background(const State& s, Rgba* row, int y) {
    if (s.background.empty()) {
        std::fill(row, row + s.rasterWidth, Rgba{0, 0, 0, 0});
        return;
    }
    const Rgba* src = &s.background[size_t(int64_t(y) * s.backgroundHeight / s.rasterLines) * s.backgroundWidth];
    if (s.backgroundWidth == 1) {
        std::fill(row, row + s.rasterWidth, src[0]);
        return;
    }
    const uint64_t step = (uint64_t(s.backgroundWidth) << 16) / uint64_t(s.rasterWidth);
    uint64_t acc = 0;
    for (int x = 0; x < s.rasterWidth; ++x, acc += step) row[x] = src[std::min<uint64_t>(acc >> 16, s.backgroundWidth - 1)];
}

Rgba* GetImage(State& s, const RenderBuffer& buf) {
    s.saidBothFills = s.saidFillIndex = s.saidLineIndex = s.saidBitmap = false;
    Rgba* out = static_cast<Rgba*>(swf_Alloc(size_t(buf.width) * size_t(buf.height) * sizeof(Rgba)));
    std::vector<Rgba> rows(size_t(s.rasterWidth) * 2);
    std::vector<ActiveFill> active;
    for (int y = 0; y < s.rasterLines; ++y) {
        Rgba* row = rows.data() + (s.antialias && (y & 1) ? s.rasterWidth : 0);
        Background(s, row, y);
        std::vector<Crossing>& line = s.lines[size_t(y)];
        std::sort(line.begin(), line.end(), [](const Crossing& a, const Crossing& b) { return a.x < b.x; });
        active.clear();
        for (size_t j = 0; j < line.size(); ++j) {
            const int start = std::max(line[j].xi, 0);
            const int end = j + 1 < line.size() ? std::min(line[j + 1].xi, s.rasterWidth) : s.rasterWidth;
            UpdateActive(s, active, line[j], y);
            if (start < end) PaintSpan(s, row, y, start, end, active);
            if (end >= s.rasterWidth) break;
        }
        if (!s.antialias) {
            std::copy(row, row + s.rasterWidth, out + size_t(y) * size_t(buf.width));
        } else if (y & 1) {
            const Rgba* r0 = rows.data();
            const Rgba* r1 = rows.data() + s.rasterWidth;
            Rgba* o = out + size_t(y / 2) * size_t(buf.width);
            for (int x = 0; x < buf.width; ++x) {
                const Rgba p[4] = {r0[2 * x], r0[2 * x + 1], r1[2 * x], r1[2 * x + 1]};
                o[x] = Rgba{uint8_t((p[0].a + p[1].a + p[2].a + p[3].a) / 4), uint8_t((p[0].r + p[1].r + p[2].r + p[3].r) / 4),
                            uint8_t((p[0].g + p[1].g + p[2].g + p[3].g) / 4), uint8_t((p[0].b + p[1].b + p[2].b + p[3].b) / 4)};
            }
        }
    }
    return out;
}

}  // namespace

extern "C" {

void swf_RenderInit(RenderBuffer* buf, int originX, int originY, int width, int height, bool antialias,
                    int multiplier) {
    if (!buf) return;
    if (multiplier < 1) multiplier = 1;
    try {
        auto* s = new State;
        buf->width = int(std::clamp<int64_t>(int64_t(width) * multiplier, 1, SWF_RENDER_MAX_SIDE));
        buf->height = int(std::clamp<int64_t>(int64_t(height) * multiplier, 1, SWF_RENDER_MAX_SIDE));
        buf->originX = originX;
        buf->originY = originY;
        s->antialias = antialias;
        s->multiplier = antialias ? multiplier * 2 : multiplier;
        s->rasterWidth = antialias ? buf->width * 2 : buf->width;
        s->rasterLines = antialias ? buf->height * 2 : buf->height;
        s->lines.resize(size_t(s->rasterLines));
        buf->state = s;
    } catch (const std::bad_alloc&) {
        swf_FatalOutOfMemory();
    }
}

void swf_RenderSetBackground(RenderBuffer* buf, const Rgba* pixels, int width, int height) {
    State* s = StateOf(buf);
    if (!s || !pixels || width <= 0 || height <= 0) return;
    try {
        s->background.assign(pixels, pixels + size_t(width) * size_t(height));
    } catch (const std::bad_alloc&) {
        swf_FatalOutOfMemory();
    }
    s->backgroundWidth = width;
    s->backgroundHeight = height;
}

void swf_RenderSetBackgroundColour(RenderBuffer* buf, uint32_t pixel) {
    const Rgba p{uint8_t(pixel >> 24), uint8_t(pixel >> 16), uint8_t(pixel >> 8), uint8_t(pixel)};
    swf_RenderSetBackground(buf, &p, 1, 1);
}

void swf_RenderAddBitmap(RenderBuffer* buf, int id, const Rgba* pixels, int width, int height) {
    State* s = StateOf(buf);
    if (!s) return;
    try {
        s->bitmaps[id] = Bitmap{pixels, width, height};
    } catch (const std::bad_alloc&) {
        swf_FatalOutOfMemory();
    }
}

void swf_RenderAddShape(RenderBuffer* buf, const ShapeOutline* outline, const Matrix* m, const ColorTransform* cx,
                        int depth, int clipDepth) {
    State* s = StateOf(buf);
    if (!s || !outline) return;
    depth = std::clamp(depth, 0, 65535);
    clipDepth = std::clamp(clipDepth, 0, 65535);
    try {
        AddShape(*s, *buf, *outline, m, cx, depth, clipDepth);
    } catch (const std::bad_alloc&) {
        swf_FatalOutOfMemory();
    }
}

Rgba* swf_RenderGetImage(RenderBuffer* buf) {
    State* s = StateOf(buf);
    if (!s) return nullptr;
    try {
        return GetImage(*s, *buf);
    } catch (const std::bad_alloc&) {
        swf_FatalOutOfMemory();
    }
}

void swf_RenderClear(RenderBuffer* buf) {
    State* s = StateOf(buf);
    if (!s) return;
    for (auto& line : s->lines) line.clear();
    s->shapes.clear();
}

void swf_RenderDelete(RenderBuffer* buf) {
    State* s = StateOf(buf);
    if (!s) return;
    delete s;
    buf->state = nullptr;
}

// Interface first: draws are kept as shapes in the order drawn; masks and
// layers do not limit or composite anything yet.
void swf_RenderDrawShape(RenderBuffer* buf, const ShapeOutline* outline, const Matrix* m, const ColorTransform* cx) {
    State* s = StateOf(buf);
    if (!s || !outline) return;
    if (s->drawDepth < 65535) ++s->drawDepth;
    swf_RenderAddShape(buf, outline, m, cx, s->drawDepth, 0);
}

void swf_RenderBeginMask(RenderBuffer*) {}
void swf_RenderEndMask(RenderBuffer*) {}
void swf_RenderPopMask(RenderBuffer*) {}

void swf_RenderPushLayer(RenderBuffer* buf) {
    if (State* s = StateOf(buf)) ++s->layers;
}

int swf_RenderPopLayer(RenderBuffer* buf, int blendMode, const ColorTransform*) {
    State* s = StateOf(buf);
    if (!s) return SWF_EARGUMENT;
    if (s->layers == 0) return SWF_ESTATE;
    --s->layers;
    if (blendMode < 0 || blendMode > 14) return SWF_EDATA;
    return blendMode <= 1 ? SWF_OK : SWF_EUNSUPPORTED;
}

}  // extern "C"
