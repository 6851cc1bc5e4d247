/*
 * Decodes shape tags and bare record data into a ShapeOutline, a linked list of segments with
 * absolute coordinates plus style arrays, and encodes such outlines back. Parsing goes through the
 * bounds, the styles, the index widths and then ParseRecords, with sizes checked against the
 * remaining data before fields are read. Writing goes the other way: an outline becomes a
 * temporary Shape whose records EncodeRecords produces with the shape writer's calls. Style
 * indices are one-based throughout, with 0 for none. Outlines own their lists and arrays, and a
 * failed swf_ParseShapeTag leaves its outline empty.
 */
#include <tagwright/modules/shapeparse.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include <tagwright/mem.h>
#include <tagwright/movie.h>

#include "shapeflags.h"
#include "shaperecords.h"
#include "tagread.h"

namespace {

// Must equal the value that swf_ShapeMoveAndUseStyles takes as "no move".
constexpr int32_t kNoMove = 0x7FFFFFFF;
// The 4-bit index width field holds at most 15 bits: 32767 styles.
constexpr int32_t kMaxEncodableStyles = 32767;

// Reads bit fields only while the data holds them; the first field that
// does not fit clears ok and every later read yields 0 without touching
// the tag, so a caller checks once per record.
struct BoundedBits {
    // The position lives in the tag, not here, so byte-level reads on the same tag can be mixed in
    // between bit fields.
    Tag* t;
    bool ok = true;

    bool Need(uint64_t n) {
        if (ok && swf_TagBitsLeft(t) < n) ok = false;
        return ok;
    }
    uint32_t U(int n) { return Need(static_cast<uint64_t>(n)) ? GetBits(t, n) : 0; }
    int32_t S(int n) { return Need(static_cast<uint64_t>(n)) ? GetSBits(t, n) : 0; }
    void Skip(int n) {
        // Works in steps of at most 32 bits, the most one read returns. A rectangle with 31-bit
        // fields skips 124 bits as 32 + 32 + 32 + 28.
        while (n > 0) {
            int k = n > 32 ? 32 : n;
            U(k);
            n -= k;
        }
    }
};

// Pen arithmetic wraps instead of overflowing: hostile records may add up
// deltas without bound.
int32_t Add(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }

// Returns 0 for an id that is not a shape tag, which callers treat as a refusal.
int VersionOf(uint16_t id) {
    switch (id) {
    case ST_DEFINESHAPE:
        return 1;
    case ST_DEFINESHAPE2:
        return 2;
    case ST_DEFINESHAPE3:
        return 3;
    case ST_DEFINESHAPE4:
        return 4;
    default:
        return 0;
    }
}

void Fail(const Tag* t, const char* what) { std::fprintf(swf_MessageStream(), "tagwright: shape tag %d: %s\n", t->id, what); }

// Whether a matrix, measured from its own width fields, fits the data.
bool MatrixFits(Tag* t) {
    // The guard restores the position on return, so the caller can read the matrix from its start.
    tagwright::TagPosGuard rewind(t);
    swf_TagFinishByte(t);
    BoundedBits b{t};
    // Scale and rotation are optional: one flag bit each, then a 5-bit width and two values of
    // that width if the flag is set. The translation below has no flag. The smallest matrix is
    // therefore 1 + 1 + 5 = 7 bits.
    for (int part = 0; part < 2; part++) {
        if (b.U(1)) b.Skip(2 * static_cast<int>(b.U(5)));
    }
    b.Skip(2 * static_cast<int>(b.U(5)));
    return b.ok;
}

// A 5-bit width followed by four fields of that width: a width of 15 makes 65 bits. Unlike
// MatrixFits it does not align first, so the caller must already stand where the rectangle starts.
bool RectFits(Tag* t) {
    tagwright::TagPosGuard rewind(t);
    BoundedBits b{t};
    b.Skip(4 * static_cast<int>(b.U(5)));
    return b.ok;
}

bool ReadStyleCount(Tag* t, int version, uint32_t* count) {
    if (swf_TagBytesLeft(t) < 1) return false;
    *count = GetU8(t);
    // The 16-bit form exists from version 2 on; in a version 1 tag 255 is simply the count.
    if (*count != 255 || version < 2) return true;
    if (swf_TagBytesLeft(t) < 2) return false;
    *count = GetU16(t);
    return true;
}

bool ReadColor(Tag* t, int version, Rgba* c) {
    // Alpha is stored from version 3 on, hence 4 bytes instead of 3.
    if (swf_TagBytesLeft(t) < (version >= 3 ? 4u : 3u)) return false;
    if (version >= 3) return swf_GetRGBA(t, c) == 0;
    return swf_GetRGB(t, c) == 0;
}

// 0, -1 for data that ends inside the style, -2 for an unknown kind.
int ReadFillStyle(Tag* t, int version, FillStyle* f) {
    *f = FillStyle{};
    swf_GetMatrix(nullptr, &f->matrix);  // identity for the kinds without one
    if (swf_TagBytesLeft(t) < 1) return -1;
    f->kind = GetU8(t);
    switch (f->kind) {
    case FILL_SOLID:
        return ReadColor(t, version, &f->color) ? 0 : -1;
    case FILL_LINEAR:
    case FILL_RADIAL:
    case FILL_FOCAL:
        if (!MatrixFits(t)) return -1;
        swf_GetMatrix(t, &f->matrix);
        // A matrix may end in the middle of a byte, while the gradient starts on a byte.
        swf_TagFinishByte(t);
        if (swf_GetGradientEx(t, &f->gradient, version >= 3, version) < 0) return -1;
        if (f->kind == FILL_FOCAL) {
            if (swf_TagBytesLeft(t) < 2) return -1;
            // The cast restores the sign of the 16-bit value.
            f->gradient.focal = static_cast<int16_t>(GetU16(t));
        }
        return 0;
    case FILL_TILED:
    case FILL_CLIPPED:
    case FILL_TILED_HARD:
    case FILL_CLIPPED_HARD:
        if (swf_TagBytesLeft(t) < 2) return -1;
        f->bitmapId = GetU16(t);
        if (!MatrixFits(t)) return -1;
        swf_GetMatrix(t, &f->matrix);
        return 0;
    default:
        // The kind stays in the style, so the caller can print it.
        return -2;
    }
}

// As ReadFillStyle. Before DEFINESHAPE4 a line style is a width and a
// colour, and the other fields stay 0: round caps and joins.
int ReadLineStyle(Tag* t, int version, LineStyle* l) {
    *l = LineStyle{};
    if (swf_TagBytesLeft(t) < 2) return -1;
    l->width = GetU16(t);
    if (version < 4) return ReadColor(t, version, &l->color) ? 0 : -1;
    if (swf_TagBytesLeft(t) < 2) return -1;
    // Read in a statement of its own, because the order in which two reads in one argument list
    // run is not fixed.
    uint8_t first = GetU8(t);
    tagwright::ShapeLineFlags(first, GetU8(t), l);
    // The miter limit is in the data only for this join; reading it for others would shift
    // everything that follows.
    if (l->join == SWF_JOIN_MITER) {
        if (swf_TagBytesLeft(t) < 2) return -1;
        l->miterLimit = GetU16(t);
    }
    // A line style holds either a colour or a fill style, depending on this flag.
    if (!(l->flags & SWF_LINE_HASFILL)) return ReadColor(t, version, &l->color) ? 0 : -1;
    int r = ReadFillStyle(t, version, &l->fill);
    // A stroke filled with one colour also gets it as its colour, for
    // readers that look at the colour only.
    if (r == 0 && l->fill.kind == FILL_SOLID) l->color = l->fill.color;
    return r;
}

template <typename T>
void Append(T** array, int32_t* count, uint32_t more) {
    // Asking for no more elements leaves the array as it is, which may be null.
    if (more == 0) return;
    *array = static_cast<T*>(swf_Realloc(*array, (static_cast<size_t>(*count) + more) * sizeof(T)));
    // Only the new elements are zeroed. The count is left to the caller, who raises it as elements
    // are filled in.
    std::memset(*array + *count, 0, more * sizeof(T));
}

// Appends one pair of style arrays; the counts are raised only for styles
// read in full.
int AppendStyles(Tag* t, int version, ShapeOutline* o) {
    uint32_t n = 0;
    if (!ReadStyleCount(t, version, &n)) {
        Fail(t, "fill style count beyond the data");
        return -1;
    }
    // The space for the whole count is reserved up front. The count comes from at most 16 bits, so
    // one call adds at most 65535 elements.
    Append(&o->fillStyles, &o->fillStyleCount, n);
    for (uint32_t i = 0; i < n; i++) {
        int r = ReadFillStyle(t, version, &o->fillStyles[o->fillStyleCount]);
        if (r == -2) {
            std::fprintf(swf_MessageStream(), "tagwright:mottlekit Unknown fillstyle:0x%02x\n",
                         o->fillStyles[o->fillStyleCount].kind);
            // Styles read so far stay in the outline and are released by its owner.
            return -1;
        }
        if (r < 0) {
            Fail(t, "fill styles end before their count");
            return -1;
        }
        o->fillStyleCount++;
    }
    // The last fill style may have ended with a matrix inside a byte, and the line style count
    // starts on the next one.
    swf_TagFinishByte(t);
    if (!ReadStyleCount(t, version, &n)) {
        Fail(t, "line style count beyond the data");
        return -1;
    }
    Append(&o->lineStyles, &o->lineStyleCount, n);
    for (uint32_t i = 0; i < n; i++) {
        int r = ReadLineStyle(t, version, &o->lineStyles[o->lineStyleCount]);
        if (r == -2) {
            std::fprintf(swf_MessageStream(), "tagwright:mottlekit Unknown fillstyle:0x%02x\n",
                         o->lineStyles[o->lineStyleCount].fill.kind);
            return -1;
        }
        if (r < 0) {
            Fail(t, "line styles end before their count");
            return -1;
        }
        o->lineStyleCount++;
    }
    return 0;
}

// tail points at the link that will receive the next segment, first the list head and then the
// last segment's next, so appending needs no search and no special case for an empty list.
OutlineSegment* NewSegment(OutlineSegment*** tail, int32_t kind, int32_t x, int32_t y, int32_t fill0, int32_t fill1,
                           int32_t line) {
    auto* s = static_cast<OutlineSegment*>(swf_AllocZero(sizeof(OutlineSegment)));
    s->kind = kind;
    s->x = x;
    s->y = y;
    s->fill0 = fill0;
    s->fill1 = fill1;
    s->line = line;
    **tail = s;
    *tail = &s->next;
    return s;
}

// The style indices selected by records, as indices into the outline's
// arrays (base + index) when there is an outline to check them against.
struct StyleState {
    ShapeOutline* outline;  // none: bare records, unchecked
    // How many styles came before the current arrays. With fillBase 3, index 2 in the data becomes
    // 5, which is fillStyles[4].
    int32_t fillBase = 0, lineBase = 0;
    int32_t fillCount = 0, lineCount = 0;  // styles the current indices may select

    // Index 0 stays 0, "no fill", whatever the base is. An index beyond the count is refused, so
    // stored indices never point past the array.
    bool Fill(int32_t index, int32_t* out) const {
        if (!outline) return *out = index, true;
        if (index > fillCount) return false;
        *out = index ? fillBase + index : 0;
        return true;
    }
    bool Line(int32_t index, int32_t* out) const {
        if (!outline) return *out = index, true;
        if (index > lineCount) return false;
        *out = index ? lineBase + index : 0;
        return true;
    }
};

// Reads records up to the end record. 0 with the list in *first, or -1
// (message printed, nothing kept).
int ParseRecords(Tag* t, int fillBits, int lineBits, int version, ShapeOutline* outline, OutlineSegment** first) {
    StyleState styles{outline};
    // At the start the indices select from the styles already in the outline, with a base of 0.
    if (outline) {
        styles.fillCount = outline->fillStyleCount;
        styles.lineCount = outline->lineStyleCount;
    }
    *first = nullptr;
    OutlineSegment** tail = first;
    int32_t x = 0, y = 0, fill0 = 0, fill1 = 0, line = 0;
    BoundedBits b{t};
    const char* fault = nullptr;
    while (!fault) {
        if (b.U(1) == 0) {
            uint32_t flags = b.U(5);
            // This check must come before the test for the end record: a read past the data yields
            // 0, and truncated records would otherwise pass for a proper end.
            if (!b.ok) break;
            if (flags == 0) return 0;
            if (flags & SF_MOVETO) {
                // Moves hold absolute coordinates, unlike edges, which hold deltas from the pen.
                int n = static_cast<int>(b.U(5));
                x = b.S(n);
                y = b.S(n);
            }
            // Indices in a record that starts new styles select from the new
            // arrays, which follow the indices in the data.
            uint32_t f0 = (flags & SF_FILL0) ? b.U(fillBits) : 0;
            uint32_t f1 = (flags & SF_FILL1) ? b.U(fillBits) : 0;
            uint32_t ls = (flags & SF_LINE) ? b.U(lineBits) : 0;
            if (!b.ok) break;
            if (flags & SF_NEWSTYLES) {
                if (!outline || version < 2) {
                    std::fprintf(swf_MessageStream(), "Additional file styles style change not yet supported\n");
                    fault = "new styles where the shape has no style arrays";
                    break;
                }
                // The bases are taken before AppendStyles raises the counts, so they mark where
                // the new styles begin.
                styles.fillBase = outline->fillStyleCount;
                styles.lineBase = outline->lineStyleCount;
                if (AppendStyles(t, version, outline) < 0) {
                    // AppendStyles has already printed its message, so this returns directly
                    // instead of going through Fail below.
                    swf_OutlineFreeSegments(*first);
                    *first = nullptr;
                    return -1;
                }
                // Just the newly added styles can be selected from here on; earlier ones remain in
                // the arrays for the segments that already use them.
                styles.fillCount = outline->fillStyleCount - styles.fillBase;
                styles.lineCount = outline->lineStyleCount - styles.lineBase;
                // The new widths apply from the next record on. The indices of this record were
                // read above with the old widths.
                fillBits = static_cast<int>(b.U(4));
                lineBits = static_cast<int>(b.U(4));
                if (!b.ok) break;
                // The old selections do not carry over to the new arrays; the flags of this record
                // then set what it names.
                fill0 = fill1 = line = 0;
            }
            if (((flags & SF_FILL0) && !styles.Fill(static_cast<int32_t>(f0), &fill0)) ||
                ((flags & SF_FILL1) && !styles.Fill(static_cast<int32_t>(f1), &fill1))) {
                fault = "fill style index beyond the fill styles";
                break;
            }
            if ((flags & SF_LINE) && !styles.Line(static_cast<int32_t>(ls), &line)) {
                fault = "line style index beyond the line styles";
                break;
            }
            // Any style change starts a new sub-path where the pen is.
            if ((flags & SF_MOVETO) || (outline && (flags & (SF_FILL0 | SF_FILL1 | SF_LINE | SF_NEWSTYLES)))) {
                // Bare records get a segment here only for a real move. Without a move, their new
                // styles show up in the next edge, which carries all three indices.
                NewSegment(&tail, SEG_MOVE, x, y, fill0, fill1, line);
            }
        } else if (b.U(1) == 1) {
            int n = static_cast<int>(b.U(4)) + 2;
            int32_t dx = 0, dy = 0;
            if (b.U(1)) {
                dx = b.S(n);
                dy = b.S(n);
            } else if (b.U(1)) {
                // One flag bit chose between the two short forms; the delta that is not stored
                // stays 0.
                dy = b.S(n);
            } else {
                dx = b.S(n);
            }
            if (!b.ok) break;
            // With an outline the list starts with a move even if the data begins with an edge;
            // the pen is then still at the origin.
            if (outline && !*first) NewSegment(&tail, SEG_MOVE, x, y, fill0, fill1, line);
            x = Add(x, dx);
            y = Add(y, dy);
            NewSegment(&tail, SEG_LINE, x, y, fill0, fill1, line);
        } else {
            int n = static_cast<int>(b.U(4)) + 2;
            int32_t cdx = b.S(n), cdy = b.S(n), adx = b.S(n), ady = b.S(n);
            if (!b.ok) break;
            if (outline && !*first) NewSegment(&tail, SEG_MOVE, x, y, fill0, fill1, line);
            // The control point is relative to the pen and the anchor to the control point: from
            // (10,10) the deltas 5,0 and 0,5 give control (15,10) and anchor (15,15).
            int32_t cx = Add(x, cdx), cy = Add(y, cdy);
            x = Add(cx, adx);
            y = Add(cy, ady);
            OutlineSegment* s = NewSegment(&tail, SEG_CURVE, x, y, fill0, fill1, line);
            s->cx = cx;
            s->cy = cy;
        }
    }
    // Leaving the loop without a fault means that the data ran out inside a record.
    Fail(t, fault ? fault : "shape records end without an end record");
    swf_OutlineFreeSegments(*first);
    *first = nullptr;
    return -1;
}

// A read-only tag over record bytes; the id names the shape in messages.
Tag RecordTag(const uint8_t* data, int32_t bits, uint16_t id) {
    Tag t{};
    t.id = id;
    t.data = const_cast<uint8_t*>(data);  // only read
    // Rounds up to whole bytes, so a few padding bits after the last record can be read as well.
    // Null data or a length of 0 or less gives an empty tag, on which the first read fails.
    t.length = data && bits > 0 ? static_cast<uint32_t>((static_cast<int64_t>(bits) + 7) / 8) : 0;
    return t;
}

// Gives the value to hand to the shape writer: 0 for "unchanged", else the new index. A switch to
// "no style" becomes 0x8000, which is nonzero, so the flag is set, but whose low 15 bits are 0, so
// the field says 0. With last = 3, index 3 gives 0, index 0 gives 0x8000 and index 2 gives 2.
int32_t ChangeOf(int32_t index, int32_t last) {
    if (index == last) return 0;
    return index == 0 ? 0x8000 : index;
}

// Records of the segments with the given index widths into s->data.
void EncodeRecords(const OutlineSegment* first, Shape* s) {
    Tag t{};
    // A reader starts with all three styles at 0, so the first edge writes just the nonzero ones.
    int32_t lastLine = 0, lastFill0 = 0, lastFill1 = 0;
    int32_t px = 0, py = 0;
    int32_t moveX = 0, moveY = 0;  // a move to the origin is pending at the start
    bool drawn = false;
    int32_t edgeX = 0, edgeY = 0;  // where the last edge ended
    for (const OutlineSegment* g = first; g; g = g->next) {
        if (g->kind == SEG_LINE || g->kind == SEG_CURVE) {
            int32_t line = ChangeOf(g->line, lastLine);
            int32_t fill0 = ChangeOf(g->fill0, lastFill0);
            int32_t fill1 = ChangeOf(g->fill1, lastFill1);
            // A style change starts a sub-path by itself, so a move to where
            // the pen is becomes one (the move at the start is kept): without
            // a change the line is restated. The pen may lie beyond what a
            // move's 5-bit width can hold; the style change needs no point.
            bool styles = line || fill0 || fill1;
            if (drawn && moveX == edgeX && moveY == edgeY) {
                moveX = moveY = kNoMove;
                if (!styles) line = g->line ? g->line : 0x8000;
                styles = true;
            }
            drawn = true;
            edgeX = g->x;
            edgeY = g->y;
            // Moves are held back until an edge follows, so of several moves in a row the last one
            // is written, and a move with no edge after it is dropped.
            if (styles || moveX != kNoMove || moveY != kNoMove) {
                swf_ShapeMoveAndUseStyles(&t, s, moveX, moveY, line, fill0, fill1);
                moveX = moveY = kNoMove;
            }
            lastLine = g->line;
            lastFill0 = g->fill0;
            lastFill1 = g->fill1;
            if (g->kind == SEG_LINE) {
                // The list is absolute and the records are relative, so the previous position is
                // subtracted, with the same wrapping that the parser uses when adding.
                swf_ShapeStraightEdge(&t, s, Add(g->x, -px), Add(g->y, -py));
            } else {
                swf_ShapeSetCurve(&t, s, Add(g->cx, -px), Add(g->cy, -py), Add(g->x, -g->cx), Add(g->y, -g->cy));
            }
        } else if (g->kind == SEG_MOVE) {
            moveX = g->x;
            moveY = g->y;
        }
        // Updated for moves too, since the next edge is measured from where the move put the pen.
        px = g->x;
        py = g->y;
    }
    swf_ShapeEndRecords(&t);
    s->data = t.data;  // the tag's buffer becomes the shape's
    // Ending the records fills up the last byte, so this length is a multiple of 8 and includes
    // the padding.
    s->bitlen = static_cast<int32_t>(t.length * 8);
}

// Frees what the shape holds but not the shape itself, so it also suits one on the stack.
void ClearShape(Shape* s) {
    swf_Free(s->lineStyles);
    swf_Free(s->fillStyles);
    swf_Free(s->data);
    *s = Shape{};
}

template <typename T>
T* CopyArray(const T* src, int32_t count) {
    if (!src || count <= 0) return nullptr;
    auto* out = static_cast<T*>(swf_Alloc(static_cast<size_t>(count) * sizeof(T)));
    std::memcpy(out, src, static_cast<size_t>(count) * sizeof(T));
    return out;
}

OutlineSegment* CopySegments(const OutlineSegment* first) {
    OutlineSegment* head = nullptr;
    OutlineSegment** tail = &head;
    for (const OutlineSegment* g = first; g; g = g->next) {
        auto* s = static_cast<OutlineSegment*>(swf_Alloc(sizeof(OutlineSegment)));
        *s = *g;
        // The copied link still points into the source list and must be cut; the next round sets
        // it to the new copy.
        s->next = nullptr;
        *tail = s;
        tail = &s->next;
    }
    return head;
}

}  // namespace

int swf_ParseShapeTag(Tag* t, ShapeOutline* outline) {
    if (!t || !outline) return -1;
    // Drops what an earlier parse left behind, so the outline must be zeroed or hold valid
    // contents when passed in.
    swf_OutlineRelease(outline);
    int version = VersionOf(t->id);
    if (!version) {
        std::fprintf(swf_MessageStream(), "parseDefineShape must be called with a shape tag");
        return -1;
    }
    // Parsing always begins at the start of the body, wherever the tag's position was.
    SetTagPos(t, 0);
    if (swf_TagBytesLeft(t) < 2) {
        Fail(t, "body ends before the bounds");
        return -1;
    }
    GetU16(t);  // the character id
    if (!RectFits(t)) {
        Fail(t, "body ends inside the bounds");
        return -1;
    }
    // Allocated only after the fit check. A non-null pointer also marks that the outline has
    // bounds, which swf_WriteOutlineShape requires.
    outline->bounds = static_cast<Rect*>(swf_AllocZero(sizeof(Rect)));
    swf_GetRect(t, outline->bounds);
    outline->version = version;
    if (version == 4) {
        swf_TagFinishByte(t);  // each rectangle starts on a byte
        if (!RectFits(t)) {
            Fail(t, "body ends inside the edge bounds");
            swf_OutlineRelease(outline);
            return -1;
        }
        swf_GetRect(t, &outline->edgeBounds);
        swf_TagFinishByte(t);
        if (swf_TagBytesLeft(t) < 1) {
            Fail(t, "body ends before the flags");
            swf_OutlineRelease(outline);
            return -1;
        }
        outline->flags4 = static_cast<uint8_t>(GetU8(t) & 7);  // the top five bits are reserved
    }
    if (swf_ParseShapeStyles(t, outline) < 0) {
        swf_OutlineRelease(outline);
        return -1;
    }
    swf_TagFinishByte(t);
    if (swf_TagBytesLeft(t) < 1) {
        Fail(t, "body ends before the index widths");
        swf_OutlineRelease(outline);
        return -1;
    }
    // Both widths sit in the single byte checked above, and the records follow it directly.
    int fillBits = static_cast<int>(GetBits(t, 4));
    int lineBits = static_cast<int>(GetBits(t, 4));
    // The records are read from this tag itself: new styles inside them are
    // byte-level fields of the same bounded data.
    if (ParseRecords(t, fillBits, lineBits, version, outline, &outline->segments) < 0) {
        swf_OutlineRelease(outline);
        return -1;
    }
    return 0;
}

OutlineSegment* parseDefineShape(Tag* t, ShapeOutline* outline) {
    if (swf_ParseShapeTag(t, outline) < 0) return nullptr;
    // The list still belongs to the outline. It is also null for a shape that parsed well but has
    // no segments.
    return outline->segments;
}

// Reads from the tag's current position and replaces the outline's style arrays. On failure the
// styles read so far remain in it, for the caller to release.
int swf_ParseShapeStyles(Tag* t, ShapeOutline* outline) {
    if (!t || !outline) return -1;
    int version = VersionOf(t->id);
    if (!version) return -1;
    swf_Free(outline->fillStyles);
    swf_Free(outline->lineStyles);
    outline->fillStyles = nullptr;
    outline->lineStyles = nullptr;
    outline->fillStyleCount = outline->lineStyleCount = 0;
    return AppendStyles(t, version, outline);
}

// The caller owns the list and frees it with swf_OutlineFreeSegments. Null means either a failure
// or records without segments. With no outline the style indices go unchecked, and records that
// start new styles are refused.
OutlineSegment* swf_ParseShapeRecords(const uint8_t* data, int32_t bits, int fillBits, int lineBits) {
    Tag t = RecordTag(data, bits, 0);
    OutlineSegment* first = nullptr;
    ParseRecords(&t, fillBits, lineBits, 0, nullptr, &first);
    return first;
}

// The outline's styles must be in place beforehand, as the indices are checked against them;
// records that start new styles add to those arrays. Any earlier segments are freed first.
int swf_ParseShapeRecordsWithStyles(const uint8_t* data, int32_t bits, int fillBits, int lineBits, int version,
                                    ShapeOutline* outline) {
    if (!outline || version < 1 || version > 4) return -1;
    static const uint16_t kIds[] = {ST_DEFINESHAPE, ST_DEFINESHAPE2, ST_DEFINESHAPE3, ST_DEFINESHAPE4};
    Tag t = RecordTag(data, bits, kIds[version - 1]);
    swf_OutlineFreeSegments(outline->segments);
    outline->segments = nullptr;
    return ParseRecords(&t, fillBits, lineBits, version, outline, &outline->segments);
}

// For each fill whose contours do not meet, adds a move to the open end and a line back to its
// start. The edges (0,0) to (100,0) to (100,100) with one fill gain a move to (100,100) and a line
// to (0,0). Returns how many such lines were added.
int swf_OutlineCloseFills(ShapeOutline* o) {
    if (!o) return -1;
    int added = 0;
    using Point = std::pair<int32_t, int32_t>;
    struct Edge {
        Point from, to;
    };
    // Each fill's edges, the fill on their right: fill 1 forward, fill 0 backward.
    std::map<int32_t, std::vector<Edge>> fills;
    Point pen{0, 0};
    for (const OutlineSegment* g = o->segments; g; g = g->next) {
        Point end{g->x, g->y};
        // Just the end points matter for closing, so a curve counts as its chord, and an edge that
        // ends where it began is left out.
        if (g->kind != SEG_MOVE && pen != end) {
            if (g->fill1) fills[g->fill1].push_back(Edge{pen, end});
            if (g->fill0) fills[g->fill0].push_back(Edge{end, pen});
        }
        pen = end;
    }
    // New segments go behind the existing ones, and the edges were collected before, so additions
    // are not examined themselves.
    OutlineSegment** tail = &o->segments;
    while (*tail) tail = &(*tail)->next;
    for (auto& [fill, edges] : fills) {
        // Closed contours give 0 at each point. A positive value marks a start with no edge
        // arriving, a negative one an end with none leaving.
        std::map<Point, int> balance;  // edges out minus edges in
        std::map<Point, std::vector<size_t>> out;
        for (size_t i = 0; i < edges.size(); i++) {
            balance[edges[i].from]++;
            balance[edges[i].to]--;
            out[edges[i].from].push_back(i);
        }
        std::map<Point, size_t> next;  // the first edge out of a point not yet walked
        std::vector<bool> used(edges.size());
        for (const Edge& e : edges) {
            // From each start of an open contour along unwalked edges to its end.
            while (balance[e.from] > 0) {
                Point p = e.from;
                for (;;) {
                    auto& list = out[p];
                    // The position in the point's edge list is kept between walks, so used edges
                    // are not scanned again.
                    size_t& k = next[p];
                    while (k < list.size() && used[list[k]]) k++;
                    if (k == list.size()) break;
                    used[list[k]] = true;
                    p = edges[list[k]].to;
                    // Stops at the first point that lacks a way out, so that this start is paired
                    // with an open end instead of the walk running on.
                    if (balance[p] < 0) break;
                }
                // The walk came back to its start; there is nothing to add, and without this exit
                // the loop would not end.
                if (p == e.from) break;
                // Counts the closing line as if it were an edge from p to the start, which brings
                // both points nearer to balance.
                balance[e.from]--;
                balance[p]++;
                NewSegment(&tail, SEG_MOVE, p.first, p.second, 0, 0, 0);
                // The fill goes in as fill 1 to match the direction in which the edges were
                // collected, and line style 0 keeps the added edge unstroked.
                NewSegment(&tail, SEG_LINE, e.from.first, e.from.second, 0, fill, 0);
                added++;
            }
        }
    }
    return added;
}

Rect* swf_OutlineBounds(Rect* out, const ShapeOutline* outline) {
    if (!out) return nullptr;
    *out = Rect{0, 0, 0, 0};
    if (!outline) return out;
    int64_t xmin = INT32_MAX, ymin = INT32_MAX, xmax = INT32_MIN, ymax = INT32_MIN;
    int64_t px = 0, py = 0;
    bool drawn = false;
    // Computed in 64 bits, so a margin near the 32-bit limits cannot overflow before the final
    // clamp.
    auto take = [&](int64_t x, int64_t y, int64_t m) {
        if (x - m < xmin) xmin = x - m;
        if (y - m < ymin) ymin = y - m;
        if (x + m > xmax) xmax = x + m;
        if (y + m > ymax) ymax = y + m;
    };
    for (const OutlineSegment* g = outline->segments; g; g = g->next) {
        if (g->kind == SEG_LINE || g->kind == SEG_CURVE) {
            int64_t m = 0;
            // The index is one-based and may come from unchecked bare records, so one without a
            // matching style gets no margin. Otherwise the margin is one and a half line widths:
            // 30 for a width of 20.
            if (g->line > 0 && g->line <= outline->lineStyleCount && outline->lineStyles)
                m = outline->lineStyles[g->line - 1].width * 3 / 2;
            // The start is taken here and not at the move, so moves that nothing is drawn from do
            // not widen the box.
            take(px, py, m);
            take(g->x, g->y, m);
            // A curve lies within its end points and control point, so the box surely holds it,
            // though it may be larger than needed.
            if (g->kind == SEG_CURVE) take(g->cx, g->cy, m);
            drawn = true;
        }
        px = g->x;
        py = g->y;
    }
    // An outline with no edges gets the zero rectangle rather than the inverted starting limits.
    if (!drawn) return out;
    // Margins around coordinates near the 32-bit limits are clamped to them.
    auto clamp = [](int64_t v) { return static_cast<int32_t>(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v); };
    *out = Rect{clamp(xmin), clamp(ymin), clamp(xmax), clamp(ymax)};
    return out;
}

void swf_OutlineFreeSegments(OutlineSegment* first) {
    while (first) {
        // The link must be read before the segment that holds it is freed.
        OutlineSegment* next = first->next;
        swf_Free(first);
        first = next;
    }
}

// The struct itself is not freed; it is reset to empty and can be parsed into again.
void swf_OutlineRelease(ShapeOutline* outline) {
    if (!outline) return;
    swf_OutlineFreeSegments(outline->segments);
    swf_Free(outline->lineStyles);
    swf_Free(outline->fillStyles);
    swf_Free(outline->bounds);
    *outline = ShapeOutline{};
}

ShapeOutline* swf_OutlineClone(const ShapeOutline* outline) {
    if (!outline) return nullptr;
    auto* o = static_cast<ShapeOutline*>(swf_AllocZero(sizeof(ShapeOutline)));
    // A count without an array is copied as 0, so the copy's count and array agree.
    o->lineStyleCount = outline->lineStyles ? outline->lineStyleCount : 0;
    o->fillStyleCount = outline->fillStyles ? outline->fillStyleCount : 0;
    o->lineStyles = CopyArray(outline->lineStyles, o->lineStyleCount);
    o->fillStyles = CopyArray(outline->fillStyles, o->fillStyleCount);
    o->segments = CopySegments(outline->segments);
    o->bounds = CopyArray(outline->bounds, 1);
    o->version = outline->version;
    o->flags4 = outline->flags4;
    o->edgeBounds = outline->edgeBounds;
    return o;
}

ShapeOutline* swf_ShapeToOutline(const Shape* s) {
    if (!s) return nullptr;
    OutlineSegment* first = nullptr;
    if (s->data && s->bitlen > 0) {
        first = swf_ParseShapeRecords(s->data, s->bitlen, s->fillBits, s->lineBits);
        if (!first) {
            // Tell an empty shape from records that do not parse.
            Tag t = RecordTag(s->data, s->bitlen, 0);
            // A leading end record, six zero bits, is a valid empty shape and still gives an
            // outline; otherwise the call returns null.
            if (swf_TagBitsLeft(&t) < 6 || GetBits(&t, 6) != 0) return nullptr;
        }
    }
    auto* o = static_cast<ShapeOutline*>(swf_AllocZero(sizeof(ShapeOutline)));
    o->lineStyleCount = s->lineStyles ? s->lineStyleCount : 0;
    o->fillStyleCount = s->fillStyles ? s->fillStyleCount : 0;
    o->lineStyles = CopyArray(s->lineStyles, o->lineStyleCount);
    o->fillStyles = CopyArray(s->fillStyles, o->fillStyleCount);
    // The outline takes over the list. Its bounds stay null, so they must be set before
    // swf_WriteOutlineShape accepts it.
    o->segments = first;
    return o;
}

int swf_OutlineToShape(const ShapeOutline* outline, Shape* s) {
    if (!outline || !s) return -1;
    // Checked before anything is freed, so a refusal leaves the target shape untouched.
    if (outline->fillStyleCount > kMaxEncodableStyles || outline->lineStyleCount > kMaxEncodableStyles) return -1;
    ClearShape(s);
    s->lineStyleCount = static_cast<uint16_t>(outline->lineStyles ? outline->lineStyleCount : 0);
    s->fillStyleCount = static_cast<uint16_t>(outline->fillStyles ? outline->fillStyleCount : 0);
    s->lineStyles = CopyArray(outline->lineStyles, s->lineStyleCount);
    s->fillStyles = CopyArray(outline->fillStyles, s->fillStyleCount);
    // Must run before EncodeRecords, which writes the indices with these widths.
    swf_ShapeComputeIndexBits(s, nullptr, nullptr);
    EncodeRecords(outline->segments, s);
    return 0;
}

int swf_WriteOutlineShape(Tag* t, const ShapeOutline* outline) {
    if (!t || !outline || !outline->bounds) return -1;
    Shape s{};
    // The conversion comes first, so outlines it refuses leave the tag unwritten. The shape id is
    // not written here and has to be in the tag already.
    if (swf_OutlineToShape(outline, &s) < 0) return -1;
    swf_SetRect(t, outline->bounds);
    if (t->id == ST_DEFINESHAPE4) {
        swf_TagEndBitRun(t);  // each rectangle starts on a byte
        swf_SetRect(t, &outline->edgeBounds);
        SetU8(t, outline->flags4);
    }
    int r = swf_WriteShapeStyles(t, &s);
    if (r >= 0) r = swf_WriteShapeIndexBits(t, &s);
    if (r >= 0) SetBlock(t, s.data, (s.bitlen + 7) / 8);
    // Runs on the failure path as well, as the temporary shape owns copies of the styles and the
    // record buffer.
    ClearShape(&s);
    return r < 0 ? -1 : 0;
}

void swf_RecodeShapeRecords(const uint8_t* data, int32_t bits, int fillBits, int lineBits, uint8_t** outData,
                            int32_t* outBits, int newFillBits, int newLineBits) {
    // Cleared before any check, so the caller sees null and 0 when the call gives up.
    if (outData) *outData = nullptr;
    if (outBits) *outBits = 0;
    // The limit of 15 bits also keeps the 0x8000 of ChangeOf working, as its set bit must fall
    // outside the field.
    if (!outData || !outBits || newFillBits < 0 || newFillBits > 15 || newLineBits < 0 || newLineBits > 15) return;
    Tag t = RecordTag(data, bits, 0);
    OutlineSegment* first = nullptr;
    if (ParseRecords(&t, fillBits, lineBits, 0, nullptr, &first) < 0) return;
    // f bits hold the indices 0 .. 2^f - 1; only larger ones become 0.
    int32_t fillMax = (1 << newFillBits) - 1, lineMax = (1 << newLineBits) - 1;
    for (OutlineSegment* g = first; g; g = g->next) {
        // With 2 new fill bits the maximum is 3, so index 3 stays and index 4 becomes 0, "no
        // fill".
        if (g->fill0 > fillMax) g->fill0 = 0;
        if (g->fill1 > fillMax) g->fill1 = 0;
        if (g->line > lineMax) g->line = 0;
    }
    // Encoded at the given widths directly, without style arrays sized to them.
    Shape s{};
    s.fillBits = static_cast<uint16_t>(newFillBits);
    s.lineBits = static_cast<uint16_t>(newLineBits);
    // The new buffer passes to the caller through outData, which is why the temporary shape is not
    // cleared afterwards.
    EncodeRecords(first, &s);
    swf_OutlineFreeSegments(first);
    *outData = s.data;
    *outBits = s.bitlen;
}

namespace tagwright {

bool ShapeMatrixFits(Tag* t) { return MatrixFits(t); }
bool ShapeRectFits(Tag* t) { return RectFits(t); }

// The reverse of the two bytes built when a DEFINESHAPE4 line style is written. First byte 0x68
// gives start cap 1, join 2 and has-fill; second byte 0x05 gives no-close and end cap 1. Reserved
// bits in the second byte are ignored.
void ShapeLineFlags(uint8_t first, uint8_t second, LineStyle* l) {
    l->startCap = static_cast<uint8_t>(first >> 6);
    l->join = static_cast<uint8_t>((first >> 4) & 3);
    l->endCap = static_cast<uint8_t>(second & 3);
    l->flags = static_cast<uint8_t>(((first & 8) ? SWF_LINE_HASFILL : 0) | ((first & 4) ? SWF_LINE_NOHSCALE : 0) |
                                    ((first & 2) ? SWF_LINE_NOVSCALE : 0) | ((first & 1) ? SWF_LINE_PIXELHINT : 0) |
                                    ((second & 4) ? SWF_LINE_NOCLOSE : 0));
}

int ParseShapeRecords(Tag* t, int fillBits, int lineBits, int version, ShapeOutline* outline,
                      OutlineSegment** first) {
    return ParseRecords(t, fillBits, lineBits, version, outline, first);
}

}  // namespace tagwright
