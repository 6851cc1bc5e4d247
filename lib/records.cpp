/*
 * Converts geometry and colour records between plain structs and the bits of a Tag, and does the
 * bounding-box arithmetic behind them. A packed record states a bit width and then signed values
 * of that width, so a writer scans its values for the widest before it emits anything, and the
 * matching reader must take the fields in the same order. Matrices and colour transforms are
 * byte-aligned on both sides and leave out groups that hold default values, which the readers fill
 * in beforehand. The box functions share one convention: a Rect of four zeros means empty.
 */
#include <tagwright/records.h>

#include <cstdio>
#include <initializer_list>

#include <tagwright/bitio.h>
#include <tagwright/mem.h>

namespace {

// Chained over the values of a record, with n carrying the widest need so far, so the result fits
// them all.
inline int MaxBits(int n, int32_t v) { return swf_CountBits(v, n); }

inline bool IsEmpty(const Rect& r) { return !r.xmin && !r.ymin && !r.xmax && !r.ymax; }

}  // namespace

int swf_SetRect(Tag* t, const Rect* r) { return swf_SetRectWidth(t, r, 0); }

// bits is a minimum width, which lets a rectangle be written back as wide as it was read; larger
// coordinates still widen it. With bits 0, xmax 11000 needs 14 bits plus a sign, so all four
// values take 15 and the record 5 + 4 * 15 = 65 bits.
int swf_SetRectWidth(Tag* t, const Rect* r, int bits) {
    int n = bits > 31 ? 31 : bits < 0 ? 0 : bits;
    n = MaxBits(n, r->xmin);
    n = MaxBits(n, r->ymin);
    n = MaxBits(n, r->xmax);
    n = MaxBits(n, r->ymax);
    // The 5-bit field can state 31 at most. The overflow is only reported as a message; the return
    // value stays 0.
    if (n >= 32) {
        std::fputs("tagwright: Warning: num_bits overflow in swf_SetRect\n", swf_MessageStream());
        n = 31;
    }
    SetBits(t, uint32_t(n), 5);
    SetBits(t, uint32_t(r->xmin), n);
    // The stream pairs the values by axis, xmin, xmax, ymin, ymax, unlike the member order of
    // Rect.
    SetBits(t, uint32_t(r->xmax), n);
    SetBits(t, uint32_t(r->ymin), n);
    SetBits(t, uint32_t(r->ymax), n);
    return 0;
}

// A null r still parses the record, so the cursor ends up behind it. A null tag yields the empty
// rectangle and also returns 0. No alignment happens here, unlike in swf_GetMatrix.
int swf_GetRect(Tag* t, Rect* r) {
    Rect dummy;
    if (!r) r = &dummy;
    if (!t) {
        *r = Rect{0, 0, 0, 0};
        return 0;
    }
    int n = int(GetBits(t, 5));
    r->xmin = GetSBits(t, n);
    r->xmax = GetSBits(t, n);
    r->ymin = GetSBits(t, n);
    r->ymax = GetSBits(t, n);
    return 0;
}

int swf_GetRectFromReader(Reader* reader, Rect* r) {
    Rect dummy;
    if (!r) r = &dummy;
    int n = int(reader_read_bits(reader, 5));
    r->xmin = reader_read_sbits(reader, n);
    r->xmax = reader_read_sbits(reader, n);
    r->ymin = reader_read_sbits(reader, n);
    r->ymax = reader_read_sbits(reader, n);
    return 0;
}

namespace {

// Width of one matrix group, clamped to what the 5-bit field can state.
int MatrixGroupBits(int32_t a, int32_t b) {
    int n = MaxBits(MaxBits(0, a), b);
    if (n >= 32) {
        std::fputs("tagwright: Error: matrix values too large\n", swf_MessageStream());
        n = 31;
    }
    return n;
}

// Both values share one width, so the larger one sets the cost of the pair.
void SetGroup(Tag* t, int32_t a, int32_t b) {
    int n = MatrixGroupBits(a, b);
    SetBits(t, uint32_t(n), 5);
    SetBits(t, uint32_t(a), n);
    SetBits(t, uint32_t(b), n);
}

}  // namespace

int swf_SetMatrix(Tag* t, const Matrix* m) {
    Matrix identity;
    if (!m) {
        // The call returns -1 for the null tag, but it has stored the identity by then, and that
        // is all that is wanted here.
        swf_GetMatrix(nullptr, &identity);
        m = &identity;
    }
    // Pairs with swf_TagFinishByte in swf_GetMatrix: both sides must agree that the first flag
    // starts a byte.
    swf_TagEndBitRun(t);
    // 0x10000 is 1.0 in 16.16 fixed point. The group is dropped only when both scales are 1.0; if
    // one differs, both are written.
    if (m->sx == 0x10000 && m->sy == 0x10000) {
        SetBits(t, 0, 1);
    } else {
        SetBits(t, 1, 1);
        SetGroup(t, m->sx, m->sy);
    }
    if (m->r0 || m->r1) {
        SetBits(t, 1, 1);
        SetGroup(t, m->r0, m->r1);
    } else {
        SetBits(t, 0, 1);
    }
    // The translation has no presence flag, so it is written even when it is zero.
    SetGroup(t, m->tx, m->ty);
    return 0;
}

// The identity is stored first, so a group whose flag is clear keeps its default. swf_SetMatrix
// relies on this happening before the null check.
int swf_GetMatrix(Tag* t, Matrix* m) {
    Matrix dummy;
    if (!m) m = &dummy;
    *m = Matrix{0x10000, 0, 0, 0, 0x10000, 0};
    if (!t) return -1;
    swf_TagFinishByte(t);
    if (GetBits(t, 1)) {
        int n = int(GetBits(t, 5));
        m->sx = GetSBits(t, n);
        m->sy = GetSBits(t, n);
    }
    if (GetBits(t, 1)) {
        int n = int(GetBits(t, 5));
        m->r0 = GetSBits(t, n);
        m->r1 = GetSBits(t, n);
    }
    int n = int(GetBits(t, 5));
    m->tx = GetSBits(t, n);
    m->ty = GetSBits(t, n);
    return 0;
}

// A multiplier of 256 means 1.0. Without alpha, the caller's own aMul and aAdd are reset, not just
// left out of the record.
int swf_SetCXForm(Tag* t, ColorTransform* cx, bool alpha) {
    ColorTransform identity{256, 0, 256, 0, 256, 0, 256, 0};
    if (!cx) cx = &identity;
    // Neutral alpha terms cannot raise the flags below, which would otherwise announce a group for
    // a value that is not written.
    if (!alpha) {
        cx->aMul = 256;
        cx->aAdd = 0;
    }
    bool hasMul = cx->aMul != 256 || cx->rMul != 256 || cx->gMul != 256 || cx->bMul != 256;
    bool hasAdd = cx->aAdd || cx->rAdd || cx->gAdd || cx->bAdd;
    // One width serves both groups, but only groups that get written count towards it. With rMul
    // 128, the other multipliers 256 and nothing added, 256 needs 10 bits, so without alpha the
    // record takes 2 + 4 + 3 * 10 = 36 bits.
    int n = 0;
    if (hasMul) {
        n = MaxBits(n, cx->rMul);
        n = MaxBits(n, cx->gMul);
        n = MaxBits(n, cx->bMul);
        if (alpha) n = MaxBits(n, cx->aMul);
    }
    if (hasAdd) {
        n = MaxBits(n, cx->rAdd);
        n = MaxBits(n, cx->gAdd);
        n = MaxBits(n, cx->bAdd);
        if (alpha) n = MaxBits(n, cx->aAdd);
    }
    // The width field holds 4 bits; components are kept within 15 bits by callers.
    if (n > 15) n = 15;
    swf_TagEndBitRun(t);
    // The add flag comes first although the multipliers precede the addends in the data;
    // swf_GetCXForm depends on both orders.
    SetBits(t, hasAdd, 1);
    SetBits(t, hasMul, 1);
    SetBits(t, uint32_t(n), 4);
    if (hasMul) {
        SetBits(t, uint32_t(cx->rMul), n);
        SetBits(t, uint32_t(cx->gMul), n);
        SetBits(t, uint32_t(cx->bMul), n);
        if (alpha) SetBits(t, uint32_t(cx->aMul), n);
    }
    if (hasAdd) {
        SetBits(t, uint32_t(cx->rAdd), n);
        SetBits(t, uint32_t(cx->gAdd), n);
        SetBits(t, uint32_t(cx->bAdd), n);
        if (alpha) SetBits(t, uint32_t(cx->aAdd), n);
    }
    return 0;
}

int swf_GetCXForm(Tag* t, ColorTransform* cx, bool alpha) {
    ColorTransform dummy;
    if (!cx) cx = &dummy;
    *cx = ColorTransform{256, 0, 256, 0, 256, 0, 256, 0};
    if (!t) return 0;
    swf_TagFinishByte(t);
    bool hasAdd = GetBits(t, 1);
    bool hasMul = GetBits(t, 1);
    int n = int(GetBits(t, 4));
    if (hasMul) {
        // The 4-bit width is at most 15, so the casts to int16_t lose nothing.
        cx->rMul = int16_t(GetSBits(t, n));
        cx->gMul = int16_t(GetSBits(t, n));
        cx->bMul = int16_t(GetSBits(t, n));
        if (alpha) cx->aMul = int16_t(GetSBits(t, n));
    }
    if (hasAdd) {
        cx->rAdd = int16_t(GetSBits(t, n));
        cx->gAdd = int16_t(GetSBits(t, n));
        cx->bAdd = int16_t(GetSBits(t, n));
        if (alpha) cx->aAdd = int16_t(GetSBits(t, n));
    }
    return 0;
}

int swf_SetRGB(Tag* t, const Rgba* col) {
    if (!t) return -1;
    if (col) {
        SetU8(t, col->r);
        SetU8(t, col->g);
        SetU8(t, col->b);
    } else {
        SetBlock(t, nullptr, 3);
    }
    return 0;
}

int swf_SetRGBA(Tag* t, const Rgba* col) {
    if (!t) return -1;
    if (col) {
        SetU8(t, col->r);
        SetU8(t, col->g);
        SetU8(t, col->b);
        SetU8(t, col->a);
    } else {
        SetBlock(t, nullptr, 4);
    }
    return 0;
}

int swf_GetRGB(Tag* t, Rgba* col) {
    Rgba dummy;
    if (!col) col = &dummy;
    col->r = GetU8(t);
    col->g = GetU8(t);
    col->b = GetU8(t);
    // The record carries no alpha, so the colour is made opaque.
    col->a = 255;
    return 0;
}

int swf_GetRGBA(Tag* t, Rgba* col) {
    Rgba dummy;
    if (!col) col = &dummy;
    col->r = GetU8(t);
    col->g = GetU8(t);
    col->b = GetU8(t);
    col->a = GetU8(t);
    return 0;
}

// Here the whole first byte is the count, and spread, interpolation and focal are not written. A
// count of 10 is cut to 8, which with alpha makes 1 + 8 * 5 = 41 bytes.
int swf_SetGradient(Tag* t, const Gradient* g, bool alpha) {
    int count = g->count < 0 ? 0 : g->count > 8 ? 8 : g->count;
    SetU8(t, uint8_t(count));
    for (int i = 0; i < count; i++) {
        SetU8(t, g->ratios[i]);
        if (alpha) swf_SetRGBA(t, &g->colours[i]);
        else swf_SetRGB(t, &g->colours[i]);
    }
    return 0;
}

int swf_GetGradient(Tag* t, Gradient* g, bool alpha) {
    Gradient dummy;
    if (!g) g = &dummy;
    int count = GetU8(t);
    // The stored count is clamped while the loop runs over the stated one: for 10, eight entries
    // are kept and ten consumed.
    g->count = count > 8 ? 8 : count;
    g->spread = g->interpolation = 0;
    g->focal = 0;
    for (int i = 0; i < count; i++) {
        // Entries past the eighth are read to keep the cursor right, then dropped.
        uint8_t ratio = GetU8(t);
        Rgba c;
        if (alpha) swf_GetRGBA(t, &c);
        else swf_GetRGB(t, &c);
        if (i < 8) {
            g->ratios[i] = ratio;
            g->colours[i] = c;
        }
    }
    return 0;
}

// The first byte packs spread, interpolation and count as 2, 2 and 4 bits: 0x52 gives 1, 1 and 2.
// If the tag ends early the result is -1, but g keeps the entries read whole: with alpha and 7
// bytes left for those two entries, count ends at 1.
int swf_GetGradientEx(Tag* t, Gradient* g, bool alpha, int shapeVersion) {
    Gradient dummy;
    if (!g) g = &dummy;
    g->count = 0;
    g->spread = g->interpolation = 0;
    g->focal = 0;
    if (!t || shapeVersion < 1 || shapeVersion > 4 || swf_TagBytesLeft(t) < 1) return -1;
    uint8_t head = GetU8(t);
    g->spread = uint8_t(head >> 6);
    g->interpolation = uint8_t((head >> 4) & 3);
    int count = head & 15;
    // A ratio byte plus three or four colour bytes.
    const uint32_t entryBytes = alpha ? 5 : 4;
    for (int i = 0; i < count; i++) {
        if (swf_TagBytesLeft(t) < entryBytes) return -1;
        g->ratios[i] = GetU8(t);
        if (alpha) swf_GetRGBA(t, &g->colours[i]);
        else swf_GetRGB(t, &g->colours[i]);
        g->count = i + 1;
    }
    return 0;
}

int swf_SetGradientEx(Tag* t, const Gradient* g, bool alpha, int shapeVersion) {
    if (!t || !g || shapeVersion < 1 || shapeVersion > 4) return -1;
    // The count is 4 bits in every shape version and players read the
    // entries it states, so a table read from any shape is written back whole.
    int count = g->count < 0 ? 0 : g->count > 15 ? 15 : g->count;
    SetU8(t, uint8_t((g->spread & 3) << 6 | (g->interpolation & 3) << 4 | count));
    for (int i = 0; i < count; i++) {
        SetU8(t, g->ratios[i]);
        if (alpha) swf_SetRGBA(t, &g->colours[i]);
        else swf_SetRGB(t, &g->colours[i]);
    }
    return 0;
}

Rect swf_ExpandRect(Rect r, int32_t x, int32_t y) {
    if (IsEmpty(r)) {
        r = Rect{x, y, x, y};
        // A lone point on the origin would read as empty and be lost at the next call, so it is
        // made one unit wide: (0,0) and then (5,5) give {0,0,5,5}.
        if (!x && !y) r.xmax = 1;
        return r;
    }
    if (x < r.xmin) r.xmin = x;
    if (y < r.ymin) r.ymin = y;
    if (x > r.xmax) r.xmax = x;
    if (y > r.ymax) r.ymax = y;
    return r;
}

// An empty operand adds nothing, so its zeros do not pull the other box towards the origin.
Rect swf_ExpandRectByRect(Rect r, Rect other) {
    if (IsEmpty(other)) return r;
    if (IsEmpty(r)) return other;
    if (other.xmin < r.xmin) r.xmin = other.xmin;
    if (other.ymin < r.ymin) r.ymin = other.ymin;
    if (other.xmax > r.xmax) r.xmax = other.xmax;
    if (other.ymax > r.ymax) r.ymax = other.ymax;
    return r;
}

Rect swf_ExpandRectByCircle(Rect r, int32_t x, int32_t y, int32_t radius) {
    Rect square{x - radius, y - radius, x + radius, y + radius};
    if (IsEmpty(r)) {
        if (!x && !y && !radius) square.xmax = 1;
        return square;
    }
    return swf_ExpandRectByRect(r, square);
}

// The factors are 16.16 and the products are taken in double, because 0x10000 * 40000 already
// exceeds 32 bits. The translation is in whole units and added last: sx 0x8000 with x 5 gives 2.5,
// plus 0.5 makes 3, then tx.
Point swf_TransformPoint(Matrix m, int32_t x, int32_t y) {
    double px = double(m.sx) * x / 65536.0 + double(m.r1) * y / 65536.0 + 0.5;
    double py = double(m.r0) * x / 65536.0 + double(m.sy) * y / 65536.0 + 0.5;
    return Point{int32_t(px) + m.tx, int32_t(py) + m.ty};
}

// All four corners are needed once r0 or r1 is set. With unit scales, r1 = -0x10000, x 20 to 30
// and y 0 to 10, the corners land at x 20, 30, 10 and 20, so the first and last alone would miss
// the true span of 10 to 30. With a null m the coordinates are stored as given, without sorting
// them into minima and maxima.
void swf_TransformRect(Rect* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const Matrix* m) {
    if (!m) {
        *out = Rect{x1, y1, x2, y2};
        return;
    }
    Point p1 = swf_TransformPoint(*m, x1, y1);
    Point p2 = swf_TransformPoint(*m, x2, y1);
    Point p3 = swf_TransformPoint(*m, x1, y2);
    Point p4 = swf_TransformPoint(*m, x2, y2);
    // Grown by plain minima and maxima: through swf_ExpandRect a first corner
    // on the origin would read as an empty Rect and drop out of the bounds.
    Rect r{p1.x, p1.y, p1.x, p1.y};
    for (const Point& p : {p2, p3, p4}) {
        if (p.x < r.xmin) r.xmin = p.x;
        if (p.y < r.ymin) r.ymin = p.y;
        if (p.x > r.xmax) r.xmax = p.x;
        if (p.y > r.ymax) r.ymax = p.y;
    }
    if (IsEmpty(r)) r.xmax = 1;  // all four on the origin, as swf_ExpandRect marks a point there
    *out = r;
}
