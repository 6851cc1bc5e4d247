#include "modules/render/stroke.h"

#include <algorithm>
#include <cmath>

namespace tagwright {

namespace {

// Arcs keep within this of their circles (pixels).
constexpr double kArcTolerance = 0.02;
// Points closer than this are one point: a zero-length segment.
constexpr double kSamePoint = 1e-9;
// Turns below this (radians) need no join.
constexpr double kStraight = 1e-9;
constexpr double kPi = 3.14159265358979323846;

PathPoint operator+(PathPoint a, PathPoint b) { return {a.x + b.x, a.y + b.y}; }
PathPoint operator-(PathPoint a, PathPoint b) { return {a.x - b.x, a.y - b.y}; }
PathPoint operator*(PathPoint a, double k) { return {a.x * k, a.y * k}; }
double Dot(PathPoint a, PathPoint b) { return a.x * b.x + a.y * b.y; }
double Cross(PathPoint a, PathPoint b) { return a.x * b.y - a.y * b.x; }
// A quarter turn, the way positive angles turn.
PathPoint Quarter(PathPoint d) { return {-d.y, d.x}; }
PathPoint Rotate(PathPoint u, double a) {
    double c = std::cos(a), s = std::sin(a);
    return {u.x * c - u.y * s, u.x * s + u.y * c};
}
PathPoint Unit(PathPoint d) {
    double len = std::hypot(d.x, d.y);
    return {d.x / len, d.y / len};
}
bool Same(PathPoint a, PathPoint b) { return std::abs(a.x - b.x) <= kSamePoint && std::abs(a.y - b.y) <= kSamePoint; }

double TwiceArea(const std::vector<PathPoint>& poly) {
    double sum = 0;
    for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) sum += Cross(poly[j], poly[i]);
    return sum;
}

// Every piece turns the same way, so that overlaps add up under the
// non-zero rule instead of cancelling; pieces without area are left out.
void Emit(std::vector<PathPoint> poly, std::vector<std::vector<PathPoint>>* out) {
    double area = TwiceArea(poly);
    if (std::abs(area) < 1e-12) return;
    if (area < 0) std::reverse(poly.begin(), poly.end());
    out->push_back(std::move(poly));
}

// Appends the points of an arc around c from c + u (not included), turning
// by `sweep` radians either way; the last point is c + u turned by sweep.
// The points between lie a little outside the circle, where chords of a
// polygon of the circle's area pass: the arc neither shrinks nor grows the
// stroke, and strays from the circle by radius * step^2 / 12 at most.
void Arc(PathPoint c, PathPoint u, double sweep, std::vector<PathPoint>* poly) {
    double radius = std::hypot(u.x, u.y);
    double step = std::min(kPi / 4, std::sqrt(12 * kArcTolerance / std::max(radius, kArcTolerance)));
    int n = std::max(1, static_cast<int>(std::ceil(std::abs(sweep) / step)));
    step = sweep / n;
    double out = n > 1 ? std::sqrt(std::abs(step) / std::sin(std::abs(step))) : 1;
    for (int i = 1; i < n; i++) poly->push_back(c + Rotate(u, step * i) * out);
    poly->push_back(c + Rotate(u, sweep));
}

// The piece outside the corner at v between the segments along d1 and d2
// (unit directions), for a stroke of half width h.
void Join(PathPoint v, PathPoint d1, PathPoint d2, double h, const StrokeStyle& style,
          std::vector<std::vector<PathPoint>>* out) {
    double turn = std::atan2(Cross(d1, d2), Dot(d1, d2));
    if (std::abs(turn) < kStraight) return;
    // The outer side is the one the path turns away from; the offset there
    // turns with the path, so n2 is n1 turned by `turn`.
    double side = turn > 0 ? -1 : 1;
    PathPoint n1 = Quarter(d1) * (h * side), n2 = Quarter(d2) * (h * side);
    PathPoint a = v + n1, b = v + n2;
    if (style.join == SWF_JOIN_ROUND) {
        std::vector<PathPoint> pie{v, a};
        Arc(v, n1, turn, &pie);
        Emit(std::move(pie), out);
        return;
    }
    if (style.join == SWF_JOIN_MITER) {
        PathPoint bisector = Rotate(n1, turn / 2) * (1 / h);  // unit, outwards
        double inner = h * std::cos(turn / 2);                 // the bevel's distance from v
        double limit = style.miterLimit * 2 * h;
        double tip = inner > 1e-12 ? h * h / inner : limit + 1;  // h / cos(turn / 2)
        if (tip <= limit) {
            Emit({v, a, v + bisector * tip, b}, out);
            return;
        }
        if (style.miterClip && limit > inner) {
            // Along each outer offset line beyond the corner up to the cut.
            double k1 = (limit - Dot(n1, bisector)) / Dot(d1, bisector);
            double k2 = (limit - Dot(n2, bisector)) / -Dot(d2, bisector);
            Emit({v, a, a + d1 * k1, b - d2 * k2, b}, out);
            return;
        }
    }
    Emit({v, a, b}, out);
}

}  // namespace

void StrokePath(const std::vector<PathPoint>& pts, bool closed, const StrokeStyle& style,
                std::vector<std::vector<PathPoint>>* out) {
    if (!out) return;
    const double h = std::max(style.width, 1.0) / 2;
    std::vector<PathPoint> p;
    p.reserve(pts.size());
    for (const PathPoint& q : pts)
        if (p.empty() || !Same(q, p.back())) p.push_back(q);
    if (closed && p.size() > 1 && Same(p.back(), p.front())) p.pop_back();
    if (p.empty()) return;
    if (p.size() == 1) {
        // A dot: what the caps make of a segment without length.
        PathPoint c = p[0];
        if (style.startCap == SWF_CAP_ROUND) {
            std::vector<PathPoint> circle{c + PathPoint{h, 0}};
            Arc(c, {h, 0}, 2 * kPi, &circle);
            circle.pop_back();  // the start again
            Emit(std::move(circle), out);
        } else if (style.startCap == SWF_CAP_SQUARE) {
            Emit({c + PathPoint{-h, -h}, c + PathPoint{h, -h}, c + PathPoint{h, h}, c + PathPoint{-h, h}}, out);
        }
        return;
    }
    const size_t n = p.size();
    const size_t segments = closed ? n : n - 1;
    std::vector<PathPoint> dirs(segments);
    for (size_t i = 0; i < segments; i++) dirs[i] = Unit(p[(i + 1) % n] - p[i]);
    for (size_t i = 0; i < segments; i++) {
        PathPoint a = p[i], b = p[(i + 1) % n], d = dirs[i];
        PathPoint off = Quarter(d) * h;
        // Square caps are the end segments drawn half a width longer.
        if (!closed && i == 0 && style.startCap == SWF_CAP_SQUARE) a = a - d * h;
        if (!closed && i == segments - 1 && style.endCap == SWF_CAP_SQUARE) b = b + d * h;
        Emit({a + off, b + off, b - off, a - off}, out);
    }
    for (size_t i = closed ? 0 : 1; i < (closed ? n : n - 1); i++)
        Join(p[i], dirs[(i + segments - 1) % segments], dirs[i], h, style, out);
    if (closed) return;
    if (style.startCap == SWF_CAP_ROUND) {
        PathPoint u = Quarter(dirs[0]) * h;
        std::vector<PathPoint> half{p[0] + u};
        Arc(p[0], u, kPi, &half);
        Emit(std::move(half), out);
    }
    if (style.endCap == SWF_CAP_ROUND) {
        PathPoint u = Quarter(dirs[segments - 1]) * -h;
        std::vector<PathPoint> half{p[n - 1] + u};
        Arc(p[n - 1], u, kPi, &half);
        Emit(std::move(half), out);
    }
}

}  // namespace tagwright
