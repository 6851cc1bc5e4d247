// Coverage of one drawn shape: its edges in raster pixels, each belonging to
// one paint (a fill or a line style of the shape), turned row by row into
// the covered part of every pixel for every paint.
//
// Memory follows the edges and one row: the edges are sorted by their top
// row and only the edges crossing a sample line are active there; a row's
// spans are kept until the row is painted, then dropped.
//
// Rules: a fill paint covers where its edges cross an odd number of times
// (the edges that have the fill on one side; an edge with it on both sides
// is not added), a stroke paint where the signed crossings do not sum to 0.
//
// Sampling: plain rasters sample each row at its centre and cover a pixel
// wholly or not at all, by its centre; antialiased rasters sample 4 lines
// per row and cover each pixel by the exact part of every line inside.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace tagwright::render {

struct Pt {
    double x, y;
};

struct Edge {
    double yTop, yBottom;  // raster rows, yTop < yBottom
    double xTop, slope;    // x at yTop, dx per row
    int32_t paint;         // index into the shape's paints
    int32_t winding;       // +1 downward, -1 upward
};

// Edges wholly above, below or right of the raster, and edges with a
// coordinate that is not finite, add nothing; edges left of it stay (they
// still open and close spans). At most `limit` edges are kept; beyond that
// the list is full and keeps no more.
class EdgeList {
  public:
    EdgeList(int width, int height, size_t limit) : width_(width), height_(height), limit_(limit) {}
    void Line(Pt a, Pt b, int32_t paint);
    bool Full() const { return full_; }
    std::vector<Edge>& Edges() { return edges_; }

  private:
    int width_, height_;
    size_t limit_;
    bool full_ = false;
    std::vector<Edge> edges_;
};

// Appends the points after a of the curve a, c, b flattened to the raster:
// pieces stray from the curve by at most `tolerance` pixels, a curve smaller
// than that is one piece, and parts farther than `margin` outside the raster
// (width x height) are chords.
void FlattenCurve(Pt a, Pt c, Pt b, int width, int height, double margin, double tolerance, std::vector<Pt>& out);

// A row of coverage for one paint: pixels x0 .. x1 - 1 with coverage
// cover[0 .. x1 - x0 - 1] in 0..1, or wholly covered without cover.
struct CoverageRow {
    int32_t paint;
    int y, x0, x1;
    const float* cover;
};

// Visits every row of every paint the edges cover, rows top down, and in a
// row the paints in ascending index (the order they are painted in). The
// edges are reordered. nonZero[p] chooses the rule of paint p.
void Scan(std::vector<Edge>& edges, int width, int height, bool antialias, const std::vector<bool>& nonZero,
          const std::function<void(const CoverageRow&)>& visit);

}  // namespace tagwright::render
