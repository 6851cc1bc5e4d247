// Scaling grids: the reader, and the mapping of a character's points that
// keeps the corners of a nine-slice at their size.
#include <tagwright/modules/scalinggrid.h>
#include <tagwright/modules/shapeparse.h>
#include <tagwright/result.h>

#include <algorithm>
#include <cmath>

namespace {

// One axis: the character spans [b0, b1], the grid's centre [g0, g1], and
// the placement scales it by s.
struct AxisMap {
    double b0, b1, g0, g1, k;  // k: local twips per twip of the corners
    double lo, hi;             // where g0 and g1 go

    AxisMap(double b0_, double b1_, double g0_, double g1_, double s) : b0(b0_), b1(b1_), g0(g0_), g1(g1_) {
        const double corners = (g0 - b0) + (b1 - g1), scaled = (b1 - b0) * s;
        const double c = corners > scaled && corners > 0 ? scaled / corners : 1;
        k = c / s;
        lo = b0 + (g0 - b0) * k;
        hi = b1 - (b1 - g1) * k;
    }
    int32_t operator()(int32_t v) const {
        double x;
        if (v <= g0)
            x = b0 + (v - b0) * k;
        else if (v >= g1)
            x = b1 - (b1 - v) * k;
        else
            x = lo + (v - g0) * (hi - lo) / (g1 - g0);
        return int32_t(std::clamp(std::round(x), -2147483648.0, 2147483647.0));
    }
};

}  // namespace

extern "C" {

int swf_ReadScalingGrid(Tag* t, uint16_t* id, Rect* grid) {
    if (!t || !id || !grid) return SWF_EARGUMENT;
    if (t->length < 3 || !t->data) return SWF_ETRUNCATED;
    const uint32_t bits = t->data[2] >> 3;
    if (t->length < 2 + (5 + 4 * bits + 7) / 8) return SWF_ETRUNCATED;
    SetTagPos(t, 0);
    *id = GetU16(t);
    swf_GetRect(t, grid);
    if (grid->xmax <= grid->xmin || grid->ymax <= grid->ymin) return SWF_EDATA;
    return SWF_OK;
}

int swf_ScalingGridOutline(ShapeOutline* outline, const Rect* grid, const Rect* bounds, const Matrix* m) {
    if (!outline || !grid || !bounds) return SWF_EARGUMENT;
    const double a = m ? m->sx / 65536.0 : 1, b = m ? m->r1 / 65536.0 : 0;
    const double d = m ? m->r0 / 65536.0 : 0, e = m ? m->sy / 65536.0 : 1;
    const double sx = std::hypot(a, d), sy = std::hypot(b, e);
    if (!(sx > 1e-9) || !(sy > 1e-9)) return SWF_EARGUMENT;
    const double gx0 = std::max(grid->xmin, bounds->xmin), gx1 = std::min(grid->xmax, bounds->xmax);
    const double gy0 = std::max(grid->ymin, bounds->ymin), gy1 = std::min(grid->ymax, bounds->ymax);
    if (gx1 <= gx0 || gy1 <= gy0) return SWF_EARGUMENT;
    const AxisMap mx(bounds->xmin, bounds->xmax, gx0, gx1, sx), my(bounds->ymin, bounds->ymax, gy0, gy1, sy);
    for (OutlineSegment* s = outline->segments; s; s = s->next) {
        s->x = mx(s->x), s->y = my(s->y);
        if (s->kind == SEG_CURVE) s->cx = mx(s->cx), s->cy = my(s->cy);
    }
    return SWF_OK;
}

}  // extern "C"
