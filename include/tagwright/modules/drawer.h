// Path drawer: outlines in floating-point pixels written as shape records.
//
// A Drawer is an object with seven operations in fixed slots; the shape
// drawer (swf_DrawerStart and its three forms) writes move, straight-edge,
// curved-edge and end records into a tag and tracks the bounding box in
// twips. Points are converted to twips by multiplying by 20 (single
// precision) and truncating toward zero.
//
// Ownership: the caller owns the Drawer record; the state belongs to the
// drawer until Release frees it (and the tag, when the drawer made it).
// DrawerToShape returns a new Shape owned by the caller.
//
// Decision: edges whose deltas do not fit the records' 17 bits are split
// into pieces that do (lines into equal steps, curves by halving), so the
// pen always follows the points given and filled paths stay closed.
// Sub-paths are moved to with the 5-bit move width, good for any 32-bit
// twips value.
#pragma once

#include <stdint.h>

#include <tagwright/export.h>
#include <tagwright/modules/shape.h>
#include <tagwright/records.h>
#include <tagwright/tag.h>

TAGWRIGHT_BEGIN_DECLS

typedef struct DrawerPoint {
    float x, y;  // pixels
} DrawerPoint;

typedef struct Drawer Drawer;
struct Drawer {
    void* internal;  // the drawer's state, none after Release; set by the drawer
    float lastX, lastY;  // the last point given (end point of a curve)
    void (*SelectLine)(Drawer* d, void* style);
    void (*SelectFill)(Drawer* d, void* style);
    int (*MoveTo)(Drawer* d, const DrawerPoint* p);
    int (*LineTo)(Drawer* d, const DrawerPoint* p);
    int (*CurveTo)(Drawer* d, const DrawerPoint* control, const DrawerPoint* to);
    void (*Finish)(Drawer* d);
    void (*Release)(Drawer* d);
};

// Starts a shape drawer writing into t, or into a DEFINESHAPE tag of its own
// when t is none. Returns the result of the first style change (0), -1
// without a drawer.
int swf_DrawerStart(Drawer* d, Tag* t, int fill, int line);
int swf_DrawerStartLine(Drawer* d, Tag* t);
int swf_DrawerStartFill(Drawer* d, Tag* t);
int swf_DrawerStartFillAndLine(Drawer* d, Tag* t);
// The bounding box in twips; all zero without a state.
Rect* swf_DrawerBounds(Rect* out, const Drawer* d);
// A new bare Shape with the records written so far (finishing the drawer
// first, with a warning, when it is not finished). None without a state.
Shape* DrawerToShape(Drawer* d);

TAGWRIGHT_END_DECLS
