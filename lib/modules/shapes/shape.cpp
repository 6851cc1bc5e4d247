/*
 * Builds and serialises vector shapes: a Shape collects fill and line styles plus the index widths
 * derived from their counts, and records are written bit by bit into a Tag. The usual order is to
 * append styles, write the prelude, emit moves, style selections and edges, then end the records.
 * The prelude must come before the records, because it sets the fillBits and lineBits with which
 * later style indices are written. Bare shapes take a second path, where the record bits are
 * measured, copied as a block and written back unchanged. The bitmap rectangle helpers run the
 * whole sequence for one filled box.
 */
#include <tagwright/modules/shape.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>

#include <tagwright/mem.h>
#include <tagwright/movie.h>

#include "shapeflags.h"
#include "tagread.h"

namespace {

// Alpha is the first member, so this is alpha 255 with red, green and blue at 0.
constexpr Rgba kOpaqueBlack{255, 0, 0, 0};
// Stands for "no move" in swf_ShapeMoveAndUseStyles, but only when both coordinates hold it.
constexpr int32_t kNoMove = 0x7FFFFFFF;

// Widths of the record fields; a style change is 0 + five flag bits.
constexpr int kFlagBits = 5;
constexpr int kEdgeWidthBits = 4;
constexpr int kMaxEdgeBits = 17;      // 4-bit width field holds n - 2 <= 15
constexpr int kMaxSplitEdgeBits = 21;  // one or two halvings bring these to 17

// The byte 0xFF announces a 16-bit count, so 255 itself already needs the long form: 254 is
// written as one byte, 255 as 0xFF followed by the 16-bit value 255.
int WriteStyleCount(Tag* t, uint16_t count) {
    if (count < 255) return SetU8(t, static_cast<uint8_t>(count));
    if (SetU8(t, 0xFF) < 0) return -1;
    return SetU16(t, count);
}

// Other tag ids count as version 1, so their colours are written without alpha.
int ShapeVersion(const Tag* t) {
    switch (t->id) {
    case ST_DEFINESHAPE4: return 4;
    case ST_DEFINESHAPE3: return 3;
    case ST_DEFINESHAPE2: return 2;
    default: return 1;
    }
}

int WriteColor(Tag* t, const Rgba& c) { return ShapeVersion(t) >= 3 ? swf_SetRGBA(t, &c) : swf_SetRGB(t, &c); }

int WriteFillStyle(Tag* t, const FillStyle& f) {
    if (SetU8(t, f.kind) < 0) return -1;
    int version = ShapeVersion(t);
    switch (f.kind) {
    case FILL_SOLID:
        return WriteColor(t, f.color);
    case FILL_LINEAR:
    case FILL_RADIAL:
    case FILL_FOCAL:
        if (swf_SetMatrix(t, &f.matrix) < 0) return -1;
        // With spread and interpolation 0 and up to 8 entries this is the
        // short form's bytes, which older players read.
        if (swf_SetGradientEx(t, &f.gradient, version >= 3, version) < 0) return -1;
        // The focal point follows the gradient and is written for this kind alone; the cast keeps
        // the bit pattern of a negative value.
        return f.kind == FILL_FOCAL ? SetU16(t, static_cast<uint16_t>(f.gradient.focal)) : 0;
    case FILL_TILED:
    case FILL_CLIPPED:
    case FILL_TILED_HARD:
    case FILL_CLIPPED_HARD:
        if (SetU16(t, f.bitmapId) < 0) return -1;
        return swf_SetMatrix(t, &f.matrix);
    default:
        return 0;  // unknown kinds carry no fields of their own
    }
}

int WriteLineStyle(Tag* t, const LineStyle& l) {
    if (SetU16(t, l.width) < 0) return -1;
    if (ShapeVersion(t) < 4) return WriteColor(t, l.color);
    // DEFINESHAPE4: start cap, join, has-fill, no-h-scale, no-v-scale,
    // pixel hinting; then 5 reserved bits, no-close, end cap.
    uint8_t first = static_cast<uint8_t>((l.startCap & 3) << 6 | (l.join & 3) << 4 |
                                         ((l.flags & SWF_LINE_HASFILL) ? 8 : 0) |
                                         ((l.flags & SWF_LINE_NOHSCALE) ? 4 : 0) |
                                         ((l.flags & SWF_LINE_NOVSCALE) ? 2 : 0) | ((l.flags & SWF_LINE_PIXELHINT) ? 1 : 0));
    // The five reserved bits stay 0. For example, no-close with end cap 1 gives 4 | 1 = 5.
    uint8_t second = static_cast<uint8_t>(((l.flags & SWF_LINE_NOCLOSE) ? 4 : 0) | (l.endCap & 3));
    if (SetU8(t, first) < 0 || SetU8(t, second) < 0) return -1;
    // The miter limit is present only for miter joins, and a reader decides from the join bits
    // whether to expect it, so both must agree.
    if ((l.join & 3) == SWF_JOIN_MITER && SetU16(t, l.miterLimit) < 0) return -1;
    // A line with a fill carries a fill style in place of the colour, never both.
    if (l.flags & SWF_LINE_HASFILL) return WriteFillStyle(t, l.fill);
    return swf_SetRGBA(t, &l.color);
}

// One style change record. The move is written when hasMove is set.
void WriteStyleChange(Tag* t, const Shape* s, bool hasMove, int32_t x, int32_t y, int line, int fill0, int fill1) {
    // An index of 0 sets no flag and so leaves the current style as it is. To select "no style" a
    // caller passes a nonzero value whose low bits are 0, such as 0x8000: the flag is set and the
    // field, at most 15 bits wide, receives 0.
    uint32_t flags = 0;
    if (hasMove) flags |= SF_MOVETO;
    if (fill0) flags |= SF_FILL0;
    if (fill1) flags |= SF_FILL1;
    if (line) flags |= SF_LINE;
    SetBits(t, 0, 1);
    SetBits(t, flags, kFlagBits);
    if (hasMove) {
        // Both coordinates share one width, so the larger need decides it. The width itself goes
        // into five bits, which limits it to 31.
        int n = std::max(swf_CountBits(x, 0), swf_CountBits(y, 0));
        SetBits(t, static_cast<uint32_t>(n), 5);
        SetBits(t, static_cast<uint32_t>(x), n);
        SetBits(t, static_cast<uint32_t>(y), n);
    }
    // The fields must follow in the order fill 0, fill 1, line, with the widths announced ahead of
    // the records; a reader has nothing but the flags to tell which are there.
    if (fill0) SetBits(t, static_cast<uint32_t>(fill0), s->fillBits);
    if (fill1) SetBits(t, static_cast<uint32_t>(fill1), s->fillBits);
    if (line) SetBits(t, static_cast<uint32_t>(line), s->lineBits);
}

void WriteStraightEdge(Tag* t, int32_t dx, int32_t dy, int n) {
    SetBits(t, 1, 1);  // edge
    SetBits(t, 1, 1);  // straight
    // The width is stored less 2, which is why callers never pass n below 2: n = 2 is stored as 0
    // and n = 17 as 15.
    SetBits(t, static_cast<uint32_t>(n - 2), kEdgeWidthBits);
    if (dx != 0 && dy != 0) {
        SetBits(t, 1, 1);
        SetBits(t, static_cast<uint32_t>(dx), n);
        SetBits(t, static_cast<uint32_t>(dy), n);
    } else if (dx == 0) {
        SetBits(t, 0, 1);
        SetBits(t, 1, 1);  // vertical, also the zero-length edge
        SetBits(t, static_cast<uint32_t>(dy), n);
    } else {
        SetBits(t, 0, 1);
        SetBits(t, 0, 1);  // horizontal
        SetBits(t, static_cast<uint32_t>(dx), n);
    }
}

// Reads n bits when they are there; false (nothing read) at the end of the data.
bool TakeBits(Tag* t, int n, uint32_t* value, uint64_t* counted) {
    // Bits are counted only once they have been read, so the total ends up as the exact length of
    // the records walked.
    if (swf_TagBitsLeft(t) < static_cast<uint64_t>(n)) return false;
    *value = GetBits(t, n);
    *counted += n;
    return true;
}

// Walks one record; false at the end record or when the data ends first
// (*ended tells which).
bool WalkRecord(Tag* t, const Shape* s, uint64_t* counted, bool* ended) {
    uint32_t v = 0;
    *ended = false;
    if (!TakeBits(t, 1, &v, counted)) return false;
    if (v == 0) {
        uint32_t flags = 0;
        if (!TakeBits(t, kFlagBits, &flags, counted)) return false;
        // The end record's six bits are already counted here, so the measured length includes it.
        if (flags == 0) {
            *ended = true;
            return false;
        }
        if (flags & SF_NEWSTYLES) fprintf(swf_MessageStream(), "TAGWRIGHT: Can't process extended styles in shape.\n");
        if (flags & SF_MOVETO) {
            uint32_t n = 0;
            if (!TakeBits(t, 5, &n, counted)) return false;
            if (!TakeBits(t, n, &v, counted) || !TakeBits(t, n, &v, counted)) return false;
        }
        if ((flags & SF_FILL0) && !TakeBits(t, s->fillBits, &v, counted)) return false;
        if ((flags & SF_FILL1) && !TakeBits(t, s->fillBits, &v, counted)) return false;
        if ((flags & SF_LINE) && !TakeBits(t, s->lineBits, &v, counted)) return false;
        return true;
    }
    uint32_t straight = 0, width = 0;
    if (!TakeBits(t, 1, &straight, counted)) return false;
    if (!TakeBits(t, kEdgeWidthBits, &width, counted)) return false;
    // Undoes the "less 2" of the stored edge width.
    int n = static_cast<int>(width) + 2;
    int fields = 4;  // curve: control and anchor deltas
    if (straight) {
        uint32_t general = 0;
        if (!TakeBits(t, 1, &general, counted)) return false;
        fields = general ? 2 : 1;
        if (!general && !TakeBits(t, 1, &v, counted)) return false;  // vertical flag
    }
    for (int i = 0; i < fields; ++i)
        if (!TakeBits(t, n, &v, counted)) return false;
    return true;
}

}  // namespace

int swf_ShapeCreate(Shape** out) {
    if (!out) return -1;
    *out = static_cast<Shape*>(swf_AllocZero(sizeof(Shape)));
    return 0;
}

void swf_ShapeDestroy(Shape* s) {
    if (!s) return;
    swf_Free(s->lineStyles);
    swf_Free(s->fillStyles);
    swf_Free(s->data);
    swf_Free(s);
}

// Returns the one-based index of the new style, since index 0 means "no style" in the records.
// Without a colour the fill is opaque black, and without a matrix it gets the default one.
int swf_ShapeAppendFill(Shape* s, uint8_t kind, const Matrix* m, const Rgba* color, uint16_t bitmapId,
                        const Gradient* gradient) {
    if (!s) return -1;
    FillStyle f{};
    f.kind = kind;
    f.color = color ? *color : kOpaqueBlack;
    if (m) f.matrix = *m;
    else swf_GetMatrix(nullptr, &f.matrix);
    f.bitmapId = bitmapId;
    if (gradient) f.gradient = *gradient;
    // The style is complete in f before the array is reallocated, so the arguments may point into
    // this shape's own fill styles.
    size_t n = s->fillStyleCount + 1u;
    s->fillStyles = static_cast<FillStyle*>(swf_Realloc(s->fillStyles, n * sizeof(FillStyle)));
    s->fillStyles[n - 1] = f;
    s->fillStyleCount = static_cast<uint16_t>(n);
    return s->fillStyleCount;
}

int swf_ShapeAppendFillRecord(Shape* s, const FillStyle* fill) {
    if (!s || !fill) return -1;
    return swf_ShapeAppendFill(s, fill->kind, &fill->matrix, &fill->color, fill->bitmapId, &fill->gradient);
}

int swf_ShapeAppendSolidFill(Shape* s, const Rgba* color) {
    return swf_ShapeAppendFill(s, FILL_SOLID, nullptr, color, 0, nullptr);
}

int swf_ShapeAppendBitmapFill(Shape* s, const Matrix* m, uint16_t bitmapId, bool clipped) {
    return swf_ShapeAppendFill(s, clipped ? FILL_CLIPPED : FILL_TILED, m, nullptr, bitmapId, nullptr);
}

int swf_ShapeAppendGradientFill(Shape* s, const Matrix* m, const Gradient* gradient, bool radial) {
    return swf_ShapeAppendFill(s, radial ? FILL_RADIAL : FILL_LINEAR, m, nullptr, 0, gradient);
}

int swf_ShapeAppendLineStyle(Shape* s, uint16_t width, const Rgba* color) {
    if (!s) return -1;
    size_t n = s->lineStyleCount + 1u;
    s->lineStyles = static_cast<LineStyle*>(swf_Realloc(s->lineStyles, n * sizeof(LineStyle)));
    s->lineStyles[n - 1] = LineStyle{width, color ? *color : kOpaqueBlack, 0, 0, 0, 0, 0, FillStyle{}};
    s->lineStyleCount = static_cast<uint16_t>(n);
    return s->lineStyleCount;
}

int swf_ShapeAppendLineStyleRecord(Shape* s, const LineStyle* line) {
    if (!s || !line) return -1;
    int n = swf_ShapeAppendLineStyle(s, line->width, &line->color);
    s->lineStyles[n - 1] = *line;
    return n;
}

int swf_WriteShapeStyles(Tag* t, Shape* s) {
    if (!t || !s) return -1;
    if (WriteStyleCount(t, s->fillStyleCount) < 0) return -1;
    for (int i = 0; i < s->fillStyleCount; ++i)
        if (WriteFillStyle(t, s->fillStyles[i]) < 0) return -1;
    if (WriteStyleCount(t, s->lineStyleCount) < 0) return -1;
    for (int i = 0; i < s->lineStyleCount; ++i)
        if (WriteLineStyle(t, s->lineStyles[i]) < 0) return -1;
    return 0;
}

// Indices run from 0 to the count, so the width must hold the count itself: 3 styles need 2 bits,
// 4 styles need 3. Run this again after appending styles, before further records are written.
int swf_ShapeComputeIndexBits(Shape* s, uint8_t* fillBits, uint8_t* lineBits) {
    if (!s) return -1;
    s->fillBits = static_cast<uint16_t>(swf_CountUBits(s->fillStyleCount, 0));
    s->lineBits = static_cast<uint16_t>(swf_CountUBits(s->lineStyleCount, 0));
    if (fillBits) *fillBits = static_cast<uint8_t>(s->fillBits);
    if (lineBits) *lineBits = static_cast<uint8_t>(s->lineBits);
    return 0;
}

int swf_WriteShapeIndexBits(Tag* t, Shape* s) {
    if (!t || !s) return -1;
    // The two widths fill one whole byte, which has to start on a byte boundary after the styles.
    swf_TagEndBitRun(t);
    if (SetBits(t, s->fillBits, 4) < 0) return -1;
    return SetBits(t, s->lineBits, 4);
}

// Keeps the order the format asks for: styles, then index widths. Both are taken from the shape as
// it is now, so styles appended later are not covered. It returns silently when a step fails.
void swf_WriteShapePrelude(Tag* t, Shape* s) {
    if (swf_WriteShapeStyles(t, s) < 0) return;
    if (swf_ShapeComputeIndexBits(s, nullptr, nullptr) < 0) return;
    swf_WriteShapeIndexBits(t, s);
}

int swf_ShapeMoveTo(Tag* t, Shape* s, int32_t x, int32_t y) {
    if (!t) return -1;
    // With all indices 0 no style field is written, so the shape is not consulted.
    WriteStyleChange(t, s, true, x, y, 0, 0, 0);
    return 0;
}

int swf_ShapeUseStyles(Tag* t, Shape* s, int line, int fill0, int fill1) {
    if (!t || !s) return -1;
    WriteStyleChange(t, s, false, 0, 0, line, fill0, fill1);
    return 0;
}

int swf_ShapeMoveAndUseStyles(Tag* t, Shape* s, int32_t x, int32_t y, int line, int fill0, int fill1) {
    if (!t || !s) return -1;
    // A single coordinate equal to kNoMove is still written as a real move; both must match to
    // leave it out.
    bool hasMove = !(x == kNoMove && y == kNoMove);
    WriteStyleChange(t, s, hasMove, x, y, line, fill0, fill1);
    return 0;
}

int swf_ShapeStraightEdge(Tag* t, Shape* s, int32_t dx, int32_t dy) {
    if (!t) return -1;
    // The width covers both deltas and is at least 2, the smallest the stored field can express.
    int n = std::max({2, swf_CountBits(dx, 0), swf_CountBits(dy, 0)});
    if (n <= kMaxEdgeBits) {
        WriteStraightEdge(t, dx, dy, n);
        return 0;
    }
    if (n <= kMaxSplitEdgeBits) {
        // Halves that add up exactly to the whole delta: the second rounds away
        // from zero where the first rounded toward it.
        int32_t sx = dx >= 0 ? 1 : -1, sy = dy >= 0 ? 1 : -1;
        // Each half goes through the same checks and is split again while it needs more than 17
        // bits. For dx = 100001 (18 bits) the halves are 50000 and 50001; for dx = -100001 they
        // are -50000 and -50001.
        swf_ShapeStraightEdge(t, s, dx / 2, dy / 2);
        swf_ShapeStraightEdge(t, s, (dx + sx) / 2, (dy + sy) / 2);
        return 0;
    }
    fprintf(swf_MessageStream(), "Warning: Line to %.2f,%.2f is too long\n", static_cast<double>(dx), static_cast<double>(dy));
    return -1;
}

int swf_ShapeSetCurve(Tag* t, Shape* /*s*/, int32_t cx, int32_t cy, int32_t ax, int32_t ay) {
    if (!t) return -1;
    int n = std::max({2, swf_CountBits(cx, 0), swf_CountBits(cy, 0), swf_CountBits(ax, 0), swf_CountBits(ay, 0)});
    if (n > kMaxEdgeBits) {
        fprintf(swf_MessageStream(), "Bit overflow in swf_ShapeSetCurve- %d (%d,%d,%d,%d)\n", n, ax, ay, cx, cy);
        n = kMaxEdgeBits;
    }
    SetBits(t, 1, 1);  // edge
    SetBits(t, 0, 1);  // curved
    SetBits(t, static_cast<uint32_t>(n - 2), kEdgeWidthBits);
    // Control delta first, then the anchor delta, which is relative to the control point rather
    // than to the pen.
    for (int32_t v : {cx, cy, ax, ay}) SetBits(t, static_cast<uint32_t>(v), n);
    return 0;
}

int swf_ShapeEllipse(Tag* t, Shape* s, int32_t x, int32_t y, int32_t rx, int32_t ry) {
    if (!t) return -1;
    // Eight curves of 45 degrees each: 0.707 is the cosine of 45 degrees, 0.293 is 1 - 0.707, and
    // 0.414 is the tangent of 22.5 degrees.
    constexpr double kStart = 0.707, C1 = 0.293, C2 = 0.414;
    // Each product is truncated toward zero on its own.
    auto p = [](double c, int32_t r) { return static_cast<int32_t>(c * r); };
    int32_t c1x = p(C1, rx), c1y = p(C1, ry), c2x = p(C2, rx), c2y = p(C2, ry);
    swf_ShapeMoveTo(t, s, x + p(kStart, rx), y + p(kStart, ry));
    struct Step {
        int32_t cx, cy, ax, ay;
    };
    // The deltas cancel out in both x and y, so the outline closes exactly despite the truncation.
    // With both radii 100 around (0,0), the pen starts at (70,70); the first control point is
    // (41,99) and the first anchor (0,99).
    const Step steps[8] = {
        {-c1x, c1y, -c2x, 0}, {-c2x, 0, -c1x, -c1y}, {-c1x, -c1y, 0, -c2y}, {0, -c2y, c1x, -c1y},
        {c1x, -c1y, c2x, 0},  {c2x, 0, c1x, c1y},    {c1x, c1y, 0, c2y},    {0, c2y, -c1x, c1y},
    };
    for (const Step& st : steps) swf_ShapeSetCurve(t, s, st.cx, st.cy, st.ax, st.ay);
    return 0;
}

int swf_ShapeEndRecords(Tag* t) {
    if (!t) return -1;
    // An end record is a style change (bit 0) with its five flags 0, hence six zero bits.
    SetBits(t, 0, 6);
    swf_TagEndBitRun(t);
    return 0;
}

int swf_GetBareShape(Tag* t, Shape** out) {
    if (!t || !out) return -1;
    *out = nullptr;
    swf_TagFinishByte(t);  // records start on a byte boundary
    if (swf_TagBitsLeft(t) == 0) return -1;
    Shape* s = nullptr;
    swf_ShapeCreate(&s);
    // At least one whole byte is left here, which holds both 4-bit widths; the records begin on
    // the byte after it.
    s->fillBits = static_cast<uint16_t>(GetBits(t, 4));
    s->lineBits = static_cast<uint16_t>(GetBits(t, 4));

    // The walk only measures: the records are then copied from where they start.
    uint64_t counted = 0;
    bool ended = false;
    {
        // The guard must go out of scope before GetBlock, because its destructor puts the position
        // back to the first record.
        tagwright::TagPosGuard rewind(t);
        while (WalkRecord(t, s, &counted, &ended)) {
        }
    }
    if (!ended) {
        fprintf(swf_MessageStream(), "tagwright: shape records end without an end record\n");
        swf_ShapeDestroy(s);
        return -1;
    }
    // Rounds up to whole bytes: a lone end record of 6 bits takes 1 byte, while bitlen keeps the
    // exact 6.
    int bytes = static_cast<int>((counted + 7) / 8);
    s->data = static_cast<uint8_t*>(swf_Alloc(bytes));
    s->bitlen = static_cast<int32_t>(counted);
    GetBlock(t, s->data, bytes);
    *out = s;
    return bytes;
}

int swf_SetBareShape(Tag* t, Shape* s) {
    if (!s) return -1;
    // The result is the size in bytes, one for the widths plus the records. With a null tag
    // nothing is written and the call just measures.
    int bytes = (s->bitlen + 7) / 8;
    if (t) {
        swf_TagEndBitRun(t);
        SetBits(t, s->fillBits, 4);
        SetBits(t, s->lineBits, 4);
        SetBlock(t, s->data, bytes);
        swf_TagEndBitRun(t);
    }
    return 1 + bytes;
}

namespace {

// The one bitmap rectangle builder: bounds, a bitmap fill scaled by 20 twips
// a pixel and shifted by (shift, shift) twips, and the outline.
void WriteBitmapRect(Tag* t, uint16_t bitmapId, int width, int height, bool clipped, int32_t shift) {
    Shape* s = nullptr;
    swf_ShapeCreate(&s);
    Matrix m;
    swf_GetMatrix(nullptr, &m);
    m.sx = m.sy = 0x140000;  // 20 twips per bitmap pixel
    m.tx = m.ty = shift;
    // The fill has to be appended before the prelude, which writes the styles and sizes the index
    // field from them.
    int fill = swf_ShapeAppendBitmapFill(s, &m, bitmapId, clipped);
    int32_t w = width * 20, h = height * 20;
    Rect r{0, 0, w, h};
    swf_SetRect(t, &r);
    swf_WriteShapePrelude(t, s);
    swf_ShapeRectangleRecords(t, s, fill, w, h);
    swf_ShapeDestroy(s);
}

}  // namespace

// Starts with the bounds; the shape id must already be in the tag.
void swf_SetBitmapRectShape(Tag* t, uint16_t bitmapId, int width, int height) {
    if (!t) return;
    WriteBitmapRect(t, bitmapId, width, height, false, 0);
}

Tag* swf_AddBitmapRectShape(Tag* last, uint16_t tagId, uint16_t shapeId, uint16_t bitmapId, int width, int height,
                            bool clipped, int32_t shift) {
    Tag* t = swf_AddTag(last, tagId);
    SetU16(t, shapeId);
    WriteBitmapRect(t, bitmapId, width, height, clipped, shift);
    return t;
}

namespace {

// One side of a rectangle as edges the records can hold: a side longer than
// an edge may be (a bitmap side above 52428 pixels) goes out in equal pieces
// that add up exactly; a shorter one is the single edge it always was.
void RectangleSide(Tag* t, Shape* s, int32_t dx, int32_t dy) {
    constexpr int64_t kLongestEdge = (int64_t(1) << 20) - 1;
    // Widened to 64 bits, so the absolute value exists even for the smallest 32-bit number.
    const int64_t longest = std::max(std::llabs(dx), std::llabs(dy));
    const int64_t pieces = std::max<int64_t>(1, (longest + kLongestEdge - 1) / kLongestEdge);
    int64_t x = 0, y = 0;
    for (int64_t i = 1; i <= pieces; i++) {
        // Each piece ends at a rounded share of the whole side, so rounding never accumulates:
        // 1200001 twips become 600000 and 600001. swf_ShapeStraightEdge then halves these further
        // as needed.
        const int64_t nx = dx * i / pieces, ny = dy * i / pieces;
        swf_ShapeStraightEdge(t, s, int32_t(nx - x), int32_t(ny - y));
        x = nx;
        y = ny;
    }
}

}  // namespace

// The prelude must have been written for s, as the fill index uses its fillBits. The sides run
// along the width, along the height and back, ending at the origin where they began.
int swf_ShapeRectangleRecords(Tag* t, Shape* s, int fill, int32_t width, int32_t height) {
    if (swf_ShapeMoveAndUseStyles(t, s, 0, 0, 0, fill, 0) < 0) return -1;
    RectangleSide(t, s, width, 0);
    RectangleSide(t, s, 0, height);
    RectangleSide(t, s, -width, 0);
    RectangleSide(t, s, 0, -height);
    return swf_ShapeEndRecords(t);
}
