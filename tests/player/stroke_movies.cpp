// Writes the stroke test movies that stroke_test.js shows in Ruffle and
// renders with stillreel: DEFINESHAPE4 line styles with each cap, each join,
// miters within and past their limit, no-scale flags under a scaled
// placement, strokes painted with a gradient or a bitmap, and hairlines. One
// case a movie, one frame on a 160 x 120 stage over a grey background.
//
// Usage: player_stroke_movies FOLDER   (writes FOLDER/<case>.swf)
//
// Strokes are wide (16 px and more) so that a cap's or a join's shape shows
// over many pixels, not just along its edge.

#include "movie_builder.h"

namespace {

const Rect kStage{0, 0, 160 * kPx, 120 * kPx};
const Rgba kInk{255, 30, 40, 110}, kRed{255, 220, 30, 30}, kYellow{255, 240, 210, 40}, kBlue{255, 30, 60, 200};

LineStyle Line(uint16_t widthPx, uint8_t cap, uint8_t join, uint8_t flags = 0, double miterLimit = 0) {
    LineStyle l{};
    l.width = uint16_t(widthPx * kPx);
    l.color = kInk;
    l.startCap = l.endCap = cap;
    l.join = join;
    l.flags = flags;
    l.miterLimit = uint16_t(std::lround(miterLimit * 256));
    return l;
}

// A DEFINESHAPE4 of line styles only; `records` draws with them.
void DefineShape4(MovieBuilder& m, uint16_t id, const std::vector<LineStyle>& lines,
                  const std::function<void(Tag*, Shape*)>& records) {
    Tag* t = m.AddTag(ST_DEFINESHAPE4);
    Shape* s = nullptr;
    swf_ShapeCreate(&s);
    uint8_t flags = 0;
    for (const LineStyle& l : lines) {
        swf_ShapeAppendLineStyleRecord(s, &l);
        flags |= l.flags & (SWF_LINE_NOHSCALE | SWF_LINE_NOVSCALE) ? SWF_SHAPE4_NONSCALING_STROKES
                                                                   : SWF_SHAPE4_SCALING_STROKES;
    }
    SetU16(t, id);
    swf_SetRect(t, &kStage);
    swf_TagEndBitRun(t);
    swf_SetRect(t, &kStage);
    SetU8(t, flags);
    swf_WriteShapePrelude(t, s);
    records(t, s);
    swf_ShapeEndRecords(t);
    swf_ShapeDestroy(s);
}

// Each line style draws the polyline of points (pixels, relative moves
// after the first) in a row of its own, 40 px apart, at depth 1.
void Polylines(MovieBuilder& m, const std::vector<LineStyle>& lines, std::initializer_list<std::pair<int, int>> path,
               const Matrix& place = Scale(1, 1)) {
    DefineShape4(m, 1, lines, [&](Tag* t, Shape* s) {
        for (size_t i = 0; i < lines.size(); ++i) {
            auto p = path.begin();
            swf_ShapeMoveAndUseStyles(t, s, p->first * kPx, (p->second + 40 * int(i)) * kPx, int(i + 1), 0, 0);
            for (++p; p != path.end(); ++p) swf_ShapeStraightEdge(t, s, p->first * kPx, p->second * kPx);
        }
    });
    m.Place(1, 1, place);
}

void Caps(MovieBuilder& m, uint8_t cap) {
    Polylines(m, {Line(20, cap, SWF_JOIN_ROUND), Line(20, cap, SWF_JOIN_ROUND)}, {{30, 20}, {100, 0}});
}
void CapRound(MovieBuilder& m) { Caps(m, SWF_CAP_ROUND); }
void CapSquare(MovieBuilder& m) { Caps(m, SWF_CAP_SQUARE); }
void CapNone(MovieBuilder& m) { Caps(m, SWF_CAP_NONE); }

void Joins(MovieBuilder& m, uint8_t join, double miterLimit = 0) {
    Polylines(m, {Line(16, SWF_CAP_NONE, join, 0, miterLimit)}, {{20, 20}, {110, 0}, {-60, 60}});
}
void JoinRound(MovieBuilder& m) { Joins(m, SWF_JOIN_ROUND); }
void JoinBevel(MovieBuilder& m) { Joins(m, SWF_JOIN_BEVEL); }
// The corner turns by 135 degrees: its miter tip lies 1 / sin(22.5 degrees)
// = 2.61 half widths (1.31 widths) from the corner point.
void MiterWithin(MovieBuilder& m) { Joins(m, SWF_JOIN_MITER, 3); }
void MiterBetween(MovieBuilder& m) { Joins(m, SWF_JOIN_MITER, 2); }
void MiterPast(MovieBuilder& m) { Joins(m, SWF_JOIN_MITER, 1); }

// Placed at 3 x 1.5: a 6 px line style drawn 6 px wide along both axes when
// neither scales, 18 px across the vertical line when only the vertical
// width is fixed, and sqrt(4.5) x 6 px when both scale.
void NoScale(MovieBuilder& m, uint8_t flags) {
    Polylines(m, {Line(6, SWF_CAP_NONE, SWF_JOIN_MITER, flags, 3)}, {{5, 10}, {40, 0}, {0, 40}}, Scale(3, 1.5));
}
void NoScaleBoth(MovieBuilder& m) { NoScale(m, SWF_LINE_NOHSCALE | SWF_LINE_NOVSCALE); }
void NoScaleVertical(MovieBuilder& m) { NoScale(m, SWF_LINE_NOVSCALE); }
void Scaled(MovieBuilder& m) { NoScale(m, 0); }
// The same pictures without a scaled placement, for Ruffle, which strokes
// in the shape's own space: the path scaled beforehand, the width as drawn.
void Unscaled(MovieBuilder& m, uint16_t widthTwips) {
    LineStyle l = Line(0, SWF_CAP_NONE, SWF_JOIN_MITER, 0, 3);
    l.width = widthTwips;
    Polylines(m, {l}, {{15, 15}, {120, 0}, {0, 60}});
}
void NoScaleBothShown(MovieBuilder& m) { Unscaled(m, 6 * kPx); }
void NoScaleVerticalShown(MovieBuilder& m) { Unscaled(m, 18 * kPx); }
void ScaledShown(MovieBuilder& m) { Unscaled(m, uint16_t(std::lround(6 * kPx * std::sqrt(4.5)))); }

// A 30 px stroke painted with a linear gradient from left to right across
// the stage.
void GradientStroke(MovieBuilder& m) {
    LineStyle l = Line(30, SWF_CAP_ROUND, SWF_JOIN_ROUND, SWF_LINE_HASFILL);
    l.fill.kind = FILL_LINEAR;
    l.fill.matrix = Scale(140 * kPx / 32768.0, 140 * kPx / 32768.0, 80 * kPx, 60 * kPx);
    l.fill.gradient.count = 3;
    l.fill.gradient.ratios[0] = 0, l.fill.gradient.ratios[1] = 128, l.fill.gradient.ratios[2] = 255;
    l.fill.gradient.colours[0] = kRed, l.fill.gradient.colours[1] = kYellow, l.fill.gradient.colours[2] = kBlue;
    Polylines(m, {l}, {{20, 30}, {120, 0}, {-60, 60}});
}

// A 30 px stroke painted with a tiled 2 x 2 bitmap of 10 px texels.
void BitmapStroke(MovieBuilder& m) {
    m.Bitmap(2, 2, 2, {kRed, kYellow, kBlue, kRed});
    LineStyle l = Line(30, SWF_CAP_SQUARE, SWF_JOIN_BEVEL, SWF_LINE_HASFILL);
    l.fill.kind = FILL_TILED;
    l.fill.bitmapId = 2;
    l.fill.matrix = Scale(10 * kPx, 10 * kPx);
    Polylines(m, {l}, {{30, 30}, {100, 0}, {-50, 60}});
}

// Width 0 and width 1 twip: one pixel wide in players, here under a
// placement that doubles the shape, where a 20-twip line would be 2 px.
void Hairlines(MovieBuilder& m) {
    LineStyle zero = Line(0, SWF_CAP_ROUND, SWF_JOIN_ROUND), one = zero;
    one.width = 1;
    Polylines(m, {zero, one}, {{10, 5}, {60, 0}, {-30, 12}}, Scale(2, 2));
}

}  // namespace

int main(int argc, char** argv) {
    return WriteMovies(argc, argv,
                       {
                           {"cap-round", CapRound},
                           {"cap-square", CapSquare},
                           {"cap-none", CapNone},
                           {"join-round", JoinRound},
                           {"join-bevel", JoinBevel},
                           {"miter-within", MiterWithin},
                           {"miter-between", MiterBetween},
                           {"miter-past", MiterPast},
                           {"noscale-both", NoScaleBoth},
                           {"noscale-vertical", NoScaleVertical},
                           {"scaled", Scaled},
                           {"noscale-both-shown", NoScaleBothShown},
                           {"noscale-vertical-shown", NoScaleVerticalShown},
                           {"scaled-shown", ScaledShown},
                           {"stroke-gradient", GradientStroke},
                           {"stroke-bitmap", BitmapStroke},
                           {"hairline", Hairlines},
                       });
}
