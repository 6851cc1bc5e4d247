// The stroker: one sub-path of a stroke, flattened to points in raster
// coordinates, turned into polygons whose union is the painted stroke.
//
// The output is a list of closed polygons (the last point joins the first),
// all turning the same way, to be filled together with the non-zero rule:
// one per segment, one per join and cap that adds area. They overlap where
// pieces meet, which the non-zero rule makes one area.
//
// Curves are flattened by the caller; the stroker joins the pieces like any
// other segments, so they should lie within 0.1 raster pixel of the curve
// (with round joins a coarser flattening still gives a smooth outer edge,
// with miters the pieces' corners show from about 0.25 pixel on). The
// stroker's own arcs (round caps and joins) keep within 0.02 pixel of their
// circles and cover the circles' area.
#pragma once

#include <cstdint>
#include <vector>

#include <tagwright/modules/shape.h>

namespace tagwright {

struct PathPoint {
    double x, y;
};

struct StrokeStyle {
    // In raster pixels. Below one pixel the stroke is a hairline of one
    // pixel, as players draw thin strokes.
    double width = 1;
    uint8_t startCap = SWF_CAP_ROUND;  // SWF_CAP_ kinds
    uint8_t endCap = SWF_CAP_ROUND;
    uint8_t join = SWF_JOIN_ROUND;  // SWF_JOIN_ kinds
    // How far a miter's tip may reach from the joint point, in stroke widths
    // (a LINESTYLE2 miter limit / 256.0). Sharper corners are cut off there,
    // square to the corner's bisector, as players cut them; with miterClip
    // false they become bevels instead.
    double miterLimit = 3;
    bool miterClip = true;
};

// Appends the polygons of one sub-path to *out. `closed`: the path's end
// joins its start (players close a sub-path whose last point is its first,
// unless its line style says no-close); the closing segment is added when
// the two points differ. Otherwise the ends get the style's caps. Repeated
// points are dropped; a sub-path of one point is a dot (round caps), a
// square (square caps) or nothing.
void StrokePath(const std::vector<PathPoint>& pts, bool closed, const StrokeStyle& style,
                std::vector<std::vector<PathPoint>>* out);

}  // namespace tagwright
