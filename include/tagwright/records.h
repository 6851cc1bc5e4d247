// Geometry and colour records: rectangles, matrices, colour transforms,
// colours and colour tables, their bit-packed encodings in tags, and
// bounding-box helpers.
//
// Optional record arguments may be null and then mean the neutral value
// (identity matrix, identity colour transform, all-zero rectangle).
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include <tagwright/export.h>
#include <tagwright/tag.h>

TAGWRIGHT_BEGIN_DECLS

typedef struct Reader Reader;

// Twips (1/20 pixel). All four fields 0 counts as empty for the helpers below.
typedef struct Rect {
    int32_t xmin, ymin, xmax, ymax;
} Rect;

// x' = sx*x + r1*y + tx, y' = r0*x + sy*y + ty; sx, sy, r0, r1 are 16.16.
typedef struct Matrix {
    int32_t sx, r1, tx, r0, sy, ty;
} Matrix;

// Multipliers 8.8 (256 = 1.0), addends added to the 0..255 channel.
typedef struct ColorTransform {
    int16_t aMul, aAdd, rMul, rAdd, gMul, gAdd, bMul, bAdd;
} ColorTransform;

// In memory alpha first; written to tags as r, g, b (, a).
typedef struct Rgba {
    uint8_t a, r, g, b;
} Rgba;

// A colour table: entries 0..count-1 of ratios and colours. The short form
// (swf_GetGradient, swf_SetGradient) holds 8 entries; the SWF 8 form
// (swf_GetGradientEx, swf_SetGradientEx) up to 15, with the spread and
// interpolation modes packed into the count byte.
typedef struct Gradient {
    int count;  // 0..15
    uint8_t ratios[15];
    Rgba colours[15];
    uint8_t spread;         // 0 pad, 1 reflect, 2 repeat (3 is reserved: players pad)
    uint8_t interpolation;  // 0 normal RGB, 1 linear RGB
    // Focal point of a focal radial fill (FILL_FOCAL), 8.8 fixed, -1.0 .. 1.0
    // along the gradient's x axis; read and written with the fill style, after
    // the entries. 0 for the other kinds.
    int16_t focal;
} Gradient;

typedef struct Point {
    int32_t x, y;
} Point;

int swf_SetRect(Tag* t, const Rect* r);
// As swf_SetRect with at least `bits` (up to 31) per field: a width a file
// stated wider than its values need.
int swf_SetRectWidth(Tag* t, const Rect* r, int bits);
int swf_GetRect(Tag* t, Rect* r);
int swf_GetRectFromReader(Reader* reader, Rect* r);

// Null matrix writes the identity.
int swf_SetMatrix(Tag* t, const Matrix* m);
// With no tag: sets the identity and returns -1 (used to initialise matrices).
int swf_GetMatrix(Tag* t, Matrix* m);

// Without the alpha flag the caller's aMul/aAdd are first reset to 256/0.
int swf_SetCXForm(Tag* t, ColorTransform* cx, bool alpha);
int swf_GetCXForm(Tag* t, ColorTransform* cx, bool alpha);

int swf_SetRGB(Tag* t, const Rgba* col);
int swf_SetRGBA(Tag* t, const Rgba* col);
int swf_GetRGB(Tag* t, Rgba* col);
int swf_GetRGBA(Tag* t, Rgba* col);

// Writes at most 8 entries (a count above 8 is clamped to 8).
int swf_SetGradient(Tag* t, const Gradient* g, bool alpha);
// Entries beyond the 8th are read and dropped; spread, interpolation and
// focal are set to 0.
int swf_GetGradient(Tag* t, Gradient* g, bool alpha);
// The SWF 8 form: the count byte holds the spread mode (top 2 bits), the
// interpolation mode (next 2) and the entry count (low 4 bits, 0..15). Shape
// tags of every version are read this way, as players read them; with
// shapeVersion 1..3 the file format allows 8 entries, but more that a file
// holds are kept, as players draw them. 0, or -1 when the data ends inside
// the table (the record then holds the entries read in full).
int swf_GetGradientEx(Tag* t, Gradient* g, bool alpha, int shapeVersion);
// Writes the SWF 8 form, at most 15 entries in every shape version, so that
// what swf_GetGradientEx read comes back whole. Spread and interpolation are
// written as given: a player before SWF 8 reads them as part of the count
// and draws at most 8 entries, so movies made for those players keep the
// modes 0 and the entries to 8. 0 / -1.
int swf_SetGradientEx(Tag* t, const Gradient* g, bool alpha, int shapeVersion);

Rect swf_ExpandRect(Rect r, int32_t x, int32_t y);
Rect swf_ExpandRectByRect(Rect r, Rect other);
Rect swf_ExpandRectByCircle(Rect r, int32_t x, int32_t y, int32_t radius);
Point swf_TransformPoint(Matrix m, int32_t x, int32_t y);
// Without a matrix the output is (x1, y1, x2, y2).
void swf_TransformRect(Rect* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const Matrix* m);

TAGWRIGHT_END_DECLS
