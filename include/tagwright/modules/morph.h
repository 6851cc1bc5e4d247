// Morph shapes: DEFINEMORPHSHAPE (46) and DEFINEMORPHSHAPE2 (84) read at a
// ratio into the outline of the shape between their start and end.
//
// Ownership and results as in shapeparse.h: the outline owns what the parse
// puts in it and swf_OutlineRelease frees it; 0 on success, -1 on failure
// with one "tagwright: ..." line naming the tag id and the outline left
// empty. Every read is bounded by the tag.
//
// How a morph shape is drawn at a ratio, as players draw it:
// - The start and end edges are paired in order. A straight edge paired with
//   a curve is taken as the curve whose control point is the straight edge's
//   middle. End edges missing at the end of the list stay where the end's
//   pen is.
// - Styles (fills, line widths and style changes) come from the start
//   records; the end records' style changes bring only their moves, and a
//   move on either side starts a new sub-path at the point between.
// - Points, colours, widths, matrices, gradient ratios and colours and
//   focal points are interpolated at ratio / 65535, rounded to the nearest
//   twip or unit. Caps, joins and line flags are the start's.
// - The outline's version is 3 for DEFINEMORPHSHAPE (colours with alpha,
//   line styles of width and colour) and 4 for DEFINEMORPHSHAPE2 (line
//   styles with caps, joins and fills); flags4 holds DEFINEMORPHSHAPE2's
//   stroke flags (SWF_SHAPE4_SCALING_STROKES, SWF_SHAPE4_NONSCALING_STROKES);
//   bounds (and edgeBounds for DEFINEMORPHSHAPE2) are interpolated too.
#pragma once

#include <stdint.h>

#include <tagwright/export.h>
#include <tagwright/modules/shapeparse.h>
#include <tagwright/tag.h>

TAGWRIGHT_BEGIN_DECLS

// The morph shape in t at ratio (0 the start shape, 65535 the end) into the
// outline (released first). 0, or -1 for another tag id, damaged data or a
// missing argument.
int swf_ParseMorphShape(Tag* t, uint16_t ratio, ShapeOutline* outline);

TAGWRIGHT_END_DECLS
