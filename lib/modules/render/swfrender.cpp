// Shape renderer: shapes drawn one after another over a canvas of
// premultiplied pixels, through masks and into layers. The shapes kept by
// depth (swf_RenderAddShape) are drawn the same way when the image is made:
// sorted by depth, each clip shape a mask over the depths it clips.
//
// Choices made here, each for a reason:
// - Each drawn shape is rasterised on its own (raster.h): its edges, one
//   paint per fill style and per line style, are scanned into coverage and
//   composited at once, so memory follows the frame and one shape's edges.
//   A fill covers the region its edges bound on the side that names it; a
//   stroke covers the union of its pieces. In a shape, fills are painted
//   before strokes, each in style order.
// - Geometry stays in doubles from the outline to the edge: matrices are
//   applied without rounding to twips, so zooms and huge coordinates never
//   reach an integer conversion.
// - Strokes: each sub-path of a line style goes through the stroker
//   (stroke.h) with the style's caps, joins and miter limit; the width
//   scales with the placement (by the square root of its determinant, or along one axis when
//   the other's no-scale flag is set, or not at all with both) and is at
//   least one pixel, so hairlines are one pixel wide. A stroke with a fill
//   style is painted with it.
// - Fills follow the even-odd rule over their edges, or the non-zero rule
//   when the shape's flags ask for it.
// - Masks hold coverage 0..255 per pixel; strokes add nothing to a mask (as
//   players draw clip layers, fills only). A clip shape masks the depths
//   above its own up to and including its clip depth.
// - The colour transform applies to every paint (paint.h).
// - Limits per image, so that a hostile shape cannot cost unbounded memory
//   or time: SWF_RENDER_MAX_EDGES edges and SWF_RENDER_MAX_EDGE_ROWS rows
//   crossed by edges, counted from swf_RenderInit or swf_RenderClear. A
//   shape that would pass either is not drawn (nor kept), with one note per
//   image; later shapes that fit are. The active edges of a sample line stay sorted from line to line,
//   so a row costs about its active edges, even 10,000 of them.
// - Fill and line indices are checked against the style counts before use.
//   Each kind of complaint about a damaged shape is printed once per image,
//   so a hostile shape cannot flood the message stream.
#include <tagwright/mem.h>
#include <tagwright/modules/shapeparse.h>
#include <tagwright/modules/swfrender.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <numeric>
#include <unordered_map>
#include <vector>

#include "blend.h"
#include "filters.h"
#include "paint.h"
#include "raster.h"
#include "stroke.h"

namespace {

using namespace tagwright::render;

constexpr Rgba kOpaqueRed{255, 255, 0, 0};
constexpr uint16_t kNoBitmap = 0xFFFF;
constexpr double kFlatness = 0.2;        // pixels a flattened curve strays at most
constexpr double kStrokeFlatness = 0.1;  // the same for stroked curves, whose joins show the pieces

struct OutlineFree {
    void operator()(ShapeOutline* o) const {
        swf_OutlineRelease(o);
        swf_Free(o);
    }
    using Pointer = std::unique_ptr<ShapeOutline, OutlineFree>;
};

struct Kept {
    OutlineFree::Pointer outline;  // fills closed
    Matrix m;
    bool hasMatrix;
    ColorTransform cx;
    bool hasCx;
    int depth, clipDepth;
};

// A mask beyond the nesting limit is kept as an empty entry that limits
// nothing, so that the pops still match.
struct MaskEntry {
    bool real;
    std::vector<uint8_t> cover;
};

struct FreeBlock {
    void operator()(Rgba* p) const { swf_Free(p); }
};

struct State {
    int width = 0, height = 0;
    int multiplier = 1;
    bool antialias = false;
    std::unordered_map<int, BitmapSource> bitmaps;
    std::vector<Rgba> background;
    int backgroundWidth = 0, backgroundHeight = 0;
    // A block of swf_Alloc's, so that swf_RenderTakeImage can hand it over.
    std::unique_ptr<Rgba, FreeBlock> canvas;  // none until the first draw
    Rgba* base = nullptr;      // what draws outside layers go to: the canvas, or the image in the making
    // Canvas rows still waiting for the background, laid when first drawn
    // on unless an opaque paint covers the row whole first.
    std::vector<uint8_t> unfilled;
    size_t unfilledRows = 0;
    std::vector<std::vector<Rgba>> layers;
    int layersBeyond = 0;
    std::vector<MaskEntry> building, masks;
    std::vector<Kept> kept;
    size_t edges = 0, edgeRows = 0;
    uint64_t filterWork = SWF_RENDER_MAX_FILTER_WORK;  // left for the image
    // Complaints already printed for the image in the making.
    bool saidFillIndex = false, saidLineIndex = false, saidBitmap = false, saidLimit = false, saidNesting = false;
    bool saidFilterWork = false;
    // Scratch rows, kept between shapes.
    std::vector<Rgba> paintRow;
};

State* StateOf(RenderBuffer* buf) {
    return buf ? static_cast<State*>(buf->state) : nullptr;
}

void Complain(bool& said, const char* format, int a, int b) {
    if (said) return;
    said = true;
    std::fprintf(swf_MessageStream(), format, a, b);
}

void FillBackgroundRow(const State& s, int y, Rgba* row) {
    if (s.background.empty()) {
        std::fill(row, row + s.width, Rgba{0, 0, 0, 0});
        return;
    }
    const Rgba* src = &s.background[size_t(int64_t(y) * s.backgroundHeight / s.height) * size_t(s.backgroundWidth)];
    if (s.backgroundWidth == 1) {
        std::fill(row, row + s.width, src[0]);
        return;
    }
    const uint64_t step = (uint64_t(s.backgroundWidth) << 16) / uint64_t(s.width);
    uint64_t acc = 0;
    for (int x = 0; x < s.width; ++x, acc += step)
        row[x] = src[std::min<uint64_t>(acc >> 16, uint64_t(s.backgroundWidth - 1))];
}

void FillBackground(const State& s, Rgba* out) {
    for (int y = 0; y < s.height; ++y) FillBackgroundRow(s, y, out + size_t(y) * size_t(s.width));
}

void EnsureCanvas(State& s) {
    if (s.base) return;
    s.canvas.reset(static_cast<Rgba*>(swf_Alloc(size_t(s.width) * size_t(s.height) * sizeof(Rgba))));
    s.base = s.canvas.get();
    s.unfilled.assign(size_t(s.height), 1);
    s.unfilledRows = size_t(s.height);
}

// Row y of the canvas is about to be drawn on; `covered` when the draw
// replaces the whole row with opaque colours, so the background under it
// would never show.
inline void SettleRow(State& s, int y, bool covered) {
    if (!s.unfilledRows || !s.unfilled[size_t(y)]) return;
    if (!covered) FillBackgroundRow(s, y, s.canvas.get() + size_t(y) * size_t(s.width));
    s.unfilled[size_t(y)] = 0;
    --s.unfilledRows;
}

// The background under every row not drawn yet, before the canvas is read.
void SettleCanvas(State& s) {
    for (int y = 0; y < s.height && s.unfilledRows; ++y) SettleRow(s, y, false);
    s.unfilled.clear();
}

void DropCanvas(State& s) {
    s.canvas.reset();
    s.base = nullptr;
    s.unfilled.clear();
    s.unfilledRows = 0;
}

inline uint32_t Div255(uint32_t v) {
    return (v + 128 + ((v + 128) >> 8)) >> 8;
}

// Source over destination, the source scaled by coverage (0..255).
inline void Over(Rgba& d, Rgba src, uint32_t k) {
    if (k >= 255 && src.a == 255) {
        d = src;
        return;
    }
    if (k < 255) src = Rgba{uint8_t(Div255(src.a * k)), uint8_t(Div255(src.r * k)), uint8_t(Div255(src.g * k)),
                            uint8_t(Div255(src.b * k))};
    const uint32_t keep = 255 - src.a;
    d = Rgba{uint8_t(src.a + Div255(d.a * keep)), uint8_t(std::min<uint32_t>(255, src.r + Div255(d.r * keep))),
             uint8_t(std::min<uint32_t>(255, src.g + Div255(d.g * keep))),
             uint8_t(std::min<uint32_t>(255, src.b + Div255(d.b * keep)))};
}

// Source over destination for a source whose colours are at most its alpha
// (the paints' own premultiplied colours): two channels a multiply, and no
// channel can pass 255. No branches, so that runs of it vectorise: an
// opaque source keeps nothing of the destination.
inline void OverPacked(Rgba& d, const Rgba& src) {
    uint32_t dv, sv;
    std::memcpy(&dv, &d, 4);
    std::memcpy(&sv, &src, 4);
    const uint32_t keep = 255 - src.a;
    uint32_t lo = (dv & 0x00FF00FFu) * keep + 0x00800080u;
    uint32_t hi = ((dv >> 8) & 0x00FF00FFu) * keep + 0x00800080u;
    lo = ((lo + ((lo >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
    hi = ((hi + ((hi >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
    dv = sv + (lo | hi << 8);
    std::memcpy(&d, &dv, 4);
}

// Both checks work on whole pixels as words (alpha in the low byte), so
// that they vectorise.
inline uint32_t Word(const Rgba& p) {
    return uint32_t(p.a) | uint32_t(p.r) << 8 | uint32_t(p.g) << 16 | uint32_t(p.b) << 24;
}

bool AllOpaque(const Rgba* p, int n) {
    uint32_t all = 0xFF;
    for (int i = 0; i < n; ++i) all &= Word(p[i]);
    return all == 0xFF;
}

// Whether no colour passes its alpha, as premultiplied colours must not:
// alpha + 256 - colour in lanes of 16 bits keeps bit 8 exactly when the
// colour is at most the alpha.
bool AllPremultiplied(const Rgba* p, int n) {
    uint32_t all = 0x01000100u;
    for (int i = 0; i < n; ++i) {
        const uint32_t v = Word(p[i]), a = v & 0xFF;
        const uint32_t rb = (a * 0x00010001u + 0x01000100u) - ((v >> 8) & 0x00FF00FFu);
        const uint32_t g = (a + 0x100u) - ((v >> 16) & 0xFFu);
        all &= rb & (g * 0x00010001u);
    }
    return all == 0x01000100u;
}

inline void OverWhole(Rgba& d, Rgba src) {
    if (src.a == 255) {
        d = src;
    } else if (src.a || src.r || src.g || src.b) {
        Over(d, src, 255);
    }
}

void SolidRun(Rgba* d, int n, Rgba src) {
    if (src.a == 255) {
        std::fill(d, d + n, src);
        return;
    }
    if (!(src.a || src.r || src.g || src.b)) return;
    for (int i = 0; i < n; ++i) OverPacked(d[i], src);
}

const std::vector<uint8_t>* MaskInForce(const State& s) {
    for (auto it = s.masks.rbegin(); it != s.masks.rend(); ++it)
        if (it->real) return &it->cover;
    return nullptr;
}

Paint FillPaint(State& s, const FillStyle& fs, const Affine& toRaster, const ColorTransform* cx) {
    const Affine fill = Compose(FromMatrix(fs.matrix), toRaster);
    switch (fs.kind) {
        case FILL_SOLID:
            return Paint::Solid(fs.color, cx);
        case FILL_LINEAR:
        case FILL_RADIAL:
        case FILL_FOCAL: {
            const Gradient& g = fs.gradient;
            GradientStops stops{};
            stops.count = std::clamp(g.count, 0, 15);
            for (int i = 0; i < stops.count; ++i) {
                stops.ratios[size_t(i)] = g.ratios[i];
                stops.colours[size_t(i)] = g.colours[i];
            }
            // The reserved spread mode pads, as players draw it.
            stops.spread = g.spread == 1 ? Spread::Reflect : g.spread == 2 ? Spread::Repeat : Spread::Pad;
            stops.linearRgb = g.interpolation == 1;
            stops.focal = fs.kind == FILL_FOCAL ? g.focal / 256.0 : 0;
            const Paint::Kind kind = fs.kind == FILL_LINEAR   ? Paint::Kind::Linear
                                     : fs.kind == FILL_RADIAL ? Paint::Kind::Radial
                                                              : Paint::Kind::Focal;
            return Paint::Gradient(kind, stops, fill, cx);
        }
        case FILL_TILED:
        case FILL_CLIPPED:
        case FILL_TILED_HARD:
        case FILL_CLIPPED_HARD: {
            auto it = s.bitmaps.find(fs.bitmapId);
            if (it == s.bitmaps.end()) {
                if (fs.bitmapId == kNoBitmap) return Paint::None();
                Complain(s.saidBitmap, "Shape references unknown bitmap %d\n", fs.bitmapId, 0);
                return Paint::Solid(kOpaqueRed, nullptr);
            }
            if (!it->second.pixels || it->second.width <= 0 || it->second.height <= 0)
                return Paint::Solid(kOpaqueRed, nullptr);
            const bool tiled = fs.kind == FILL_TILED || fs.kind == FILL_TILED_HARD;
            const bool smoothed = fs.kind == FILL_TILED || fs.kind == FILL_CLIPPED;
            return Paint::Bitmap(it->second, fill, tiled, smoothed, cx);
        }
        default:
            return Paint::None();
    }
}

// Collects a shape's stroke sub-paths and turns each into edges of its line
// style's paint. A sub-path is stroked in parts of at most kStrokePart
// points (the parts meeting in round caps), so that a hostile path of
// millions of pieces holds only a part's polygons at a time.
class Stroker {
  public:
    Stroker(EdgeList& edges, const ShapeOutline& outline, const std::vector<double>& widths, int fillCount)
        : edges_(edges), outline_(outline), widths_(widths), fillCount_(fillCount) {}

    // A piece from a to b of line style `line` (0: none).
    void To(int line, Pt a, Pt b) {
        if (line != line_ || path_.empty() || path_.back().x != a.x || path_.back().y != a.y) {
            End();
            if (line == 0) return;
            line_ = line;
            path_.push_back({a.x, a.y});
        }
        path_.push_back({b.x, b.y});
        if (path_.size() >= kStrokePart) Flush(false);
    }

    void End() { Flush(true); }

  private:
    void Flush(bool last) {
        if (line_ > 0 && !path_.empty()) {
            const LineStyle& ls = outline_.lineStyles[line_ - 1];
            tagwright::StrokeStyle style;
            style.width = widths_[size_t(line_ - 1)];
            style.startCap = whole_ ? ls.startCap : uint8_t(SWF_CAP_ROUND);
            style.endCap = last ? ls.endCap : uint8_t(SWF_CAP_ROUND);
            style.join = ls.join;
            if (ls.miterLimit) style.miterLimit = ls.miterLimit / 256.0;
            const bool closed = last && whole_ && path_.size() > 2 && path_.front().x == path_.back().x &&
                                path_.front().y == path_.back().y && !(ls.flags & SWF_LINE_NOCLOSE);
            polygons_.clear();
            tagwright::StrokePath(path_, closed, style, &polygons_);
            const int32_t paint = fillCount_ + line_ - 1;
            for (const auto& poly : polygons_)
                for (size_t i = 0; i < poly.size(); ++i) {
                    const tagwright::PathPoint p = poly[i], q = poly[(i + 1) % poly.size()];
                    edges_.Line(Pt{p.x, p.y}, Pt{q.x, q.y}, paint);
                }
        }
        if (last || path_.empty()) {
            path_.clear();
            line_ = 0;
            whole_ = true;
            return;
        }
        // The next part starts where this one ended.
        whole_ = false;
        const tagwright::PathPoint end = path_.back();
        path_.assign(1, end);
    }

    static constexpr size_t kStrokePart = 4096;
    EdgeList& edges_;
    const ShapeOutline& outline_;
    const std::vector<double>& widths_;
    int fillCount_;
    int line_ = 0;
    bool whole_ = true;  // no part of this sub-path stroked yet
    std::vector<tagwright::PathPoint> path_;
    std::vector<std::vector<tagwright::PathPoint>> polygons_;
};

void NoteLimit(State& s) {
    Complain(s.saidLimit, "Note: more than %d edges or %d edge rows in the image; shapes that pass them are not drawn\n",
             SWF_RENDER_MAX_EDGES, SWF_RENDER_MAX_EDGE_ROWS);
}

// Every line or curve adds an edge at least, unless it lies off the raster:
// a shape of more than the edges left is refused before any of its edges
// is made.
bool WithinEdgeLimit(State& s, const ShapeOutline& outline) {
    const size_t left = SWF_RENDER_MAX_EDGES - std::min<size_t>(s.edges, SWF_RENDER_MAX_EDGES);
    size_t drawn = 0;
    for (const OutlineSegment* seg = outline.segments; seg; seg = seg->next)
        if (seg->kind != SEG_MOVE && ++drawn > left) {
            NoteLimit(s);
            return false;
        }
    return true;
}

// Whether some sub-path with a fill ends away from where it starts: then
// the fills' contours may be open, and are closed before filling as players
// close them (swf_OutlineCloseFills), instead of a lone fill edge covering
// the rest of its rows.
bool MayHaveOpenFills(const ShapeOutline& outline) {
    int32_t startX = 0, startY = 0, endX = 0, endY = 0;
    bool filled = false;
    for (const OutlineSegment* seg = outline.segments; seg; seg = seg->next) {
        if (seg->kind == SEG_MOVE) {
            if (filled && (endX != startX || endY != startY)) return true;
            startX = seg->x, startY = seg->y, filled = false;
        } else {
            filled = filled || seg->fill0 != 0 || seg->fill1 != 0;
        }
        endX = seg->x, endY = seg->y;
    }
    return filled && (endX != startX || endY != startY);
}

OutlineFree::Pointer ClosedCopy(const ShapeOutline& outline) {
    OutlineFree::Pointer copy(swf_OutlineClone(&outline));
    swf_OutlineCloseFills(copy.get());
    return copy;
}

void DrawClosed(State& s, const RenderBuffer& buf, const ShapeOutline& outline, const Matrix* m,
                const ColorTransform* cx);

void Draw(State& s, const RenderBuffer& buf, const ShapeOutline& outline, const Matrix* m, const ColorTransform* cx) {
    if (!WithinEdgeLimit(s, outline)) return;
    if (outline.fillStyleCount > 0 && MayHaveOpenFills(outline)) {
        const OutlineFree::Pointer closed = ClosedCopy(outline);
        DrawClosed(s, buf, *closed, m, cx);
        return;
    }
    DrawClosed(s, buf, outline, m, cx);
}

// Draws an outline whose fills are closed.
void DrawClosed(State& s, const RenderBuffer& buf, const ShapeOutline& outline, const Matrix* m,
                const ColorTransform* cx) {
    if (!WithinEdgeLimit(s, outline)) return;
    EnsureCanvas(s);
    const bool toMask = !s.building.empty();
    if (toMask && !s.building.back().real) return;
    const double k = s.multiplier / 20.0;
    Affine place = m ? FromMatrix(*m) : Affine{1, 0, 0, 0, 1, 0};
    place.c -= buf.originX * 20.0;
    place.f -= buf.originY * 20.0;
    const Affine toRaster = Compose(place, Affine{k, 0, 0, 0, k, 0});

    const int fillCount = outline.fillStyles ? std::max(outline.fillStyleCount, 0) : 0;
    const int lineCount = outline.lineStyles && !toMask ? std::max(outline.lineStyleCount, 0) : 0;
    const bool windingFills = outline.flags4 & SWF_SHAPE4_FILL_WINDING;
    std::vector<Paint> paints;
    std::vector<bool> nonZero(size_t(fillCount), windingFills);
    nonZero.resize(size_t(fillCount + lineCount), true);
    if (!toMask) {
        paints.reserve(size_t(fillCount + lineCount));
        for (int i = 0; i < fillCount; ++i) paints.push_back(FillPaint(s, outline.fillStyles[i], toRaster, cx));
        for (int i = 0; i < lineCount; ++i) {
            const LineStyle& ls = outline.lineStyles[i];
            paints.push_back(ls.flags & SWF_LINE_HASFILL ? FillPaint(s, ls.fill, toRaster, cx) : Paint::Solid(ls.color, cx));
        }
    }
    // Stroke widths scale with the placement, but not along an axis whose
    // no-scale flag is set (the raster's own scale always applies).
    const double scaleX = std::hypot(toRaster.a, toRaster.d), scaleY = std::hypot(toRaster.b, toRaster.e);
    const double bothAxes = std::sqrt(std::fabs(toRaster.a * toRaster.e - toRaster.b * toRaster.d));
    std::vector<double> widths(static_cast<size_t>(lineCount));
    double widest = 0;
    for (int i = 0; i < lineCount; ++i) {
        const LineStyle& ls = outline.lineStyles[i];
        const bool fixedX = ls.flags & SWF_LINE_NOHSCALE, fixedY = ls.flags & SWF_LINE_NOVSCALE;
        const double scale = fixedX && fixedY ? k : fixedX ? scaleY : fixedY ? scaleX : bothAxes;
        widths[size_t(i)] = std::max(ls.width * scale, 1.0);
        widest = std::max(widest, widths[size_t(i)]);
    }

    EdgeList edges(s.width, s.height, SWF_RENDER_MAX_EDGES - std::min<size_t>(s.edges, SWF_RENDER_MAX_EDGES));
    auto apply = [&](double x, double y) {
        return Pt{toRaster.a * x + toRaster.b * y + toRaster.c, toRaster.d * x + toRaster.e * y + toRaster.f};
    };
    auto fillEdge = [&](const OutlineSegment& seg, Pt a, Pt b) {
        if (seg.fill0 == seg.fill1) return;
        // Fill 1 lies right of the edge, fill 0 left: reversed, the fill 0
        // edges wind the same way round their region as the fill 1 edges.
        for (int f : {seg.fill0, seg.fill1}) {
            if (f <= 0) continue;
            if (f > fillCount) {
                Complain(s.saidFillIndex, "Fill style out of bounds (%d>%d)\n", f, fillCount);
                continue;
            }
            if (f == seg.fill1)
                edges.Line(a, b, f - 1);
            else
                edges.Line(b, a, f - 1);
        }
    };
    // Strokes go by sub-path: the segments of one line style, each starting
    // where the last ended, stroked as one path (joins between them, caps at
    // its ends, joined round when it ends where it starts).
    Stroker stroker(edges, outline, widths, fillCount);
    std::vector<Pt> pieces;
    double prevX = 0, prevY = 0;
    for (const OutlineSegment* seg = outline.segments; seg && !edges.Full(); seg = seg->next) {
        const Pt a = apply(prevX, prevY), b = apply(seg->x, seg->y);
        int line = seg->kind == SEG_MOVE || toMask ? 0 : seg->line;
        if (line > lineCount) {
            Complain(s.saidLineIndex, "Line style out of bounds (%d>%d)\n", line, lineCount);
            line = 0;
        }
        if (seg->kind == SEG_LINE) {
            stroker.To(line, a, b);
            fillEdge(*seg, a, b);
        } else if (seg->kind == SEG_CURVE) {
            pieces.clear();
            FlattenCurve(a, apply(seg->cx, seg->cy), b, s.width, s.height, widest, line ? kStrokeFlatness : kFlatness,
                         pieces);
            Pt last = a;
            for (const Pt& p : pieces) {
                stroker.To(line, last, p);
                fillEdge(*seg, last, p);
                last = p;
            }
        } else {
            stroker.End();
        }
        prevX = seg->x, prevY = seg->y;
    }
    stroker.End();
    std::vector<Edge>& list = edges.Edges();
    size_t rows = 0;
    for (const Edge& e : list) rows += size_t(std::ceil(e.yBottom - e.yTop)) + 1;
    if (edges.Full() || rows > SWF_RENDER_MAX_EDGE_ROWS - std::min<size_t>(s.edgeRows, SWF_RENDER_MAX_EDGE_ROWS)) {
        NoteLimit(s);
        return;
    }
    s.edges += list.size();
    s.edgeRows += rows;

    const std::vector<uint8_t>* mask = MaskInForce(s);
    Rgba* target = s.layers.empty() ? s.base : s.layers.back().data();
    uint8_t* building = toMask ? s.building.back().cover.data() : nullptr;
    s.paintRow.resize(size_t(s.width));
    Scan(list, s.width, s.height, s.antialias, nonZero, [&](const CoverageRow& row) {
        const size_t at = size_t(row.y) * size_t(s.width) + size_t(row.x0);
        const int n = row.x1 - row.x0;
        if (building) {
            // Union of coverage: m + c - m * c.
            for (int i = 0; i < n; ++i) {
                const uint32_t c = row.cover ? uint32_t(row.cover[i] * 255 + 0.5f) : 255, old = building[at + size_t(i)];
                building[at + size_t(i)] = uint8_t(old + c - Div255(old * c));
            }
            return;
        }
        const Paint& paint = paints[size_t(row.paint)];
        if (paint.kind() == Paint::Kind::None) return;
        Rgba* d = target + at;
        const uint8_t* mk = mask ? mask->data() + at : nullptr;
        const bool whole = !row.cover && !mk;
        // Only the canvas itself waits for its background.
        const bool onCanvas = target == s.canvas.get();
        const bool wholeRow = whole && n == s.width;
        if (whole && paint.kind() == Paint::Kind::Solid) {
            if (onCanvas) SettleRow(s, row.y, wholeRow && paint.solid().a == 255);
            SolidRun(d, n, paint.solid());
            return;
        }
        const Rgba* colours = whole ? paint.Texels(row.y, row.x0, row.x1) : nullptr;
        if (!colours) {
            paint.Row(row.y, row.x0, row.x1, s.paintRow.data());
            colours = s.paintRow.data();
        }
        if (whole) {
            if (AllOpaque(colours, n)) {
                if (onCanvas) SettleRow(s, row.y, wholeRow);
                std::copy(colours, colours + n, d);
                return;
            }
            if (onCanvas) SettleRow(s, row.y, false);
            // Bitmaps come from outside: a texel whose colour passes its
            // alpha takes the clamped path.
            if (paint.kind() != Paint::Kind::Bitmap || AllPremultiplied(colours, n))
                for (int i = 0; i < n; ++i) OverPacked(d[i], colours[i]);
            else
                for (int i = 0; i < n; ++i) {
                    const Rgba p = colours[i];
                    if (p.r <= p.a && p.g <= p.a && p.b <= p.a)
                        OverPacked(d[i], p);
                    else
                        OverWhole(d[i], p);
                }
            return;
        }
        if (onCanvas) SettleRow(s, row.y, false);
        for (int i = 0; i < n; ++i) {
            uint32_t c = row.cover ? uint32_t(row.cover[i] * 255 + 0.5f) : 255;
            if (mk) c = Div255(c * mk[i]);
            if (c) Over(d[i], colours[i], c);
        }
    });
}

void PushMaskEntry(State& s, std::vector<MaskEntry>& stack) {
    if (s.building.size() + s.masks.size() >= SWF_RENDER_MAX_MASKS) {
        Complain(s.saidNesting, "Note: masks nested more than %d deep limit nothing beyond\n", SWF_RENDER_MAX_MASKS, 0);
        stack.push_back(MaskEntry{false, {}});
        return;
    }
    stack.push_back(MaskEntry{true, std::vector<uint8_t>(size_t(s.width) * size_t(s.height), 0)});
}

void EndMask(State& s) {
    if (s.building.empty()) return;
    MaskEntry m = std::move(s.building.back());
    s.building.pop_back();
    if (m.real) {
        if (const std::vector<uint8_t>* outer = MaskInForce(s))
            for (size_t i = 0; i < m.cover.size(); ++i) m.cover[i] = uint8_t(Div255(uint32_t(m.cover[i]) * (*outer)[i]));
    }
    s.masks.push_back(std::move(m));
}

void PopMask(State& s) {
    if (!s.masks.empty()) s.masks.pop_back();
}

inline uint8_t Channel(uint8_t v, int16_t mul, int16_t add) {
    return uint8_t(std::clamp((int(v) * mul >> 8) + add, 0, 255));
}

// A layer's premultiplied pixel through a colour transform.
Rgba TransformPremultiplied(Rgba p, const ColorTransform& cx) {
    if (p.a == 0 && cx.aAdd <= 0) return Rgba{0, 0, 0, 0};
    Rgba c = p;
    if (p.a != 0) {
        auto un = [&](uint8_t v) { return uint8_t(std::min(255, (v * 255 + p.a / 2) / p.a)); };
        c = Rgba{p.a, un(p.r), un(p.g), un(p.b)};
    }
    return Premultiply(ApplyColourTransform(c, &cx));
}

// Filters first, then the colour transform (so that it fades a shadow with
// its object), then the blend onto what is below.
int PopLayer(State& s, int blendMode, const ColorTransform* cx, const SwfFilterList* filters, FilterScale scale) {
    if (s.layersBeyond > 0) {
        --s.layersBeyond;
        return SWF_ELIMIT;
    }
    if (s.layers.empty()) return SWF_ESTATE;
    std::vector<Rgba> layer = std::move(s.layers.back());
    s.layers.pop_back();
    if (s.layers.empty() && s.base == s.canvas.get()) SettleCanvas(s);
    Rgba* below = s.layers.empty() ? s.base : s.layers.back().data();
    if (filters && !FilterLayer(*filters, scale, layer.data(), s.width, s.height, s.filterWork))
        Complain(s.saidFilterWork, "Note: filters beyond %d million pixel passes in the image are not drawn\n",
                 int(SWF_RENDER_MAX_FILTER_WORK / 1000000), 0);
    const bool known = blendMode >= 0 && blendMode <= kLastBlendMode;
    const int mode = known ? blendMode : 0;
    // Alpha and erase act on an enclosing layer; on the stage they draw
    // nothing, as players show them.
    if ((mode == int(BlendMode::Alpha) || mode == int(BlendMode::Erase)) && s.layers.empty()) return SWF_OK;
    for (size_t i = 0; i < layer.size(); ++i) {
        const Rgba p = cx ? TransformPremultiplied(layer[i], *cx) : layer[i];
        if (p.a || p.r || p.g || p.b) below[i] = Blend(below[i], p, mode);
    }
    return known ? SWF_OK : SWF_EDATA;
}

// The kept shapes by depth, each clip shape a mask over the depths above it
// up to its clip depth. Masks of clips that overlap without nesting are
// taken down to the one that ends and the others drawn again.
void DrawKept(State& s, const RenderBuffer& buf) {
    std::vector<size_t> order(s.kept.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return s.kept[a].depth < s.kept[b].depth; });
    std::vector<size_t> clips;  // kept indices, one mask each, in push order
    auto drawKept = [&](const Kept& k) {
        DrawClosed(s, buf, *k.outline, k.hasMatrix ? &k.m : nullptr, k.hasCx ? &k.cx : nullptr);
    };
    auto pushClip = [&](size_t i) {
        PushMaskEntry(s, s.building);
        drawKept(s.kept[i]);
        EndMask(s);
        clips.push_back(i);
    };
    for (size_t i : order) {
        const Kept& k = s.kept[i];
        auto ended = std::find_if(clips.begin(), clips.end(), [&](size_t c) { return s.kept[c].clipDepth < k.depth; });
        if (ended != clips.end()) {
            std::vector<size_t> still;
            for (auto it = ended; it != clips.end(); ++it)
                if (s.kept[*it].clipDepth >= k.depth) still.push_back(*it);
            for (size_t n = size_t(clips.end() - ended); n > 0; --n) PopMask(s);
            clips.erase(ended, clips.end());
            for (size_t c : still) pushClip(c);
        }
        if (k.clipDepth > 0)
            pushClip(i);
        else
            drawKept(k);
    }
}

// Taking hands the canvas itself over (the caller clears the state next),
// sparing a copy of every pixel.
Rgba* GetImage(State& s, const RenderBuffer& buf, bool take) {
    s.saidFillIndex = s.saidLineIndex = s.saidBitmap = s.saidLimit = s.saidNesting = false;
    s.saidFilterWork = false;
    Rgba* out = nullptr;
    SettleCanvas(s);
    if (take && s.canvas) {
        out = s.canvas.release();
    } else {
        out = static_cast<Rgba*>(swf_Alloc(size_t(s.width) * size_t(s.height) * sizeof(Rgba)));
        if (s.base)
            std::copy(s.canvas.get(), s.canvas.get() + size_t(s.width) * size_t(s.height), out);
        else
            FillBackground(s, out);
    }
    if (s.kept.empty()) return out;
    // The kept shapes go straight into the image, over what is drawn, with
    // no layer or mask of the paint-order calls in force.
    Rgba* base = s.base;
    auto layers = std::move(s.layers);
    auto building = std::move(s.building);
    auto masks = std::move(s.masks);
    s.layers.clear(), s.building.clear(), s.masks.clear();
    const size_t edges = s.edges, edgeRows = s.edgeRows;
    s.base = out;
    DrawKept(s, buf);
    s.base = base;
    s.layers = std::move(layers), s.building = std::move(building), s.masks = std::move(masks);
    s.edges = edges, s.edgeRows = edgeRows;
    return out;
}

template <typename F>
void Guarded(F&& f) {
    try {
        f();
    } catch (const std::bad_alloc&) {
        swf_FatalOutOfMemory();
    }
}

}  // namespace

extern "C" {

void swf_RenderInit(RenderBuffer* buf, int originX, int originY, int width, int height, bool antialias,
                    int multiplier) {
    if (!buf) return;
    if (multiplier < 1) multiplier = 1;
    Guarded([&] {
        auto s = std::make_unique<State>();
        buf->width = int(std::clamp<int64_t>(int64_t(width) * multiplier, 1, SWF_RENDER_MAX_SIDE));
        buf->height = int(std::clamp<int64_t>(int64_t(height) * multiplier, 1, SWF_RENDER_MAX_SIDE));
        buf->originX = originX;
        buf->originY = originY;
        s->width = buf->width;
        s->height = buf->height;
        s->antialias = antialias;
        s->multiplier = multiplier;
        buf->state = s.release();
    });
}

void swf_RenderSetBackground(RenderBuffer* buf, const Rgba* pixels, int width, int height) {
    State* s = StateOf(buf);
    if (!s || !pixels || width <= 0 || height <= 0) return;
    Guarded([&] { s->background.assign(pixels, pixels + size_t(width) * size_t(height)); });
    s->backgroundWidth = width;
    s->backgroundHeight = height;
    DropCanvas(*s);
}

void swf_RenderSetBackgroundColour(RenderBuffer* buf, uint32_t pixel) {
    const Rgba p{uint8_t(pixel >> 24), uint8_t(pixel >> 16), uint8_t(pixel >> 8), uint8_t(pixel)};
    swf_RenderSetBackground(buf, &p, 1, 1);
}

void swf_RenderAddBitmap(RenderBuffer* buf, int id, const Rgba* pixels, int width, int height) {
    State* s = StateOf(buf);
    if (!s) return;
    Guarded([&] { s->bitmaps[id] = BitmapSource{pixels, width, height}; });
}

void swf_RenderAddShape(RenderBuffer* buf, const ShapeOutline* outline, const Matrix* m, const ColorTransform* cx,
                        int depth, int clipDepth) {
    State* s = StateOf(buf);
    if (!s || !outline || !WithinEdgeLimit(*s, *outline)) return;
    Guarded([&] {
        Kept k{ClosedCopy(*outline),
               m ? *m : Matrix{},
               m != nullptr,
               cx ? *cx : ColorTransform{},
               cx != nullptr,
               std::clamp(depth, 0, 65535),
               std::clamp(clipDepth, 0, 65535)};
        s->kept.push_back(std::move(k));
    });
}

Rgba* swf_RenderGetImage(RenderBuffer* buf) {
    State* s = StateOf(buf);
    if (!s) return nullptr;
    Rgba* out = nullptr;
    Guarded([&] { out = GetImage(*s, *buf, false); });
    return out;
}

Rgba* swf_RenderTakeImage(RenderBuffer* buf) {
    State* s = StateOf(buf);
    if (!s) return nullptr;
    Rgba* out = nullptr;
    Guarded([&] { out = GetImage(*s, *buf, true); });
    swf_RenderClear(buf);
    return out;
}

void swf_RenderClear(RenderBuffer* buf) {
    State* s = StateOf(buf);
    if (!s) return;
    s->kept.clear();
    DropCanvas(*s);
    s->layers.clear();
    s->building.clear();
    s->masks.clear();
    s->layersBeyond = 0;
    s->edges = s->edgeRows = 0;
    s->filterWork = SWF_RENDER_MAX_FILTER_WORK;
    s->saidFillIndex = s->saidLineIndex = s->saidBitmap = s->saidLimit = s->saidNesting = false;
    s->saidFilterWork = false;
}

void swf_RenderDelete(RenderBuffer* buf) {
    State* s = StateOf(buf);
    if (!s) return;
    delete s;
    buf->state = nullptr;
}

void swf_RenderDrawShape(RenderBuffer* buf, const ShapeOutline* outline, const Matrix* m, const ColorTransform* cx) {
    State* s = StateOf(buf);
    if (!s || !outline) return;
    Guarded([&] { Draw(*s, *buf, *outline, m, cx); });
}

void swf_RenderBeginMask(RenderBuffer* buf) {
    State* s = StateOf(buf);
    if (!s) return;
    Guarded([&] { PushMaskEntry(*s, s->building); });
}

void swf_RenderEndMask(RenderBuffer* buf) {
    State* s = StateOf(buf);
    if (!s) return;
    Guarded([&] { EndMask(*s); });
}

void swf_RenderPopMask(RenderBuffer* buf) {
    if (State* s = StateOf(buf)) PopMask(*s);
}

void swf_RenderPushLayer(RenderBuffer* buf) {
    State* s = StateOf(buf);
    if (!s) return;
    if (s->layers.size() >= SWF_RENDER_MAX_LAYERS) {
        ++s->layersBeyond;
        return;
    }
    Guarded([&] {
        EnsureCanvas(*s);
        s->layers.emplace_back(size_t(s->width) * size_t(s->height), Rgba{0, 0, 0, 0});
    });
}

int swf_RenderPopLayer(RenderBuffer* buf, int blendMode, const ColorTransform* cx) {
    return swf_RenderPopLayerFiltered(buf, blendMode, cx, nullptr, nullptr);
}

int swf_RenderPopLayerFiltered(RenderBuffer* buf, int blendMode, const ColorTransform* cx, const SwfFilterList* filters,
                               const Matrix* m) {
    State* s = StateOf(buf);
    if (!s) return SWF_EARGUMENT;
    const Affine a = m ? FromMatrix(*m) : Affine{1, 0, 0, 0, 1, 0};
    const FilterScale scale{std::hypot(a.a, a.d) * s->multiplier, std::hypot(a.b, a.e) * s->multiplier};
    int result = SWF_OK;
    Guarded([&] { result = PopLayer(*s, blendMode, cx, filters, scale); });
    return result;
}

void swf_RenderSnapMatrix(const RenderBuffer* buf, Matrix* m) {
    const State* s = buf ? static_cast<const State*>(buf->state) : nullptr;
    if (!s || !m) return;
    // A raster pixel is 20 / multiplier twips, the raster's corner at origin.
    auto snap = [&](int32_t t, int origin) {
        const double twips = 20.0 / s->multiplier, base = origin * 20.0;
        const double snapped = std::round((t - base) / twips) * twips + base;
        return int32_t(std::clamp(std::round(snapped), -2147483648.0, 2147483647.0));
    };
    m->tx = snap(m->tx, buf->originX);
    m->ty = snap(m->ty, buf->originY);
}

}  // extern "C"
