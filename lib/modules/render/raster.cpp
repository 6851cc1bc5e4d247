// Edge table and scan: see raster.h for the rules. Choices made here:
// - An edge is cut to the raster's rows when added (its x moved along), so
//   an edge 10^9 rows tall costs only the visible rows, and x is clamped
//   where it is evaluated so that far-away values stay ordered and finite.
// - Curves are halved until each piece's bend (a quarter of the control
//   point's distance from the chord's middle, the most the curve strays
//   from its chord) is within the tolerance; a part whose control box lies
//   outside the raster becomes its chord at once, since crossings left of
//   the raster only open spans and the other sides are never sampled.
// - A row's spans are sorted by paint and turned into coverage one paint at
//   a time, through one coverage buffer the width of the raster.
#include "raster.h"

#include <algorithm>
#include <cmath>

namespace tagwright::render {
namespace {

constexpr int kAntialiasLines = 4;
constexpr int kCurveDepth = 16;  // at most 65536 pieces a curve
constexpr double kFar = 1e9;     // |x| beyond this is as good as infinite
constexpr float kWhole = 1 - 1e-4f, kNone = 1e-6f;  // coverage taken as whole, as none

}  // namespace

void EdgeList::Line(Pt a, Pt b, int32_t paint) {
    if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) || !std::isfinite(b.y)) return;
    if (a.y == b.y) return;
    int32_t winding = 1;
    if (a.y > b.y) std::swap(a, b), winding = -1;
    if (b.y <= 0 || a.y >= height_) return;
    if (a.x >= width_ && b.x >= width_) return;
    if (edges_.size() >= limit_) {
        full_ = true;
        return;
    }
    const double slope = (b.x - a.x) / (b.y - a.y);
    Edge e{a.y, std::min(b.y, double(height_)), a.x, slope, paint, winding};
    if (e.yTop < 0) {
        e.xTop = std::clamp(a.x + (0 - a.y) * slope, -kFar, kFar);
        e.yTop = 0;
    }
    edges_.push_back(e);
}

namespace {

void CurvePart(Pt a, Pt c, Pt b, double w, double h, double margin, double tolerance, int depth,
               std::vector<Pt>& out) {
    const double minX = std::min({a.x, b.x, c.x}), maxX = std::max({a.x, b.x, c.x});
    const double minY = std::min({a.y, b.y, c.y}), maxY = std::max({a.y, b.y, c.y});
    const double bendX = a.x - 2 * c.x + b.x, bendY = a.y - 2 * c.y + b.y;
    const double bend = 0.25 * std::sqrt(bendX * bendX + bendY * bendY);
    const bool outside = maxY < -margin || minY > h + margin || minX > w + margin || maxX < -margin;
    if (outside || !(bend > tolerance) || depth >= kCurveDepth) {
        out.push_back(b);
        return;
    }
    const Pt ac{(a.x + c.x) / 2, (a.y + c.y) / 2}, cb{(c.x + b.x) / 2, (c.y + b.y) / 2};
    const Pt m{(ac.x + cb.x) / 2, (ac.y + cb.y) / 2};
    CurvePart(a, ac, m, w, h, margin, tolerance, depth + 1, out);
    CurvePart(m, cb, b, w, h, margin, tolerance, depth + 1, out);
}

}  // namespace

void FlattenCurve(Pt a, Pt c, Pt b, int width, int height, double margin, double tolerance, std::vector<Pt>& out) {
    CurvePart(a, c, b, width, height, margin, tolerance, 0, out);
}

namespace {

// An active edge and where it crosses the current sample line.
struct Crossing {
    double x;
    const Edge* edge;
};

// The active edges stay sorted by x from line to line, where they mostly
// keep their order: insertion sort, unless the order changed so much that it
// would cost more than a full sort (edges crossing each other in bulk).
void SortCrossings(std::vector<Crossing>& c) {
    const size_t budget = 8 * c.size() + 64;
    size_t moves = 0;
    for (size_t i = 1; i < c.size(); ++i) {
        const Crossing v = c[i];
        size_t j = i;
        for (; j > 0 && c[j - 1].x > v.x; --j) c[j] = c[j - 1];
        c[j] = v;
        moves += i - j;
        if (moves > budget) {
            std::sort(c.begin(), c.end(), [](const Crossing& a, const Crossing& b) { return a.x < b.x; });
            return;
        }
    }
}

struct Span {
    int32_t paint;
    double x0, x1;
};

}  // namespace

void Scan(std::vector<Edge>& edges, int width, int height, bool antialias, const std::vector<bool>& nonZero,
          const std::function<void(const CoverageRow&)>& visit) {
    if (edges.empty() || width <= 0 || height <= 0) return;
    std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.yTop < b.yTop; });
    const int lines = antialias ? kAntialiasLines : 1;
    const double weight = 1.0 / lines;
    const size_t paints = nonZero.size();
    std::vector<int32_t> wind(paints, 0);
    std::vector<double> opened(paints, 0);
    std::vector<Crossing> active;
    std::vector<Span> spans;
    // Partial coverage per pixel, and the steps of the fully covered runs.
    std::vector<float> part(size_t(width) + 2, 0), steps(size_t(width) + 2, 0), cover(size_t(width) + 1, 0);
    std::vector<int> breaks;
    size_t next = 0;
    int row = std::max(0, int(std::floor(edges.front().yTop)));
    for (; row < height; ++row) {
        if (active.empty()) {
            if (next >= edges.size()) break;
            row = std::max(row, int(std::floor(edges[next].yTop)));
            if (row >= height) break;
        }
        spans.clear();
        for (int k = 0; k < lines; ++k) {
            const double ys = row + (k + 0.5) / lines;
            while (next < edges.size() && edges[next].yTop <= ys) active.push_back(Crossing{0, &edges[next++]});
            active.erase(std::remove_if(active.begin(), active.end(),
                                        [ys](const Crossing& c) { return c.edge->yBottom <= ys; }),
                         active.end());
            for (Crossing& c : active) c.x = std::clamp(c.edge->xTop + (ys - c.edge->yTop) * c.edge->slope, -kFar, kFar);
            SortCrossings(active);
            for (const Crossing& c : active) {
                const size_t p = size_t(c.edge->paint);
                const bool was = wind[p] != 0;
                wind[p] = nonZero[p] ? wind[p] + c.edge->winding : wind[p] ^ 1;
                const bool is = wind[p] != 0;
                if (!was && is) opened[p] = c.x;
                if (was && !is && c.x > 0 && opened[p] < width) spans.push_back(Span{c.edge->paint, opened[p], c.x});
            }
            // A damaged outline can leave a paint open; it closes at the row's end.
            for (const Crossing& c : active) {
                const size_t p = size_t(c.edge->paint);
                if (wind[p] != 0 && opened[p] < width) spans.push_back(Span{c.edge->paint, opened[p], double(width)});
                wind[p] = 0;
            }
        }
        if (spans.empty()) continue;
        if (!antialias) {
            // One line a row: a paint's spans do not overlap, each is a run
            // of the pixels whose centre lies in [x0, x1).
            std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.paint < b.paint; });
            for (const Span& sp : spans) {
                const int a = int(std::ceil(std::max(sp.x0, 0.0) - 0.5));
                const int b = int(std::ceil(std::min(sp.x1, double(width)) - 0.5));
                if (b > a) visit(CoverageRow{sp.paint, row, a, b, nullptr});
            }
            continue;
        }
        std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.paint < b.paint; });
        for (size_t i = 0; i < spans.size();) {
            const int32_t paint = spans[i].paint;
            // Coverage changes only at the pixels where a span starts or
            // ends and just after them; between those it is constant.
            breaks.clear();
            for (; i < spans.size() && spans[i].paint == paint; ++i) {
                const double x0 = std::max(spans[i].x0, 0.0), x1 = std::min(spans[i].x1, double(width));
                if (!(x1 > x0)) continue;
                const int a = int(x0), b = int(x1);
                if (a == b) {
                    part[size_t(a)] += float((x1 - x0) * weight);
                } else {
                    part[size_t(a)] += float((a + 1 - x0) * weight);
                    steps[size_t(a) + 1] += float(weight);
                    steps[size_t(b)] -= float(weight);
                    part[size_t(b)] += float((x1 - b) * weight);
                }
                breaks.insert(breaks.end(), {a, a + 1, b, b + 1});
            }
            if (breaks.empty()) continue;
            std::sort(breaks.begin(), breaks.end());
            breaks.erase(std::unique(breaks.begin(), breaks.end()), breaks.end());
            int pending = -1, pendingEnd = 0;  // the partly covered run in `cover`
            auto flush = [&] {
                if (pending >= 0) visit(CoverageRow{paint, row, pending, pendingEnd, cover.data()});
                pending = -1;
            };
            auto emit = [&](int x0, int x1, float c) {
                x1 = std::min(x1, width);
                if (x1 <= x0) return;
                if (c >= kWhole) {
                    flush();
                    visit(CoverageRow{paint, row, x0, x1, nullptr});
                } else if (c <= kNone) {
                    flush();
                } else {
                    if (pending < 0) pending = x0;
                    std::fill(cover.begin() + (x0 - pending), cover.begin() + (x1 - pending), c);
                    pendingEnd = x1;
                }
            };
            float run = 0;
            for (size_t j = 0; j < breaks.size(); ++j) {
                const int x = breaks[j];
                if (x >= width) break;
                run += steps[size_t(x)];
                emit(x, x + 1, std::clamp(run + part[size_t(x)], 0.0f, 1.0f));
                if (j + 1 < breaks.size()) emit(x + 1, breaks[j + 1], std::clamp(run, 0.0f, 1.0f));
            }
            flush();
            for (int x : breaks)
                if (x <= width) part[size_t(x)] = steps[size_t(x)] = 0;
        }
    }
}

}  // namespace tagwright::render
