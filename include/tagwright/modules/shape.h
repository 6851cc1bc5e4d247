// Shape builder: fill and line styles, and the bit-packed shape records of
// DEFINESHAPE (2), DEFINESHAPE2 (22) and DEFINESHAPE3 (32) bodies, written
// straight into a tag.
//
// Calling order for a shape definition: swf_ShapeCreate and one append per
// style; SetU16 of the character id and swf_SetRect of the bounds (caller);
// swf_WriteShapePrelude; any moves, style changes and edges;
// swf_ShapeEndRecords; swf_ShapeDestroy. The tag must carry its final id
// before the styles are written: DEFINESHAPE3 writes colours with alpha.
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
    FILL_TILED = 0x40,
    FILL_CLIPPED = 0x41,
};

typedef struct FillStyle {
    uint8_t kind;  // one of the FILL_ kinds
    Rgba color;    // solid fills
    Matrix matrix;  // gradient or bitmap mapping
    uint16_t bitmapId;
    Gradient gradient;  // at most 8 entries
} FillStyle;

typedef struct LineStyle {
    uint16_t width;  // twips
    Rgba color;
} LineStyle;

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
// New line style count; a missing colour is opaque black.
int swf_ShapeAppendLineStyle(Shape* s, uint16_t width, const Rgba* color);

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
