/*
 * Reads a morph shape tag and builds the outline it has at one ratio between its start and end.
 * swf_ParseMorphShape checks the tag and scales the ratio to 0..1; Parse then reads bounds, styles
 * and the two edge lists in the order of the tag body. Styles are read as start and end pairs and
 * mixed at once, while both edge lists are parsed whole before Interpolate pairs them. Readers
 * test the bytes left before they read, and a failure travels up as a negative result.
 */
#include <tagwright/modules/morph.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include <tagwright/mem.h>
#include <tagwright/movie.h>

#include "shaperecords.h"

namespace {

using tagwright::ShapeMatrixFits;
using tagwright::ShapeRectFits;

// Returns nothing, so callers write "return Fail(...), -1": the comma operator reports first and
// then yields -1.
void Fail(const Tag* t, const char* what) {
    std::fprintf(swf_MessageStream(), "tagwright: morph shape tag %d: %s\n", t->id, what);
}

// A style at both ends of the morph.
template <typename T>
struct Pair {
    T start, end;
};

bool ReadRgba(Tag* t, Rgba* c) {
    if (swf_TagBytesLeft(t) < 4) return false;
    swf_GetRGBA(t, c);
    return true;
}

bool ReadMatrix(Tag* t, Matrix* m) {
    if (!ShapeMatrixFits(t)) return false;
    swf_GetMatrix(t, m);
    return true;
}

bool ReadRect(Tag* t, Rect* r) {
    swf_TagFinishByte(t);
    if (!ShapeRectFits(t)) return false;
    swf_GetRect(t, r);
    return true;
}

bool ReadCount(Tag* t, uint32_t* count) {
    swf_TagFinishByte(t);
    if (swf_TagBytesLeft(t) < 1) return false;
    *count = GetU8(t);
    // 255 is an escape: the real count follows in two bytes, so FF 2C 01 means 300.
    if (*count != 255) return true;
    if (swf_TagBytesLeft(t) < 2) return false;
    *count = GetU16(t);
    return true;
}

// A MORPHGRADIENT: the count byte as in the SWF 8 form (spread,
// interpolation, up to 15 entries), then per entry the start ratio and
// colour and the end ratio and colour.
bool ReadGradients(Tag* t, Pair<Gradient>* g) {
    swf_TagFinishByte(t);
    if (swf_TagBytesLeft(t) < 1) return false;
    uint8_t head = GetU8(t);
    // One byte serves both ends, so they have the same number of entries: 0x52 gives spread 1,
    // interpolation 1 and 2 entries.
    for (Gradient* one : {&g->start, &g->end}) {
        one->spread = static_cast<uint8_t>(head >> 6);
        one->interpolation = static_cast<uint8_t>((head >> 4) & 3);
        one->count = head & 15;
    }
    for (int i = 0; i < g->start.count; i++) {
        if (swf_TagBytesLeft(t) < 10) return false;
        g->start.ratios[i] = GetU8(t);
        swf_GetRGBA(t, &g->start.colours[i]);
        g->end.ratios[i] = GetU8(t);
        swf_GetRGBA(t, &g->end.colours[i]);
    }
    return true;
}

// 0, -1 for data that ends inside the style, -2 for an unknown kind.
int ReadFill(Tag* t, Pair<FillStyle>* f) {
    f->start = f->end = FillStyle{};
    swf_GetMatrix(nullptr, &f->start.matrix);
    swf_GetMatrix(nullptr, &f->end.matrix);
    swf_TagFinishByte(t);
    if (swf_TagBytesLeft(t) < 1) return -1;
    // The kind is stored once for both ends, so a fill morphs within its kind. It is set before
    // the switch because ReadStyles prints it when the kind is unknown.
    f->start.kind = f->end.kind = GetU8(t);
    switch (f->start.kind) {
    case FILL_SOLID:
        return ReadRgba(t, &f->start.color) && ReadRgba(t, &f->end.color) ? 0 : -1;
    case FILL_LINEAR:
    case FILL_RADIAL:
    case FILL_FOCAL: {
        Pair<Gradient> g{};
        if (!ReadMatrix(t, &f->start.matrix) || !ReadMatrix(t, &f->end.matrix) || !ReadGradients(t, &g)) return -1;
        if (f->start.kind == FILL_FOCAL) {
            if (swf_TagBytesLeft(t) < 4) return -1;
            g.start.focal = static_cast<int16_t>(GetU16(t));
            g.end.focal = static_cast<int16_t>(GetU16(t));
        }
        f->start.gradient = g.start;
        f->end.gradient = g.end;
        return 0;
    }
    case FILL_TILED:
    case FILL_CLIPPED:
    case FILL_TILED_HARD:
    case FILL_CLIPPED_HARD:
        if (swf_TagBytesLeft(t) < 2) return -1;
        f->start.bitmapId = f->end.bitmapId = GetU16(t);
        return ReadMatrix(t, &f->start.matrix) && ReadMatrix(t, &f->end.matrix) ? 0 : -1;
    default:
        return -2;
    }
}

// MORPHLINESTYLE (widths and colours) or, in DEFINEMORPHSHAPE2,
// MORPHLINESTYLE2 (with the flags of a LINESTYLE2, one miter limit, and
// colours or a morph fill). As ReadFill.
int ReadLine(Tag* t, bool second, Pair<LineStyle>* l) {
    l->start = l->end = LineStyle{};
    swf_TagFinishByte(t);
    if (swf_TagBytesLeft(t) < 4) return -1;
    l->start.width = GetU16(t);
    l->end.width = GetU16(t);
    if (second) {
        if (swf_TagBytesLeft(t) < 2) return -1;
        // Read into a variable first, as C++ leaves the order in which arguments are evaluated
        // open and the two flag bytes must come in sequence.
        uint8_t first = GetU8(t);
        tagwright::ShapeLineFlags(first, GetU8(t), &l->start);
        if (l->start.join == SWF_JOIN_MITER) {
            if (swf_TagBytesLeft(t) < 2) return -1;
            l->start.miterLimit = GetU16(t);
        }
        LineStyle shape = l->start;  // the end keeps the start's caps, joins and flags
        shape.width = l->end.width;
        l->end = shape;
        if (l->start.flags & SWF_LINE_HASFILL) {
            Pair<FillStyle> f{};
            int r = ReadFill(t, &f);
            l->start.fill = f.start;
            l->end.fill = f.end;
            if (r == 0 && f.start.kind == FILL_SOLID) {
                l->start.color = f.start.color;
                l->end.color = f.end.color;
            }
            return r;
        }
    }
    return ReadRgba(t, &l->start.color) && ReadRgba(t, &l->end.color) ? 0 : -1;
}

// Between a and b at r (0..1), to the nearest whole unit.
int32_t Mix(double a, double b, double r) { return static_cast<int32_t>(std::lround(a + (b - a) * r)); }
// With r in 0..1 the result lies between a and b and so fits a byte; 10 and 20 at 0.25 give 12.5,
// rounded to 13.
uint8_t Mix8(uint8_t a, uint8_t b, double r) { return static_cast<uint8_t>(Mix(a, b, r)); }

Rgba MixColour(Rgba a, Rgba b, double r) { return Rgba{Mix8(a.a, b.a, r), Mix8(a.r, b.r, r), Mix8(a.g, b.g, r), Mix8(a.b, b.b, r)}; }

// Each entry is mixed by itself, so a turn is not kept as a turn: scales of 65536 and -65536 meet
// at 0 half-way. The initialisers go by position and must follow the field order of Matrix.
Matrix MixMatrix(const Matrix& a, const Matrix& b, double r) {
    return Matrix{Mix(a.sx, b.sx, r), Mix(a.r1, b.r1, r), Mix(a.tx, b.tx, r),
                  Mix(a.r0, b.r0, r), Mix(a.sy, b.sy, r), Mix(a.ty, b.ty, r)};
}

Rect MixRect(const Rect& a, const Rect& b, double r) {
    return Rect{Mix(a.xmin, b.xmin, r), Mix(a.ymin, b.ymin, r), Mix(a.xmax, b.xmax, r), Mix(a.ymax, b.ymax, r)};
}

// Starts from a copy of the start, which supplies what is not mixed: kind, bitmap id, spread,
// interpolation and entry count.
FillStyle MixFill(const Pair<FillStyle>& f, double r) {
    FillStyle out = f.start;
    out.color = MixColour(f.start.color, f.end.color, r);
    out.matrix = MixMatrix(f.start.matrix, f.end.matrix, r);
    for (int i = 0; i < out.gradient.count; i++) {
        out.gradient.ratios[i] = Mix8(f.start.gradient.ratios[i], f.end.gradient.ratios[i], r);
        out.gradient.colours[i] = MixColour(f.start.gradient.colours[i], f.end.gradient.colours[i], r);
    }
    out.gradient.focal = static_cast<int16_t>(Mix(f.start.gradient.focal, f.end.gradient.focal, r));
    return out;
}

LineStyle MixLine(const Pair<LineStyle>& l, double r) {
    LineStyle out = l.start;
    out.width = static_cast<uint16_t>(Mix(l.start.width, l.end.width, r));
    out.color = MixColour(l.start.color, l.end.color, r);
    out.fill = MixFill(Pair<FillStyle>{l.start.fill, l.end.fill}, r);
    return out;
}

// An empty list sets the count to 0 and leaves the pointer as it was.
template <typename T>
void CopyOut(const std::vector<T>& v, T** to, int32_t* count) {
    *count = static_cast<int32_t>(v.size());
    if (v.empty()) return;
    *to = static_cast<T*>(swf_Alloc(v.size() * sizeof(T)));
    for (size_t i = 0; i < v.size(); i++) (*to)[i] = v[i];
}

// Both style arrays, interpolated into the outline's.
int ReadStyles(Tag* t, bool second, double r, ShapeOutline* o) {
    uint32_t n = 0;
    if (!ReadCount(t, &n)) return Fail(t, "fill style count beyond the data"), -1;
    std::vector<FillStyle> fills;
    // The lists grow with each style actually read, so a large count over short data fails without
    // a large allocation.
    for (uint32_t i = 0; i < n; i++) {
        Pair<FillStyle> f{};
        int res = ReadFill(t, &f);
        if (res == -2) {
            std::fprintf(swf_MessageStream(), "tagwright:mottlekit Unknown fillstyle:0x%02x\n", f.start.kind);
            return -1;
        }
        if (res < 0) return Fail(t, "fill styles end before their count"), -1;
        fills.push_back(MixFill(f, r));
    }
    if (!ReadCount(t, &n)) return Fail(t, "line style count beyond the data"), -1;
    std::vector<LineStyle> lines;
    for (uint32_t i = 0; i < n; i++) {
        Pair<LineStyle> l{};
        int res = ReadLine(t, second, &l);
        if (res == -2) {
            std::fprintf(swf_MessageStream(), "tagwright:mottlekit Unknown fillstyle:0x%02x\n", l.start.fill.kind);
            return -1;
        }
        if (res < 0) return Fail(t, "line styles end before their count"), -1;
        lines.push_back(MixLine(l, r));
    }
    // The outline is touched only after both lists have been read, so the early returns above
    // leave nothing half stored in it.
    CopyOut(fills, &o->fillStyles, &o->fillStyleCount);
    CopyOut(lines, &o->lineStyles, &o->lineStyleCount);
    return 0;
}

// One edge list: index widths, then records up to the end record, read
// within data [from, to) of t (messages name t's id). With an outline the
// indices are checked against its styles (the start edges).
int ReadEdges(Tag* t, uint32_t from, uint32_t to, ShapeOutline* outline, OutlineSegment** first) {
    *first = nullptr;
    if (from >= to) return Fail(t, "edges missing"), -1;
    // A view of part of t with a read position of its own; it borrows the bytes and must not be
    // freed.
    Tag edges{};
    edges.id = t->id;
    edges.data = t->data + from;  // only read
    edges.length = to - from;
    // The high half is the width of fill indices, the low half that of line indices: 0x21 means 2
    // bits and 1 bit.
    uint8_t widths = GetU8(&edges);
    // Morph records carry no new styles: version 1 refuses them.
    return tagwright::ParseShapeRecords(&edges, widths >> 4, widths & 15, 1, outline, first);
}

// Appends without a search: tail points at the link to fill next, at first the list's own first
// member. A copied list would therefore still append through the original's link.
struct SegmentList {
    OutlineSegment* first = nullptr;
    OutlineSegment** tail = &first;

    OutlineSegment* Add(const OutlineSegment& like, int32_t kind) {
        auto* s = static_cast<OutlineSegment*>(swf_AllocZero(sizeof(OutlineSegment)));
        s->kind = kind;
        s->fill0 = like.fill0;
        s->fill1 = like.fill1;
        s->line = like.line;
        *tail = s;
        tail = &s->next;
        return s;
    }
};

// Pairs the start's segments with the end's in order, as morph.h says.
OutlineSegment* Interpolate(const OutlineSegment* start, const OutlineSegment* end, double r) {
    SegmentList out;
    double sx = 0, sy = 0, ex = 0, ey = 0;  // both pens
    const OutlineSegment* e = end;
    // The start drives the walk. Its segments supply the styles, and end segments left over when
    // it runs out are dropped.
    for (const OutlineSegment* s = start; s; s = s->next) {
        if (s->kind == SEG_MOVE) {
            // If the end has no move here its pen stays put, and the new move runs toward that
            // point.
            if (e && e->kind == SEG_MOVE) {
                ex = e->x;
                ey = e->y;
                e = e->next;
            }
            sx = s->x;
            sy = s->y;
            OutlineSegment* m = out.Add(*s, SEG_MOVE);
            m->x = Mix(sx, ex, r);
            m->y = Mix(sy, ey, r);
            continue;
        }
        bool moved = false;
        // The end moves where the start draws on. All its pending moves are taken, the last one
        // counts, and a move is added so that the mixed pen jumps too. After this loop e is an
        // edge or null.
        for (; e && e->kind == SEG_MOVE; e = e->next) {
            ex = e->x;
            ey = e->y;
            moved = true;
        }
        if (moved) {
            OutlineSegment* m = out.Add(*s, SEG_MOVE);
            m->x = Mix(sx, ex, r);
            m->y = Mix(sy, ey, r);
        }
        // Each side as a control point and an end point; a straight edge's
        // control point is its middle.
        double scx = (sx + s->x) / 2, scy = (sy + s->y) / 2;
        if (s->kind == SEG_CURVE) {
            scx = s->cx;
            scy = s->cy;
        }
        double tx = ex, ty = ey, ecx = ex, ecy = ey;  // a missing end edge stays at the end's pen
        bool endCurve = false;
        if (e) {
            tx = e->x;
            ty = e->y;
            ecx = (ex + tx) / 2;
            ecy = (ey + ty) / 2;
            if (e->kind == SEG_CURVE) {
                ecx = e->cx;
                ecy = e->cy;
                endCurve = true;
            }
            e = e->next;
        }
        bool curve = s->kind == SEG_CURVE || endCurve;
        OutlineSegment* g = out.Add(*s, curve ? SEG_CURVE : SEG_LINE);
        g->x = Mix(s->x, tx, r);
        g->y = Mix(s->y, ty, r);
        // A start line from (0, 0) to (100, 0) has its control at (50, 0); against an end curve
        // over (50, 80), ratio 0.5 gives a control of (50, 40).
        if (curve) {
            g->cx = Mix(scx, ecx, r);
            g->cy = Mix(scy, ecy, r);
        }
        // Both pens keep the unmixed points, so rounding does not add up from edge to edge.
        sx = s->x;
        sy = s->y;
        ex = tx;
        ey = ty;
    }
    return out.first;
}

int Parse(Tag* t, double r, ShapeOutline* o) {
    const bool second = t->id == ST_DEFINEMORPHSHAPE2;
    SetTagPos(t, 0);
    if (swf_TagBytesLeft(t) < 2) return Fail(t, "body ends before the bounds"), -1;
    GetU16(t);  // the character id
    Rect startBounds{}, endBounds{}, startEdges{}, endEdges{};
    if (!ReadRect(t, &startBounds) || !ReadRect(t, &endBounds)) return Fail(t, "body ends inside the bounds"), -1;
    if (second) {
        if (!ReadRect(t, &startEdges) || !ReadRect(t, &endEdges)) return Fail(t, "body ends inside the edge bounds"), -1;
        swf_TagFinishByte(t);
        if (swf_TagBytesLeft(t) < 1) return Fail(t, "body ends before the flags"), -1;
        o->flags4 = static_cast<uint8_t>(GetU8(t) & (SWF_SHAPE4_SCALING_STROKES | SWF_SHAPE4_NONSCALING_STROKES));
    }
    swf_TagFinishByte(t);
    if (swf_TagBytesLeft(t) < 4) return Fail(t, "body ends before the end edges' offset"), -1;
    uint32_t offset = GetU32(t);
    // The offset counts from the byte after it to the end edges.
    if (offset > swf_TagBytesLeft(t)) return Fail(t, "end edges' offset beyond the data"), -1;
    // An absolute position: with the reader at 40 and an offset of 100 the end edges begin at 140.
    const uint32_t endEdgesAt = t->position + offset;
    o->version = second ? 4 : 3;
    o->bounds = static_cast<Rect*>(swf_AllocZero(sizeof(Rect)));
    *o->bounds = MixRect(startBounds, endBounds, r);
    if (second) o->edgeBounds = MixRect(startEdges, endEdges, r);
    if (ReadStyles(t, second, r, o) < 0) return -1;
    swf_TagFinishByte(t);
    // Equal positions pass here, but then ReadEdges finds an empty range and fails.
    if (t->position > endEdgesAt) return Fail(t, "styles run into the end edges"), -1;
    OutlineSegment* startSegments = nullptr;
    OutlineSegment* endSegments = nullptr;
    // Needs the styles from ReadStyles in o, as the start's indices are checked against them. The
    // end edges go without an outline, because Interpolate takes its styles from the start.
    if (ReadEdges(t, t->position, endEdgesAt, o, &startSegments) < 0) return -1;
    if (ReadEdges(t, endEdgesAt, t->length, nullptr, &endSegments) < 0) {
        // Not yet part of the outline, so the caller's release cannot reach this list.
        swf_OutlineFreeSegments(startSegments);
        return -1;
    }
    o->segments = Interpolate(startSegments, endSegments, r);
    swf_OutlineFreeSegments(startSegments);
    swf_OutlineFreeSegments(endSegments);
    return 0;
}

}  // namespace

// The outline must be initialised on entry, since it goes to swf_OutlineRelease first and Parse
// leaves flags4 and edgeBounds unwritten for ST_DEFINEMORPHSHAPE. Ratio 0 puts all weight on the
// start, 65535 on the end, and 13107 mixes at 0.2.
int swf_ParseMorphShape(Tag* t, uint16_t ratio, ShapeOutline* outline) {
    if (!t || !outline) return -1;
    swf_OutlineRelease(outline);
    if (t->id != ST_DEFINEMORPHSHAPE && t->id != ST_DEFINEMORPHSHAPE2) {
        std::fprintf(swf_MessageStream(), "tagwright: swf_ParseMorphShape: tag %d is no morph shape\n", t->id);
        return -1;
    }
    if (Parse(t, ratio / 65535.0, outline) < 0) {
        swf_OutlineRelease(outline);
        return -1;
    }
    return 0;
}
