// The shape parser's pieces that the morph shape reader shares.
#pragma once

#include <tagwright/modules/shapeparse.h>
#include <tagwright/tag.h>

namespace tagwright {

// Whether a matrix or a rectangle starting at the read position fits the
// data (a matrix after finishing the byte, as swf_GetMatrix reads it).
bool ShapeMatrixFits(Tag* t);
bool ShapeRectFits(Tag* t);

// The two flag bytes of a LINESTYLE2 (and MORPHLINESTYLE2): start cap
// (2 bits), join (2), has fill, no h-scale, no v-scale, pixel hinting;
// 5 reserved bits, no close, end cap (2). Sets caps, join and flags.
void ShapeLineFlags(uint8_t first, uint8_t second, LineStyle* l);

// Shape records from t's read position up to the end record, as the shape
// parser reads them: with an outline, indices are checked against its style
// counts and style changes start sub-paths (shapeparse.h); new styles are
// read into it when version is 2 or more, and fail the parse otherwise.
// Without an outline the records are taken as they are. 0 with the list in
// *first, or -1 (message naming t's id printed, nothing kept).
int ParseShapeRecords(Tag* t, int fillBits, int lineBits, int version, ShapeOutline* outline,
                      OutlineSegment** first);

}  // namespace tagwright
