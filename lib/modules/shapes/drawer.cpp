/*
 * Turns pen calls in pixels into shape records in a tag, through function pointers that
 * swf_DrawerStart puts into a Drawer. Points become whole twips, long edges are split until their
 * deltas fit a record, and the bounds grow with each edge. The calls share one DrawerState behind
 * d->internal: start, then moves, lines and curves, then Finish, which closes a filled path and
 * writes the end record, and at last Release. DrawerToShape copies the records and must come
 * before Release.
 */
#include <tagwright/modules/drawer.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include <tagwright/mem.h>
#include <tagwright/movie.h>

namespace {

// The widest delta an edge record holds: 17 bits, two's complement.
constexpr int64_t kEdgeMin = -(int64_t(1) << 16);
constexpr int64_t kEdgeMax = (int64_t(1) << 16) - 1;
// Halving a curve halves its deltas: 32 levels bring any 32-bit curve down.
constexpr int kMaxCurveSplits = 32;

// Coordinates are in twips. The start is where the current subpath began and the target of its
// closing edge; the current point is the pen. Until an edge is drawn the limits stay inverted,
// with xmin above xmax.
struct DrawerState {
    Shape* shape;
    Tag* tag;
    bool ownsTag;
    int32_t startX, startY;
    int32_t currentX, currentY;
    int32_t xmin, ymin, xmax, ymax;
    bool finished;
};

DrawerState* State(Drawer* d) { return static_cast<DrawerState*>(d->internal); }

// Truncates toward zero: 0.33 pixels is 6.6 twips and becomes 6. Values outside the 32-bit range
// are clamped first, since converting them to an integer is undefined in C++.
int32_t ToTwips(float v) {
    float t = v * 20.0f;
    if (!(t > -2147483648.0f)) return INT32_MIN;  // NaN and below
    if (t >= 2147483648.0f) return INT32_MAX;
    return static_cast<int32_t>(t);
}

// The four tests are independent, because from the inverted limits a single point has to set both
// the minimum and the maximum.
void Widen(DrawerState* s, int32_t x, int32_t y) {
    if (x < s->xmin) s->xmin = x;
    if (y < s->ymin) s->ymin = y;
    if (x > s->xmax) s->xmax = x;
    if (y > s->ymax) s->ymax = y;
}

bool FitsEdge(int64_t v) { return v >= kEdgeMin && v <= kEdgeMax; }

// A straight edge in as many equal steps as its longest delta needs; the
// steps end on exact multiples so that they add up to the whole.
int WriteLine(DrawerState* s, int64_t dx, int64_t dy) {
    int64_t longest = std::max(std::llabs(dx), std::llabs(dy));
    // For (200000, 10) this gives 200000 / 65535 + 1 = 4 steps: x advances by 50000 each time, y
    // by 2, 3, 2 and 3. A zero delta still takes one step.
    int64_t steps = longest / kEdgeMax + 1;
    int result = 0;
    int64_t doneX = 0, doneY = 0;
    for (int64_t i = 1; i <= steps; ++i) {
        int64_t x = dx * i / steps, y = dy * i / steps;
        if (swf_ShapeStraightEdge(s->tag, s->shape, int32_t(x - doneX), int32_t(y - doneY)) < 0) result = -1;
        doneX = x;
        doneY = y;
    }
    return result;
}

// A curve from (x0, y0) over (cx, cy) to (x1, y1), halved (de Casteljau)
// until its deltas fit. Rounded split points keep every piece's ends exact.
int WriteCurve(DrawerState* s, int64_t x0, int64_t y0, int64_t cx, int64_t cy, int64_t x1, int64_t y1, int depth) {
    if ((FitsEdge(cx - x0) && FitsEdge(cy - y0) && FitsEdge(x1 - cx) && FitsEdge(y1 - cy)) ||
        depth >= kMaxCurveSplits) {
        return swf_ShapeSetCurve(s->tag, s->shape, int32_t(cx - x0), int32_t(cy - y0), int32_t(x1 - cx),
                                 int32_t(y1 - cy));
    }
    // With x0 = 0, cx = 100000 and x1 = 200000 the split gives ax = 50000, mx = 100000 and bx =
    // 150000, so both halves have deltas of 50000, which fit.
    auto half = [](int64_t a, int64_t b) { return (a + b) >> 1; };
    int64_t ax = half(x0, cx), ay = half(y0, cy);
    int64_t bx = half(cx, x1), by = half(cy, y1);
    int64_t mx = half(ax, bx), my = half(ay, by);
    int r1 = WriteCurve(s, x0, y0, ax, ay, mx, my, depth + 1);
    int r2 = WriteCurve(s, mx, my, bx, by, x1, y1, depth + 1);
    return r1 < 0 || r2 < 0 ? -1 : 0;
}

void SelectStyle(Drawer*, void*) {}

int DrawLineTo(Drawer* d, const DrawerPoint* p);

void CloseSubPath(Drawer* d) {
    DrawerState* s = State(d);
    // Without a fill an open path is kept open; only filled outlines get the closing edge.
    if (s->shape->fillBits == 0) return;
    if (s->currentX == s->startX && s->currentY == s->startY) return;
    DrawerPoint start{static_cast<float>(s->startX / 20.0), static_cast<float>(s->startY / 20.0)};
    d->LineTo(d, &start);
    // The start converted back to pixels and again to twips may differ by a
    // twip in single precision; the path closes on the exact start.
    if (s->currentX != s->startX || s->currentY != s->startY) {
        WriteLine(s, int64_t(s->startX) - s->currentX, int64_t(s->startY) - s->currentY);
        s->currentX = s->startX;
        s->currentY = s->startY;
    }
}

int DrawMoveTo(Drawer* d, const DrawerPoint* p) {
    DrawerState* s = State(d);
    if (!s || !p) return -1;
    int32_t x = ToTwips(p->x), y = ToTwips(p->y);
    // Closing comes before the move, as it needs the old start and draws from the old pen
    // position.
    CloseSubPath(d);
    int result = swf_ShapeMoveTo(s->tag, s->shape, x, y);
    s->startX = s->currentX = x;
    s->startY = s->currentY = y;
    d->lastX = p->x;
    d->lastY = p->y;
    return result;
}

int DrawLineTo(Drawer* d, const DrawerPoint* p) {
    DrawerState* s = State(d);
    if (!s || !p) return -1;
    Widen(s, s->currentX, s->currentY);
    int32_t x = ToTwips(p->x), y = ToTwips(p->y);
    Widen(s, x, y);
    int result = WriteLine(s, int64_t(x) - s->currentX, int64_t(y) - s->currentY);
    s->currentX = x;
    s->currentY = y;
    d->lastX = p->x;
    d->lastY = p->y;
    return result;
}

int DrawCurveTo(Drawer* d, const DrawerPoint* c, const DrawerPoint* p) {
    DrawerState* s = State(d);
    if (!s || !c || !p) return -1;
    Widen(s, s->currentX, s->currentY);
    int32_t x = ToTwips(p->x), y = ToTwips(p->y);
    int32_t cx = ToTwips(c->x), cy = ToTwips(c->y);
    Widen(s, x, y);
    // The control point counts too. A curve stays inside the triangle of its three points, so the
    // bounds hold it but can be larger: from y = 0 over 200 to 0 it peaks at 100, yet ymax becomes
    // 200.
    Widen(s, cx, cy);
    int result = WriteCurve(s, s->currentX, s->currentY, cx, cy, x, y, 0);
    s->currentX = x;
    s->currentY = y;
    d->lastX = p->x;
    d->lastY = p->y;
    return result;
}

void DrawFinish(Drawer* d) {
    DrawerState* s = State(d);
    if (!s || s->finished) return;
    CloseSubPath(d);
    // Inverted limits mean that no edge was drawn; the bounds then become an empty rectangle at
    // zero.
    if (s->xmin > s->xmax) s->xmin = s->ymin = s->xmax = s->ymax = 0;
    s->finished = true;
    swf_ShapeEndRecords(s->tag);
}

void DrawRelease(Drawer* d) {
    DrawerState* s = State(d);
    if (!s) return;
    // A tag passed in by the caller outlives the drawer.
    if (s->ownsTag) {
        swf_DeleteTag(s->tag);
    }
    swf_ShapeDestroy(s->shape);
    swf_Free(s);
    // With no state left, a second release does nothing and the drawing calls return -1.
    d->internal = nullptr;
}

}  // namespace

int swf_DrawerStart(Drawer* d, Tag* t, int fill, int line) {
    if (!d) return -1;
    auto* s = static_cast<DrawerState*>(swf_AllocZero(sizeof(DrawerState)));
    d->internal = s;
    d->SelectLine = SelectStyle;
    d->SelectFill = SelectStyle;
    d->MoveTo = DrawMoveTo;
    d->LineTo = DrawLineTo;
    d->CurveTo = DrawCurveTo;
    d->Finish = DrawFinish;
    d->Release = DrawRelease;
    d->lastX = d->lastY = 0;
    if (!t) {
        t = swf_AddTag(nullptr, ST_DEFINESHAPE);
        s->ownsTag = true;
    }
    s->tag = t;
    swf_ShapeCreate(&s->shape);
    s->shape->fillBits = fill ? 1 : 0;
    s->shape->lineBits = line ? 1 : 0;
    // This byte precedes the records; DrawerToShape skips it, and so counts on a tag that was
    // empty at the start.
    SetU8(t, 0);
    s->xmin = s->ymin = INT32_MAX;
    s->xmax = s->ymax = INT32_MIN;
    s->finished = false;
    return swf_ShapeUseStyles(t, s->shape, line ? 1 : 0, fill ? 1 : 0, 0);
}

int swf_DrawerStartLine(Drawer* d, Tag* t) { return swf_DrawerStart(d, t, 0, 1); }
int swf_DrawerStartFill(Drawer* d, Tag* t) { return swf_DrawerStart(d, t, 1, 0); }
int swf_DrawerStartFillAndLine(Drawer* d, Tag* t) { return swf_DrawerStart(d, t, 1, 1); }

Rect* swf_DrawerBounds(Rect* out, const Drawer* d) {
    if (!out) return out;
    *out = Rect{};
    const DrawerState* s = d ? static_cast<const DrawerState*>(d->internal) : nullptr;
    if (s) *out = Rect{s->xmin, s->ymin, s->xmax, s->ymax};
    return out;
}

Shape* DrawerToShape(Drawer* d) {
    DrawerState* s = d ? State(d) : nullptr;
    if (!s) return nullptr;
    if (!s->finished) {
        fprintf(swf_MessageStream(), "Warning: you should Finish() your drawer before calling DrawerToShape");
        d->Finish(d);
    }
    Shape* out = nullptr;
    swf_ShapeCreate(&out);
    out->fillBits = s->shape->fillBits;
    out->lineBits = s->shape->lineBits;
    uint32_t bytes = s->tag->length - 1;
    out->data = static_cast<uint8_t*>(swf_Alloc(bytes));
    for (uint32_t i = 0; i < bytes; ++i) out->data[i] = s->tag->data[i + 1];
    out->bitlen = static_cast<int32_t>(bytes * 8);
    return out;
}
