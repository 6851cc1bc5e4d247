// Button records (DEFINEBUTTON 7, DEFINEBUTTON2 34) and matrix composition.
//
// The button writers append to a tag; the caller writes the button id, the
// end byte of the records and the action records. Writers return 0, -1
// without a tag.
//
// Fixed-point helpers work in 16.16 with a defined result for every input:
// products are formed in 64 bits, and swf_FixedDivide by 0 yields 0 (the
// result saturates to INT32_MIN / INT32_MAX when the quotient leaves 32 bits);
// the numerator is widened before the shift, so numerators of 32768 and more
// no longer overflow.
#pragma once

#include <stdint.h>

#include <tagwright/export.h>
#include <tagwright/records.h>
#include <tagwright/tag.h>

TAGWRIGHT_BEGIN_DECLS

// State flags byte, character id, layer, matrix; on DEFINEBUTTON2 also the
// colour transform with alpha (none: the identity).
int swf_WriteButtonRecord(Tag* t, uint8_t state, uint16_t characterId, uint16_t layer, const Matrix* m,
                          const ColorTransform* cx);
// A condition entry's head: size 0 (patched later) and the condition flags.
int swf_BeginButtonCondition(Tag* t, uint16_t conditionFlags);
// DEFINEBUTTON2 only: the flags byte and a 0 action offset; others untouched.
int swf_WriteButtonHeader(Tag* t, uint8_t flags);
// Writes (read position - fieldPos) as a U16 at fieldPos; the read position
// stays. A field outside the data is left alone.
void swf_PatchOffsetField(Tag* t, uint32_t fieldPos);
// Fills the action offset and the condition entry sizes of a complete
// DEFINEBUTTON2 body; other tags are left alone. A conditionCount of 0 (or
// less) sets the action offset to 0: no condition entry follows the records.
// The last entry's size is 0. 0, or -1 when the body ends before the
// announced entries: then nothing is written (nor read past the data).
int swf_PatchButtonOffsets(Tag* t, int conditionCount);

// The states a button record shows its character in (the low bits of its
// flags byte); DEFINEBUTTON2 records of version 8 add a filter list (0x10)
// and a blend mode (0x20).
enum { BUTTON_UP = 0x01, BUTTON_OVER = 0x02, BUTTON_DOWN = 0x04, BUTTON_HIT = 0x08 };

typedef struct ButtonRecord {
    uint8_t states;         // BUTTON_* bits
    uint16_t id;            // the character shown
    uint16_t layer;         // its depth inside the button
    Matrix matrix;
    ColorTransform cxform;  // the identity for DEFINEBUTTON
    uint8_t filterCount;    // 0 without a filter list
    uint8_t blendMode;      // 0 when absent (both mean normal)
    // The filter list without its count byte (filterCount), each filter its
    // kind byte and body, inside the tag's data: valid while the tag is;
    // none without a list.
    const uint8_t* filters;
    uint32_t filterBytes;
} ButtonRecord;

// Reads the button records of a DEFINEBUTTON or DEFINEBUTTON2 body from its
// start up to their end byte (or to the end of the data, where a record
// ends there): the number of records, of which the first `max` are written
// to `records` (none: only counted). SWF_EARGUMENT without a tag or for
// another tag; SWF_ETRUNCATED when the data ends inside a record or its
// header; SWF_EDATA for a filter of an unknown kind. Prints nothing.
int swf_ReadButtonRecords(Tag* t, ButtonRecord* records, int max);

// (a*c + b*d) >> 16 in 64 bits, low 32 bits.
int swf_FixedDotProduct(int32_t a, int32_t b, int32_t c, int32_t d);
// (a << 16) / b in 64 bits; 0 for b = 0, saturated outside 32 bits.
int swf_FixedDivide(int32_t a, int32_t b);
// The affine map "first, then second": linear part second * first,
// translation second's linear part applied to first's translation plus
// second's. With one matrix a copy of it, with none (or no result) none.
// Result may alias either input.
Matrix* swf_ComposeMatrices(Matrix* result, const Matrix* first, const Matrix* second);
// The matrix that maps (0,0), (width,0), (0,height) to the three corners;
// none without a result or with a zero width or height.
Matrix* swf_MatrixFromParallelogram(Matrix* result, int32_t width, int32_t height, int32_t x0, int32_t y0, int32_t x1,
                                    int32_t y1, int32_t x2, int32_t y2);

TAGWRIGHT_END_DECLS
