#include "modules/render/stroke.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace {

using tagwright::PathPoint;
using tagwright::StrokePath;
using tagwright::StrokeStyle;
using Polygons = std::vector<std::vector<PathPoint>>;

constexpr double kPi = 3.14159265358979323846;

// The area the polygons cover together under the non-zero rule, integrated
// over thin rows: in each row's centre line the crossings are sorted and the
// lengths where the winding number is not zero added up.
double NonZeroArea(const Polygons& polys) {
    double ymin = 1e300, ymax = -1e300;
    for (const auto& poly : polys)
        for (const PathPoint& p : poly) {
            ymin = std::min(ymin, p.y);
            ymax = std::max(ymax, p.y);
        }
    if (polys.empty()) return 0;
    const int rows = 8192;
    const double dy = (ymax - ymin) / rows;
    double area = 0;
    std::vector<std::pair<double, int>> crossings;
    for (int r = 0; r < rows; r++) {
        double y = ymin + (r + 0.5) * dy;
        crossings.clear();
        for (const auto& poly : polys)
            for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
                PathPoint a = poly[j], b = poly[i];
                if ((a.y <= y) == (b.y <= y)) continue;
                double x = a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y);
                crossings.push_back({x, b.y > a.y ? 1 : -1});
            }
        std::sort(crossings.begin(), crossings.end());
        int winding = 0;
        for (size_t k = 0; k + 1 < crossings.size(); k++) {
            winding += crossings[k].second;
            if (winding != 0) area += (crossings[k + 1].first - crossings[k].first) * dy;
        }
    }
    return area;
}

Polygons Stroke(const std::vector<PathPoint>& pts, bool closed, const StrokeStyle& style) {
    Polygons out;
    StrokePath(pts, closed, style, &out);
    // All pieces turn the same way, or overlaps would cancel.
    for (const auto& poly : out) {
        double twice = 0;
        for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++)
            twice += poly[j].x * poly[i].y - poly[i].x * poly[j].y;
        EXPECT_GT(twice, 0);
    }
    return out;
}

StrokeStyle Style(double width, uint8_t cap, uint8_t join, double miterLimit = 3, bool clip = true) {
    StrokeStyle s;
    s.width = width;
    s.startCap = s.endCap = cap;
    s.join = join;
    s.miterLimit = miterLimit;
    s.miterClip = clip;
    return s;
}

struct AreaCase {
    const char* name;
    std::vector<PathPoint> pts;
    bool closed;
    StrokeStyle style;
    double area;
};

// A 10 pixel line 2 pixels wide is a 20 pixel rectangle and its caps; a
// right angle of two such lines overlaps in 1 pixel (39) and the join fills
// the outer corner's square: a triangle of it (bevel), all of it (miter),
// a quarter circle (round), or the miter cut off where the limit reaches.
TEST(Stroke, AreasMatchTheClosedForms) {
    const std::vector<PathPoint> line{{0, 0}, {10, 0}};
    const std::vector<PathPoint> corner{{0, 0}, {10, 0}, {10, 10}};
    const std::vector<PathPoint> square{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}};
    // Cut at 1.0 from the corner point: the miter's outer triangle (area 0.5,
    // tip at sqrt 2) loses the part beyond the cut, (sqrt 2 - 1)^2.
    const double clipped = 39.5 + 0.5 - (std::sqrt(2.0) - 1) * (std::sqrt(2.0) - 1);
    const std::vector<AreaCase> cases = {
        {"no caps", line, false, Style(2, SWF_CAP_NONE, SWF_JOIN_ROUND), 20},
        {"square caps", line, false, Style(2, SWF_CAP_SQUARE, SWF_JOIN_ROUND), 24},
        {"round caps", line, false, Style(2, SWF_CAP_ROUND, SWF_JOIN_ROUND), 20 + kPi},
        {"hairline", line, false, Style(0.25, SWF_CAP_NONE, SWF_JOIN_ROUND), 10},
        {"bevel", corner, false, Style(2, SWF_CAP_NONE, SWF_JOIN_BEVEL), 39.5},
        {"miter", corner, false, Style(2, SWF_CAP_NONE, SWF_JOIN_MITER), 40},
        {"round join", corner, false, Style(2, SWF_CAP_NONE, SWF_JOIN_ROUND), 39 + kPi / 4},
        {"miter cut off", corner, false, Style(2, SWF_CAP_NONE, SWF_JOIN_MITER, 0.5), clipped},
        {"miter beyond the limit as a bevel", corner, false, Style(2, SWF_CAP_NONE, SWF_JOIN_MITER, 0.5, false), 39.5},
        // Closed: the ends are joined, no caps; open, the corner where the
        // ends meet stays without its square.
        {"closed square, miters", square, true, Style(2, SWF_CAP_ROUND, SWF_JOIN_MITER), 144 - 64},
        {"closed square, round joins", square, true, Style(2, SWF_CAP_NONE, SWF_JOIN_ROUND), 80 - 4 + kPi},
        {"open square, miters", square, false, Style(2, SWF_CAP_NONE, SWF_JOIN_MITER), 79},
        {"closed without the last point", {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true,
         Style(2, SWF_CAP_NONE, SWF_JOIN_MITER), 80},
        // Zero-length segments: dropped between others; alone, a dot.
        {"repeated points", {{0, 0}, {5, 0}, {5, 0}, {10, 0}, {10, 0}}, false, Style(2, SWF_CAP_NONE, SWF_JOIN_MITER), 20},
        {"round dot", {{3, 3}, {3, 3}}, false, Style(4, SWF_CAP_ROUND, SWF_JOIN_ROUND), 4 * kPi},
        {"square dot", {{3, 3}}, false, Style(4, SWF_CAP_SQUARE, SWF_JOIN_ROUND), 16},
        {"dot without caps", {{3, 3}, {3, 3}}, false, Style(4, SWF_CAP_NONE, SWF_JOIN_ROUND), 0},
        // Back along itself: a half circle round the turn, nothing for a bevel.
        {"turning back, round", {{0, 0}, {10, 0}, {0, 0}}, false, Style(2, SWF_CAP_NONE, SWF_JOIN_ROUND), 20 + kPi / 2},
        {"turning back, bevel", {{0, 0}, {10, 0}, {0, 0}}, false, Style(2, SWF_CAP_NONE, SWF_JOIN_BEVEL), 20},
    };
    for (const AreaCase& c : cases) {
        SCOPED_TRACE(c.name);
        Polygons out = Stroke(c.pts, c.closed, c.style);
        // Arcs are polygons within 0.02 pixel of their circles.
        EXPECT_NEAR(NonZeroArea(out), c.area, 0.004 * c.area + 1e-6);
    }
}

// Caps at each end on their own, along a diagonal: the start's square
// reaches back half a width, the end's round cap forward.
TEST(Stroke, StartAndEndCapsDifferAlongADiagonal) {
    StrokeStyle s = Style(2, SWF_CAP_SQUARE, SWF_JOIN_ROUND);
    s.endCap = SWF_CAP_ROUND;
    Polygons out = Stroke({{0, 0}, {6, 8}}, false, s);
    EXPECT_NEAR(NonZeroArea(out), 20 + 2 + kPi / 2, 0.02);
    double xmin = 1e9, xmax = -1e9;
    for (const auto& poly : out)
        for (const PathPoint& p : poly) {
            xmin = std::min(xmin, p.x);
            xmax = std::max(xmax, p.x);
        }
    EXPECT_NEAR(xmin, -0.6 - 0.8, 1e-9);  // back 1 along the line, then the half width across
    EXPECT_NEAR(xmax, 6 + 1, 0.02);       // the round cap's widest point
}

// Sharp corners: the miter's tip lies at half the width over the sine of
// half the corner's angle, until the limit cuts it.
TEST(Stroke, MiterTipsFollowTheCornerAngle) {
    // How far the join reaches from the corner point (the segments' far ends
    // lie 20 away and are left out).
    auto reach = [](const Polygons& out) {
        double most = 0;
        for (const auto& poly : out)
            for (const PathPoint& p : poly)
                if (std::hypot(p.x, p.y) < 15) most = std::max(most, std::hypot(p.x, p.y));
        return most;
    };
    for (double degrees : {90.0, 60.0, 30.0, 10.0}) {
        SCOPED_TRACE(degrees);
        double a = degrees * kPi / 180;
        // In along x, out at the given angle to the way back.
        std::vector<PathPoint> pts{{-20, 0}, {0, 0}, {-20 * std::cos(a), 20 * std::sin(a)}};
        double tip = 1 / std::sin(a / 2);
        EXPECT_NEAR(reach(Stroke(pts, false, Style(2, SWF_CAP_NONE, SWF_JOIN_MITER, 100))), tip, 1e-9);
        // Limit 2: cut 2 widths (4 pixels) from the corner point, the cut's
        // ends less than a half width to either side.
        double cut = reach(Stroke(pts, false, Style(2, SWF_CAP_NONE, SWF_JOIN_MITER, 2)));
        if (tip <= 4) {
            EXPECT_NEAR(cut, tip, 1e-9);
        } else {
            EXPECT_GT(cut, 4);
            EXPECT_LT(cut, std::sqrt(17.0));
        }
    }
}

TEST(Stroke, NothingForNoPoints) {
    Polygons out;
    StrokePath({}, false, StrokeStyle{}, &out);
    StrokePath({}, true, StrokeStyle{}, &out);
    EXPECT_TRUE(out.empty());
}

}  // namespace
