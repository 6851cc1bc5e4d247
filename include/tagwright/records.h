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

typedef struct Gradient {
    int count;  // 0..8
    uint8_t ratios[8];
    Rgba colours[8];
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
// Entries beyond the 8th are read and dropped.
int swf_GetGradient(Tag* t, Gradient* g, bool alpha);

Rect swf_ExpandRect(Rect r, int32_t x, int32_t y);
Rect swf_ExpandRectByRect(Rect r, Rect other);
Rect swf_ExpandRectByCircle(Rect r, int32_t x, int32_t y, int32_t radius);
Point swf_TransformPoint(Matrix m, int32_t x, int32_t y);
// Without a matrix the output is (x1, y1, x2, y2).
void swf_TransformRect(Rect* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const Matrix* m);

TAGWRIGHT_END_DECLS
