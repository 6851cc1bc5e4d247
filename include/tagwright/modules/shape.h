// Shape builder: fill and line styles, and the bit-packed shape records of
// DEFINESHAPE (2), DEFINESHAPE2 (22), DEFINESHAPE3 (32) and DEFINESHAPE4 (83)
// bodies, written straight into a tag.
//
// Calling order for a shape definition: swf_ShapeCreate and one append per
// style; SetU16 of the character id and swf_SetRect of the bounds (caller;
// for DEFINESHAPE4 also swf_TagEndBitRun, swf_SetRect of the edge bounds and
// SetU8 of the SWF_SHAPE4_ flags); swf_WriteShapePrelude; any moves, style changes and
// edges; swf_ShapeEndRecords; swf_ShapeDestroy. The tag must carry its final
// id before the styles are written: DEFINESHAPE3 and 4 write colours with
// alpha, DEFINESHAPE4 writes the line styles' caps, joins and fills.
// Gradients are written with every entry given, up to 15, in each version.
//
// Style indices are 1-based; an index of 0 in a record writer leaves that
// style unchanged. Writers return 0 on success and -1 (writing nothing) when
// the tag or the shape is missing; appenders return the new style count.
// The 4-bit index widths and 5-bit move widths are not guarded: callers keep
// style counts below 32768 and move coordinates within -2^30 .. 2^30 - 1.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include <tagwright/export.h>
#include <tagwright/records.h>
#include <tagwright/tag.h>

TAGWRIGHT_BEGIN_DECLS

enum {
    FILL_SOLID = 0x00,
    FILL_LINEAR = 0x10,
    FILL_RADIAL = 0x12,
    FILL_FOCAL = 0x13,  // radial with its centre moved along x by gradient.focal
    FILL_TILED = 0x40,
    FILL_CLIPPED = 0x41,
    FILL_TILED_HARD = 0x42,    // as FILL_TILED, drawn without smoothing
    FILL_CLIPPED_HARD = 0x43,  // as FILL_CLIPPED, drawn without smoothing
};

typedef struct FillStyle {
    uint8_t kind;  // one of the FILL_ kinds
    Rgba color;    // solid fills
    Matrix matrix;  // gradient or bitmap mapping
    uint16_t bitmapId;
    Gradient gradient;  // up to 15 entries; 8 for players before SWF 8
} FillStyle;

// LineStyle caps (startCap, endCap) and joins.
enum {
    SWF_CAP_ROUND = 0,
    SWF_CAP_NONE = 1,
    SWF_CAP_SQUARE = 2,
    SWF_JOIN_ROUND = 0,
    SWF_JOIN_BEVEL = 1,
    SWF_JOIN_MITER = 2,
};

// LineStyle flags.
enum {
    SWF_LINE_NOHSCALE = 1,   // width not scaled by the placement horizontally
    SWF_LINE_NOVSCALE = 2,   // nor vertically
    SWF_LINE_PIXELHINT = 4,  // stroke centres snapped to whole pixels
    SWF_LINE_NOCLOSE = 8,    // a sub-path ending at its start is capped, not joined
    SWF_LINE_HASFILL = 16,   // the stroke is painted with `fill`, not `color`
};

// The fields after width and color are DEFINESHAPE4's (LINESTYLE2); zero for
// the older shape tags, which is what players draw them with: round caps and
// round joins.
typedef struct LineStyle {
    uint16_t width;  // twips; 0 is a hairline of one pixel
    Rgba color;      // when SWF_LINE_HASFILL is clear
    uint8_t startCap, endCap;  // SWF_CAP_
    uint8_t join;              // SWF_JOIN_
    uint8_t flags;             // SWF_LINE_
    uint16_t miterLimit;       // 8.8 fixed, the tip's reach from the corner in stroke widths; SWF_JOIN_MITER only
    FillStyle fill;            // when SWF_LINE_HASFILL is set
} LineStyle;

// DEFINESHAPE4's flags byte (after the edge bounds).
enum {
    SWF_SHAPE4_SCALING_STROKES = 1,     // some line style scales with the placement
    SWF_SHAPE4_NONSCALING_STROKES = 2,  // some line style has a no-scale flag
    SWF_SHAPE4_FILL_WINDING = 4,        // fills use the non-zero rule, not even-odd
};

typedef struct Shape {
    LineStyle* lineStyles;
    uint16_t lineStyleCount;
    FillStyle* fillStyles;
    uint16_t fillStyleCount;
    // Index widths in the records; valid after swf_ShapeComputeIndexBits,
    // swf_WriteShapePrelude or swf_GetBareShape.
    uint16_t fillBits;
    uint16_t lineBits;
    // Bare-shape records (swf_GetBareShape, swf_SetBareShape), bitlen bits valid.
    uint8_t* data;
    int32_t bitlen;
} Shape;

// A new zero-filled shape in *out; -1 without out.
int swf_ShapeCreate(Shape** out);
// Releases the styles, the record data and the shape; none is ignored.
void swf_ShapeDestroy(Shape* s);

// Missing arguments mean opaque black, the identity matrix and an empty
// gradient. Each returns the new fill style count, -1 without a shape.
int swf_ShapeAppendFill(Shape* s, uint8_t kind, const Matrix* m, const Rgba* color, uint16_t bitmapId,
                        const Gradient* gradient);
int swf_ShapeAppendFillRecord(Shape* s, const FillStyle* fill);
int swf_ShapeAppendSolidFill(Shape* s, const Rgba* color);
// FILL_CLIPPED when clipped, else FILL_TILED.
int swf_ShapeAppendBitmapFill(Shape* s, const Matrix* m, uint16_t bitmapId, bool clipped);
// FILL_RADIAL when radial, else FILL_LINEAR.
int swf_ShapeAppendGradientFill(Shape* s, const Matrix* m, const Gradient* gradient, bool radial);
// New line style count; a missing colour is opaque black. Round caps and joins.
int swf_ShapeAppendLineStyle(Shape* s, uint16_t width, const Rgba* color);
// A copy of a whole line style (DEFINESHAPE4's caps, joins, flags and fill);
// new line style count, -1 without a shape or style.
int swf_ShapeAppendLineStyleRecord(Shape* s, const LineStyle* line);

// Both style arrays; a count of 255 or more is written as 0xFF and a U16.
int swf_WriteShapeStyles(Tag* t, Shape* s);
// Sets the index widths from the style counts (and copies them out when asked).
int swf_ShapeComputeIndexBits(Shape* s, uint8_t* fillBits, uint8_t* lineBits);
// Closes the bit run, then the fill and line index widths in 4 bits each.
int swf_WriteShapeIndexBits(Tag* t, Shape* s);
// Styles, index widths and their output, each step only after the previous succeeded.
void swf_WriteShapePrelude(Tag* t, Shape* s);

int swf_ShapeMoveTo(Tag* t, Shape* s, int32_t x, int32_t y);
// line, fill0, fill1: style indices, 0 = unchanged. All 0 writes an end record.
int swf_ShapeUseStyles(Tag* t, Shape* s, int line, int fill0, int fill1);
// As the two above in one record; x = y = 0x7FFFFFFF leaves the move out.
int swf_ShapeMoveAndUseStyles(Tag* t, Shape* s, int32_t x, int32_t y, int line, int fill0, int fill1);
// Deltas needing 18..21 bits are split in halves; from 22 bits on (outside
// -2^20 .. 2^20 - 1) the edge is reported, left out, and the result is -1.
int swf_ShapeStraightEdge(Tag* t, Shape* s, int32_t dx, int32_t dy);
// Control point relative to the current point, anchor relative to the control
// point. Deltas wider than 17 bits are reported and cut to their low 17 bits.
int swf_ShapeSetCurve(Tag* t, Shape* s, int32_t cx, int32_t cy, int32_t ax, int32_t ay);
// A move and eight curves around (x, y); selects no styles.
int swf_ShapeEllipse(Tag* t, Shape* s, int32_t x, int32_t y, int32_t rx, int32_t ry);
// The end record; closes the bit run.
int swf_ShapeEndRecords(Tag* t);

// Reads index widths and records (up to the end record or the end of the
// tag data) from the read position into a new shape in *out. Returns the
// number of record bytes copied, -1 on failure.
int swf_GetBareShape(Tag* t, Shape** out);
// Writes the index widths and record data when a tag is given. Returns the
// size the bare shape takes, 1 + record bytes, also without a tag.
int swf_SetBareShape(Tag* t, Shape* s);

// The records of a bitmap rectangle: a move to the origin selecting fill
// style `fill` as fill 0, the four sides of a width x height twips rectangle
// (right, down, left, up) and the end record. A side longer than an edge can
// be (2^20 twips and more) is written as equal pieces that add up to it.
int swf_ShapeRectangleRecords(Tag* t, Shape* s, int fill, int32_t width, int32_t height);

// After the caller's character id: bounds (0, 0, width*20, height*20), one
// tiled bitmap fill scaled by 20, and the rectangle's outline.
void swf_SetBitmapRectShape(Tag* t, uint16_t bitmapId, int width, int height);

// A whole shape tag of the same rectangle, as the converters add one per
// frame: a new tag of tagId (DEFINESHAPE or DEFINESHAPE3) after `last` (none
// starts a list), character id shapeId, then the body above with the fill
// FILL_CLIPPED when clipped (else FILL_TILED) and its matrix translated by
// (shift, shift) twips. Returns the new tag. Sides up to 65535 pixels
// are whole: the longer ones go out in pieces (swf_ShapeRectangleRecords).
Tag* swf_AddBitmapRectShape(Tag* last, uint16_t tagId, uint16_t shapeId, uint16_t bitmapId, int width, int height,
                            bool clipped, int32_t shift);

TAGWRIGHT_END_DECLS
