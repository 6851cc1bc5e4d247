// The path drawer: records read back with the shape parser follow the
// points given, filled paths close, long edges are split rather than cut.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include <tagwright/modules/drawer.h>
#include <tagwright/modules/shapeparse.h>

namespace {

// Coordinates are in pixels, 20 twips each; cx and cy are the control point and are read only for
// a Curve.
struct Step {
    enum Kind { Move, Line, Curve } kind;
    float cx, cy, x, y;
};

// Draws the steps, finishes, and returns the parsed segments (absolute twips).
std::vector<OutlineSegment> DrawAndParse(const std::vector<Step>& steps, bool fill, Rect* bounds = nullptr) {
    Drawer d{};
    // Exactly one of the last two arguments is 1, so a drawing here is either filled or stroked,
    // never both.
    swf_DrawerStart(&d, nullptr, fill ? 1 : 0, fill ? 0 : 1);
    for (const Step& s : steps) {
        DrawerPoint c{s.cx, s.cy}, p{s.x, s.y};
        if (s.kind == Step::Move) d.MoveTo(&d, &p);
        if (s.kind == Step::Line) d.LineTo(&d, &p);
        if (s.kind == Step::Curve) d.CurveTo(&d, &c, &p);
    }
    // Finish has to come before the conversion: DrawerToShape on an unfinished drawer prints a
    // warning, and the long edge test expects an empty stderr.
    d.Finish(&d);
    if (bounds) swf_DrawerBounds(bounds, &d);
    Shape* shape = DrawerToShape(&d);
    std::vector<OutlineSegment> out;
    OutlineSegment* first = swf_ParseShapeRecords(shape->data, shape->bitlen, shape->fillBits, shape->lineBits);
    // The segments are copied before the list is freed, so the next pointers inside the copies
    // dangle; callers must walk the vector instead.
    for (OutlineSegment* s = first; s; s = s->next) out.push_back(*s);
    swf_OutlineFreeSegments(first);
    swf_ShapeDestroy(shape);
    d.Release(&d);
    EXPECT_EQ(d.internal, nullptr);
    return out;
}

// Every sub-path of a filled drawing ends where it started.
void ExpectClosed(const std::vector<OutlineSegment>& segs) {
    // A sub-path can be judged only once it is over: at the following move, or after the loop for
    // the last one. px and py follow the end points of lines and curves alike.
    int32_t sx = 0, sy = 0, px = 0, py = 0;
    bool open = false;
    for (const OutlineSegment& s : segs) {
        if (s.kind == SEG_MOVE) {
            if (open) {
                EXPECT_TRUE(px == sx && py == sy) << "open at " << px << "," << py;
            }
            sx = px = s.x;
            sy = py = s.y;
            open = true;
            continue;
        }
        px = s.x;
        py = s.y;
    }
    if (open) {
        EXPECT_TRUE(px == sx && py == sy) << "open at " << px << "," << py;
    }
}

// The end points of the edges, splits included.
bool PassesThrough(const std::vector<OutlineSegment>& segs, int32_t x, int32_t y) {
    // The match is exact to the twip, and the kind is not looked at, so a move to the point counts
    // too.
    for (const OutlineSegment& s : segs)
        if (s.x == x && s.y == y) return true;
    return false;
}

TEST(Drawer, FilledTriangleClosesWithAThirdEdge) {
    auto segs = DrawAndParse({{Step::Move, 0, 0, 0, 0}, {Step::Line, 0, 0, 10, 0}, {Step::Line, 0, 0, 10, 10}}, true);
    // The move, the lines to (200,0) and (200,200) and the added edge back to the start make four;
    // the stroked path gets no such edge and stays at three.
    ASSERT_EQ(segs.size(), 4u);
    EXPECT_EQ(segs[3].kind, SEG_LINE);
    EXPECT_EQ(segs[3].x, 0);
    EXPECT_EQ(segs[3].y, 0);
    auto stroked =
        DrawAndParse({{Step::Move, 0, 0, 0, 0}, {Step::Line, 0, 0, 10, 0}, {Step::Line, 0, 0, 10, 10}}, false);
    EXPECT_EQ(stroked.size(), 3u);
}

TEST(Drawer, TwipsTruncateTowardZero) {
    Rect r;
    // 0.04 * 20 is 0.8 and -0.04 * 20 is -0.8: both become 0, where rounding to nearest would give
    // 1 and -1.
    auto segs = DrawAndParse({{Step::Move, 0, 0, 0.04f, -0.04f}, {Step::Line, 0, 0, 1.5f, 0}}, false, &r);
    ASSERT_EQ(segs.size(), 2u);
    EXPECT_EQ(segs[0].x, 0);
    EXPECT_EQ(segs[0].y, 0);
    EXPECT_EQ(segs[1].x, 30);
    EXPECT_EQ(r.xmax, 30);
}

TEST(Drawer, OnlyMovingLeavesEmptyBounds) {
    Rect r;
    // The pen ends at (1000,1000) twips, but a move draws nothing and must not widen the box.
    DrawAndParse({{Step::Move, 0, 0, 50, 50}}, false, &r);
    EXPECT_EQ(r.xmin, 0);
    EXPECT_EQ(r.ymin, 0);
    EXPECT_EQ(r.xmax, 0);
    EXPECT_EQ(r.ymax, 0);
}

TEST(Drawer, UnfinishedDrawerWarnsOnceWhenTurnedIntoAShape) {
    Drawer d{};
    swf_DrawerStartFill(&d, nullptr);
    DrawerPoint a{0, 0}, b{5, 0}, c{5, 5};
    d.MoveTo(&d, &a);
    d.LineTo(&d, &b);
    d.LineTo(&d, &c);
    testing::internal::CaptureStderr();
    Shape* s1 = DrawerToShape(&d);
    d.Finish(&d);
    Shape* s2 = DrawerToShape(&d);
    // The whole text is compared, so a second warning from the conversion after Finish would fail
    // here; the equal bit lengths show that this Finish added no records.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Warning: you should Finish() your drawer before calling DrawerToShape");
    EXPECT_EQ(s1->bitlen, s2->bitlen);
    swf_ShapeDestroy(s1);
    swf_ShapeDestroy(s2);
    d.Release(&d);
}

// Edges far beyond the records' 17-bit deltas: 1e5 pixels is 2e6 twips
// (22 bits), 5e7 pixels needs 31 bits.
TEST(Drawer, LongEdgesAreSplitAndPathsStayClosed) {
    // A signed 17-bit delta ends at 65535. The last case, 3300 pixels or 66000 twips, is just past
    // it; the second spans 2000000000 twips in x, just inside int32_t.
    const std::vector<std::vector<Step>> cases = {
        {{Step::Move, 0, 0, 0, 0}, {Step::Line, 0, 0, 100000, 0}, {Step::Line, 0, 0, 100000, 70000}},
        {{Step::Move, 0, 0, -5e7f, 0}, {Step::Line, 0, 0, 5e7f, 1}, {Step::Line, 0, 0, 0, 5e7f}},
        {{Step::Move, 0, 0, 10, 10}, {Step::Curve, 200000, 0, 300000, 300000}, {Step::Curve, -4e6f, 1e6f, 0, 50}},
        {{Step::Move, 0, 0, 0, 0}, {Step::Curve, 3300, 0, 3300, 3300}, {Step::Line, 0, 0, 0, 3300}},
    };
    for (const auto& steps : cases) {
        testing::internal::CaptureStderr();
        auto segs = DrawAndParse(steps, true);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        ExpectClosed(segs);
        for (const Step& s : steps) {
            // Splitting may add points but must not move the given ones, so each is looked up at
            // its own truncated twip position.
            int32_t x = static_cast<int32_t>(s.x * 20.0f), y = static_cast<int32_t>(s.y * 20.0f);
            EXPECT_TRUE(PassesThrough(segs, x, y)) << x << "," << y;
        }
    }
}

TEST(Drawer, SplitCurveStaysNearTheCurve) {
    auto segs = DrawAndParse({{Step::Move, 0, 0, 0, 0}, {Step::Curve, 20000, 0, 20000, 20000}}, false);
    // An unsplit curve would give just a move and one curve, and the loop below would then test
    // only the curve's given end.
    ASSERT_GT(segs.size(), 2u);
    for (const OutlineSegment& s : segs) {
        if (s.kind != SEG_CURVE) continue;
        // On the parabola x = 400000 * (2t - t^2), y = 400000 * t^2.
        double t = std::sqrt(s.y / 400000.0);
        // t is recovered from y, then x must agree within 2 twips, a tenth of a pixel. Only end
        // points are tested, not control points.
        EXPECT_NEAR(s.x, 400000 * (2 * t - t * t), 2.0);
    }
}

}  // namespace
