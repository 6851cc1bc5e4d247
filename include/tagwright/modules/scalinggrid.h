// Scaling grids (DEFINESCALINGGRID, 78): nine-slice scaling of a sprite or
// button. The grid's rectangle, in the character's own twips, splits it into
// nine parts: placed with a scale, the corners keep their size, the edges
// stretch along their length and the centre both ways.
//
// What a display list does with them: for a sprite or button whose id has a
// grid, and a placement matrix m, each shape drawn inside it (its own
// shapes, at the character's coordinates) goes through
// swf_ScalingGridOutline with the grid, the character's bounds and m before
// it is drawn placed by m as usual. Only the scale of m is taken out of the
// corners: rotation and skew apply whole. Shapes of nested sprites map the
// same way once their own matrix is applied. Bitmap and gradient fills keep
// their matrices (their colours stretch with the centre).
#pragma once

#include <stdint.h>

#include <tagwright/export.h>
#include <tagwright/records.h>
#include <tagwright/tag.h>

TAGWRIGHT_BEGIN_DECLS

typedef struct ShapeOutline ShapeOutline;

// Reads a DEFINESCALINGGRID body: the character id and the grid. SWF_OK;
// SWF_ETRUNCATED when the body ends inside the rectangle; SWF_EDATA for an
// empty or inverted grid; SWF_EARGUMENT without a tag or outputs. Reads from
// the start of the body whatever the cursor.
int swf_ReadScalingGrid(Tag* t, uint16_t* id, Rect* grid);
// Moves the outline's points (ends and control points) so that, placed by m
// (none: identity), the parts beyond the grid keep their size: along x, a
// point left of the grid moves to bounds.xmin + (x - bounds.xmin) * c / sx,
// one right of it to bounds.xmax - (bounds.xmax - x) * c / sx, and one
// inside it between the two ends linearly; the same along y. sx is the length
// of m's x axis; c is 1, or less when the corners would not fit in the
// scaled width (then they shrink to share it). A grid not inside the bounds
// is cut to them; an empty one (after that), a singular m or an absent
// argument leave the outline as it is (SWF_EARGUMENT).
int swf_ScalingGridOutline(ShapeOutline* outline, const Rect* grid, const Rect* bounds, const Matrix* m);

TAGWRIGHT_END_DECLS
