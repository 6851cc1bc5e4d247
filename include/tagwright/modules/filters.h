// Filter lists: the filters of a PLACEOBJECT3 placement (after its clip
// depth, with PF3_FILTERS) and of a DEFINEBUTTON2 button record (after its
// colour transform, when the record's flags byte has 0x10; a blend mode byte
// follows when it has 0x20), read from their bytes into records the
// renderer draws (swf_RenderPopLayerFiltered in swfrender.h).
//
// Bounds: a list holds at most 255 filters (its count is a byte); gradient
// filters at most SWF_FILTER_MAX_COLOURS colours; a convolution matrix at
// most 255 x 255 values. Every field is checked against the bytes left
// before it is read, so a cut or hostile list costs no more than its size.
//
// Ownership: swf_ReadFilterList fills the caller's SwfFilterList and owns
// nothing else; swf_ReleaseFilterList frees what it allocated (the filters
// and their convolution matrices).
#pragma once

#include <stddef.h>
#include <stdbool.h>
#include <stdint.h>

#include <tagwright/export.h>
#include <tagwright/records.h>

TAGWRIGHT_BEGIN_DECLS

// The filter id byte.
enum SwfFilterKind {
    SWF_FILTER_DROPSHADOW = 0,
    SWF_FILTER_BLUR = 1,
    SWF_FILTER_GLOW = 2,
    SWF_FILTER_BEVEL = 3,
    SWF_FILTER_GRADIENTGLOW = 4,
    SWF_FILTER_CONVOLUTION = 5,
    SWF_FILTER_COLORMATRIX = 6,
    SWF_FILTER_GRADIENTBEVEL = 7,
};

enum { SWF_FILTER_MAX_COLOURS = 16 };

// One filter. Which fields a kind uses:
// - drop shadow: colour, blur, angle, distance, strength, inner, knockout,
//   compositeSource, passes;
// - blur: blur, passes;
// - glow: colour, blur, strength, inner, knockout, compositeSource, passes;
// - bevel: colour (the shadow), highlight, blur, angle, distance, strength,
//   inner, knockout, compositeSource, onTop, passes;
// - gradient glow and gradient bevel: colourCount, colours, ratios, blur,
//   angle, distance, strength, inner, knockout, compositeSource, onTop,
//   passes;
// - convolution: matrixX, matrixY, divisor, bias, matrix (row by row),
//   defaultColour, clamp, preserveAlpha (read up to 255 x 255, drawn up to
//   15 x 15);
// - colour matrix: colourMatrix, four rows of five (red, green, blue, alpha
//   out; red, green, blue, alpha in and an offset in 0..255 units).
// Blur, distance are in pixels of the placed object (scaled by its
// placement when drawn); angle in radians; strength 1.0 = as computed.
typedef struct SwfFilter {
    int kind;  // SwfFilterKind
    Rgba colour, highlight;
    double blurX, blurY;
    double angle, distance, strength;
    bool inner, knockout, compositeSource, onTop;
    int passes;  // 0..31 (drop shadow, blur, glow), 0..15 (the others)
    int colourCount;
    Rgba colours[SWF_FILTER_MAX_COLOURS];
    uint8_t ratios[SWF_FILTER_MAX_COLOURS];
    int matrixX, matrixY;
    float divisor, bias;
    float* matrix;  // matrixX * matrixY values, owned by the list
    Rgba defaultColour;
    bool clamp, preserveAlpha;
    float colourMatrix[20];
} SwfFilter;

typedef struct SwfFilterList {
    int count;
    SwfFilter* filters;  // count filters, owned by the list
} SwfFilterList;

// Reads a filter list (its count byte and filters) from the size bytes at
// data into list. Returns the bytes it took (so that a caller can go on
// after the list), SWF_ETRUNCATED when the bytes end inside it, SWF_EDATA
// for an unknown filter id, SWF_ELIMIT for more colours than
// SWF_FILTER_MAX_COLOURS, SWF_EARGUMENT without data or list. On failure the
// list is empty.
int swf_ReadFilterList(const uint8_t* data, size_t size, SwfFilterList* list);
// Frees what the list holds and empties it.
void swf_ReleaseFilterList(SwfFilterList* list);

TAGWRIGHT_END_DECLS
