// Hostile shapes drawn by stillreel: small movies whose shapes hold 10,000
// edges across the whole stage, or 10 million curves, stay within 1 GB of
// memory (the child's peak, read through wait4) and end with status 0; the
// shape past the renderer's edge limit is noted and left out.
#include <gtest/gtest.h>
#include <tagwright/bitio.h>
#include <tagwright/modules/placement.h>
#include <tagwright/modules/shape.h>
#include <tagwright/movie.h>

#include <cstdio>
#include <functional>

#include "movieholder.h"
#include "peakmemory.h"
#include "testutil.h"

namespace {

constexpr long kBoundKb = 1024 * 1024;

// A compressed movie of one 1024 x 768 frame showing one DEFINESHAPE3 with a
// solid fill, whose records `edges` writes after a move to (0, 0).
std::vector<uint8_t> OneShapeMovie(const std::function<void(Tag*, Shape*)>& edges) {
    testutil::OwnedMovie movie;
    movie.m.fileVersion = 8;
    movie.m.movieSize = Rect{0, 0, 1024 * 20, 768 * 20};
    Tag* t = testutil::AddTag(movie.m, nullptr, ST_DEFINESHAPE3);
    // Room for all the records at once: a tag grows 128 bytes at a time,
    // which takes minutes for 17 MB of curves.
    const std::vector<uint8_t> room(24 << 20);
    SetBlock(t, room.data(), int(room.size()));
    t->length = 0;
    Shape* s = nullptr;
    swf_ShapeCreate(&s);
    const Rgba white{255, 255, 255, 255};
    swf_ShapeAppendSolidFill(s, &white);
    SetU16(t, 1);
    swf_SetRect(t, &movie.m.movieSize);
    swf_WriteShapePrelude(t, s);
    swf_ShapeMoveAndUseStyles(t, s, 0, 0, 0, 1, 0);
    edges(t, s);
    swf_ShapeEndRecords(t);
    swf_ShapeDestroy(s);
    t = swf_AddTag(t, ST_PLACEOBJECT2);
    const Matrix identity{0x10000, 0, 0, 0, 0x10000, 0};
    swf_PlaceCharacter(t, 1, 1, &identity, nullptr, nullptr);
    t = swf_AddTag(t, ST_SHOWFRAME);
    swf_AddTag(t, ST_END);
    return testutil::WriteToMemory(movie.m, SWF_FILE_ZLIB);
}

TEST(RenderHostile, LongEdgesAndMillionsOfCurvesStayWithinTheBounds) {
    struct Case {
        const char* name;
        std::function<void(Tag*, Shape*)> edges;
        bool noted;  // past the edge limit
    };
    const Case cases[] = {
        {"10,000 edges down and up the whole stage",
         [](Tag* t, Shape* s) {
             for (int i = 0; i < 5000; ++i) {
                 swf_ShapeStraightEdge(t, s, 2, 768 * 20);
                 swf_ShapeStraightEdge(t, s, 2, -768 * 20);
             }
         },
         false},
        {"10 million curves of a twip",
         [](Tag* t, Shape* s) {
             for (int i = 0; i < 5000000; ++i) {
                 swf_ShapeSetCurve(t, s, 1, 0, 0, 1);
                 swf_ShapeSetCurve(t, s, -1, 0, 0, -1);
             }
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testutil::ScratchDir dir;
        testutil::WriteFile(dir / "movie.swf", OneShapeMovie(c.edges));
        const testutil::PeakRun r =
            testutil::RunMeasured(std::string(STILLREEL_BIN) + " " + (dir / "movie.swf") + " -o " + (dir / "f.png"), dir);
        std::printf("  %s: peak %ld MB\n", c.name, r.peakKb / 1024);
        EXPECT_EQ(r.run.status, 0) << r.run.err;
        EXPECT_GT(r.peakKb, 0);
        EXPECT_LT(r.peakKb, kBoundKb);
        EXPECT_EQ(r.run.err.find("Note: more than 4194304 edges") != std::string::npos, c.noted) << r.run.err;
    }
}

}  // namespace
