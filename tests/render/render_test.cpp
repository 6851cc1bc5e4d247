// The shape renderer on outlines built here: exact pixels of solid, bitmap,
// stroked and clipped shapes, antialiasing, and damaged or extreme input.
#include <gtest/gtest.h>
#include <tagwright/mem.h>
#include <tagwright/modules/shapeparse.h>
#include <tagwright/modules/swfrender.h>

#include <memory>
#include <vector>

namespace {

// An outline whose arrays live in the builder; the renderer copies what it needs.
struct Outline {
    // Style numbers count from 1 and 0 stands for no style, so the methods that add one return the
    // new size of the vector. The vectors may move while they grow, which is why `outline` gets
    // its pointers only in Get.
    std::vector<FillStyle> fills;
    std::vector<LineStyle> lines;
    std::vector<OutlineSegment> segs;
    ShapeOutline outline{};

    int Solid(uint32_t argb) {
        FillStyle f{};
        f.kind = FILL_SOLID;
        f.color = Rgba{uint8_t(argb >> 24), uint8_t(argb >> 16), uint8_t(argb >> 8), uint8_t(argb)};
        fills.push_back(f);
        return int(fills.size());
    }
    // Unsmoothed kinds unless asked: exact texels.
    int Bitmap(uint16_t id, Matrix m, bool clipped, bool smoothed = false) {
        FillStyle f{};
        f.kind = uint8_t((clipped ? FILL_CLIPPED : FILL_TILED) + (smoothed ? 0 : 2));
        f.bitmapId = id;
        f.matrix = m;
        fills.push_back(f);
        return int(fills.size());
    }
    int Line(uint16_t width, uint32_t argb) {
        lines.push_back(LineStyle{width, Rgba{uint8_t(argb >> 24), uint8_t(argb >> 16), uint8_t(argb >> 8), uint8_t(argb)}, 0, 0, 0, 0, 0, {}});
        return int(lines.size());
    }
    int Line(const LineStyle& style) {
        lines.push_back(style);
        return int(lines.size());
    }
    void Seg(int kind, int32_t x, int32_t y, int fill0, int fill1 = 0, int line = 0, int32_t cx = 0, int32_t cy = 0) {
        segs.push_back(OutlineSegment{kind, x, y, cx, cy, fill0, fill1, line, nullptr});
    }
    // Pixel rectangle (twips = 20 per pixel), filled with fill 0 = fill.
    void Rect(int x, int y, int w, int h, int fill, int line = 0) {
        Seg(SEG_MOVE, x * 20, y * 20, fill, 0, line);
        Seg(SEG_LINE, (x + w) * 20, y * 20, fill, 0, line);
        Seg(SEG_LINE, (x + w) * 20, (y + h) * 20, fill, 0, line);
        Seg(SEG_LINE, x * 20, (y + h) * 20, fill, 0, line);
        Seg(SEG_LINE, x * 20, y * 20, fill, 0, line);
    }
    const ShapeOutline* Get() {
        for (size_t i = 0; i + 1 < segs.size(); ++i) segs[i].next = &segs[i + 1];
        if (!segs.empty()) segs.back().next = nullptr;
        outline.fillStyles = fills.empty() ? nullptr : fills.data();
        outline.fillStyleCount = int32_t(fills.size());
        outline.lineStyles = lines.empty() ? nullptr : lines.data();
        outline.lineStyleCount = int32_t(lines.size());
        outline.segments = segs.empty() ? nullptr : segs.data();
        return &outline;
    }
};

// Packs a pixel as 0xAARRGGBB, the same order that Solid and Line take apart, so expected values
// can be written like the colours put in.
uint32_t Px(const Rgba& p) {
    return uint32_t(p.a) << 24 | uint32_t(p.r) << 16 | uint32_t(p.g) << 8 | p.b;
}

// A render buffer and its image, released at the end of the test.
struct Canvas {
    RenderBuffer buf{};
    std::unique_ptr<Rgba, decltype(&swf_Free)> image{nullptr, swf_Free};
    Canvas(int w, int h, bool aa = false, int multiplier = 1) { swf_RenderInit(&buf, 0, 0, w, h, aa, multiplier); }
    ~Canvas() { swf_RenderDelete(&buf); }
    void Add(Outline& o, const Matrix* m = nullptr, int depth = 1, int clip = 0) {
        swf_RenderAddShape(&buf, o.Get(), m, nullptr, depth, clip);
    }
    void Render() { image.reset(swf_RenderGetImage(&buf)); }
    uint32_t At(int x, int y) const { return Px(image.get()[y * buf.width + x]); }
    struct Expected {
        int x, y;
        uint32_t pixel;
    };
    void ExpectPixels(const std::vector<Expected>& pixels) const {
        for (const Expected& e : pixels) EXPECT_EQ(At(e.x, e.y), e.pixel) << e.x << "," << e.y;
    }
    int Count(uint32_t v) const {
        int n = 0;
        for (int i = 0; i < buf.width * buf.height; ++i) n += Px(image.get()[i]) == v;
        return n;
    }
};

// Scales are 16.16 fixed point, so 1 becomes 65536 and anything from 32768 up would not fit in 32
// bits. The translation is in twips.
Matrix Scale(double sx, double sy, int32_t tx = 0, int32_t ty = 0) {
    return Matrix{int32_t(sx * 65536), 0, tx, 0, int32_t(sy * 65536), ty};
}

TEST(Render, SolidRectanglePaintsExactlyItsPixels) {
    Canvas c(20, 20);
    Outline o;
    o.Rect(5, 5, 10, 10, o.Solid(0xFF0000FF));
    c.Add(o);
    c.Render();
    EXPECT_EQ(c.Count(0xFF0000FF), 100);
    EXPECT_EQ(c.Count(0), 300);
    EXPECT_EQ(c.At(5, 5), 0xFF0000FFu);
    EXPECT_EQ(c.At(14, 14), 0xFF0000FFu);
    // Right and bottom edges are exclusive: ten pixels from 5 on end at 14.
    EXPECT_EQ(c.At(15, 14), 0u);
}

// Half of each pixel of column 0 is covered: half coverage, 127.5 rounded up.
TEST(Render, AntialiasingCoversTheHalfCoveredPixelByHalf) {
    Canvas c(4, 4, true);
    Outline o;
    o.Seg(SEG_MOVE, 10, 0, 1);
    o.Seg(SEG_LINE, 80, 0, 1);
    o.Seg(SEG_LINE, 80, 80, 1);
    o.Seg(SEG_LINE, 10, 80, 1);
    o.Seg(SEG_LINE, 10, 0, 1);
    o.Solid(0xFFFFFFFF);
    c.Add(o);
    c.Render();
    EXPECT_EQ(c.At(0, 2), 0x80808080u);
    EXPECT_EQ(c.At(1, 2), 0xFFFFFFFFu);
}

// Premultiplied: red at 128/255 over white keeps white's 127/255.
TEST(Render, TranslucentFillBlendsOverBackground) {
    Canvas c(4, 4);
    swf_RenderSetBackgroundColour(&c.buf, 0xFFFFFFFF);
    Outline o;
    o.Rect(0, 0, 2, 2, o.Solid(0x80FF0000));
    c.Add(o);
    c.Render();
    EXPECT_EQ(c.At(1, 1), 0xFFFF7F7Fu);
    EXPECT_EQ(c.At(3, 3), 0xFFFFFFFFu);
}

TEST(Render, ClipLayerMasksTheDepthsUpToItsClipDepth) {
    Canvas c(30, 10);
    Outline clip, masked, atClip, above;
    clip.Rect(0, 0, 10, 10, clip.Solid(0xFF00FF00));
    masked.Rect(0, 0, 30, 5, masked.Solid(0xFFFF0000));
    atClip.Rect(0, 5, 30, 2, atClip.Solid(0xFF00FF00));
    above.Rect(20, 7, 10, 3, above.Solid(0xFF0000FF));
    c.Add(clip, nullptr, 1, 3);
    c.Add(masked, nullptr, 2);
    c.Add(atClip, nullptr, 3);
    c.Add(above, nullptr, 4);
    c.Render();
    EXPECT_EQ(c.At(5, 2), 0xFFFF0000u);    // inside the clip shape
    EXPECT_EQ(c.At(15, 2), 0u);            // outside: depth 2 hidden
    EXPECT_EQ(c.At(15, 6), 0u);            // depth 3 is masked too
    EXPECT_EQ(c.At(5, 6), 0xFF00FF00u);
    EXPECT_EQ(c.At(25, 8), 0xFF0000FFu);   // depth 4 untouched
    EXPECT_EQ(c.At(5, 8), 0u);             // the clip shape itself is not drawn
}

TEST(Render, HairlineStrokeIsOnePixelWide) {
    Canvas c(20, 20);
    Outline o;
    int line = o.Line(0, 0xFFFFFFFF);
    // 210 twips is 10.5 pixels, the middle of row 10, so a stroke of one pixel fills that row
    // without touching its neighbours.
    o.Seg(SEG_MOVE, 0, 210, 0);
    o.Seg(SEG_LINE, 400, 210, 0, 0, line);
    c.Add(o);
    c.Render();
    for (int x = 2; x < 18; ++x) {
        EXPECT_EQ(c.At(x, 10), 0xFFFFFFFFu) << x;
        EXPECT_EQ(c.At(x, 9), 0u) << x;
        EXPECT_EQ(c.At(x, 11), 0u) << x;
    }
}

TEST(Render, StrokesScaleWithThePlacementAndCoverFills) {
    Canvas c(40, 40);
    Outline o;
    // The stroke is 40 twips or 2 pixels wide and becomes 4 at scale 2. The top edge moves to y =
    // 10, so rows 8 to 11 are covered and row 7 stays empty.
    o.Rect(5, 5, 10, 10, o.Solid(0xFF0000FF), o.Line(40, 0xFFFF0000));
    Matrix twice = Scale(2, 2);
    c.Add(o, &twice);
    c.Render();
    EXPECT_EQ(c.At(20, 20), 0xFF0000FFu);
    EXPECT_EQ(c.At(20, 10), 0xFFFF0000u);  // on the top edge, 4 px wide at scale 2
    EXPECT_EQ(c.At(20, 8), 0xFFFF0000u);
    EXPECT_EQ(c.At(20, 7), 0u);
}

// A 2 x 2 bitmap with one colour per texel, 4 pixels a texel.
const Rgba kTexels[4] = {{255, 255, 0, 0}, {255, 0, 255, 0}, {255, 0, 0, 255}, {255, 255, 255, 255}};

TEST(Render, BitmapFillsTileOrClampAndFollowThePlacement) {
    struct Case {
        const char* name;
        bool clipped;
        Matrix place;
        int x, y;
        uint32_t expected;
    };
    const Matrix none = Scale(1, 1);
    // Maps (x, y) to (16 - y, x) in pixels. The centre of pixel (5, 1), in the second column, goes
    // from (5.5, 1.5) to (14.5, 5.5), hence the expected green at (14, 5).
    const Matrix rotate{0, -65536, 320, 65536, 0, 0};  // 90 degrees, then 16 px right
    const Case cases[] = {
        {"first texel", true, none, 1, 1, 0xFFFF0000},
        {"second column", true, none, 5, 1, 0xFF00FF00},
        {"second row", true, none, 1, 5, 0xFF0000FF},
        {"clamped right", true, none, 14, 1, 0xFF00FF00},
        {"clamped corner", true, none, 14, 14, 0xFFFFFFFF},
        {"tiled right", false, none, 9, 1, 0xFFFF0000},
        {"tiled corner", false, none, 13, 13, 0xFFFFFFFF},
        {"rotated first texel", true, rotate, 14, 1, 0xFFFF0000},
        {"rotated second column", true, rotate, 14, 5, 0xFF00FF00},
        {"rotated second row", true, rotate, 10, 1, 0xFF0000FF},
    };
    for (const Case& k : cases) {
        Canvas c(16, 16);
        swf_RenderAddBitmap(&c.buf, 7, kTexels, 2, 2);
        Outline o;
        // The bitmap covers 8 of the shape's 16 pixels each way. Beyond that a clipped fill
        // repeats its last texel, while a tiled one starts over: 9 mod 8 = 1 is the first texel
        // again, 13 mod 8 = 5 the second.
        o.Rect(0, 0, 16, 16, o.Bitmap(7, Scale(80, 80), k.clipped));
        c.Add(o, &k.place);
        c.Render();
        EXPECT_EQ(c.At(k.x, k.y), k.expected) << k.name;
    }
}

// A fill translated inside its shape stays on the shape when the placement
// scales: the placement's scale applies to the fill's translation too.
TEST(Render, BitmapFillTranslationIsScaledWithItsShape) {
    Canvas c(40, 40);
    swf_RenderAddBitmap(&c.buf, 7, kTexels, 2, 2);
    Outline o;
    o.Rect(5, 5, 8, 8, o.Bitmap(7, Scale(80, 80, 100, 100), true));
    Matrix twice = Scale(2, 2);
    c.Add(o, &twice);
    c.Render();
    EXPECT_EQ(c.At(10, 10), 0xFFFF0000u);
    // The fill's offset of 5 pixels doubles to 10 and a texel to 8, so the first texel covers 10
    // to 17. With an unscaled offset it would end at 12, and this pixel would show another colour.
    EXPECT_EQ(c.At(17, 17), 0xFFFF0000u);
    EXPECT_EQ(c.At(18, 10), 0xFF00FF00u);
    EXPECT_EQ(c.At(10, 18), 0xFF0000FFu);
    EXPECT_EQ(c.At(25, 25), 0xFFFFFFFFu);
}

TEST(Render, PremultipliedBitmapOverBlackKeepsItsPixels) {
    const Rgba px[2] = {{128, 64, 32, 0}, {0, 0, 0, 0}};
    Canvas c(2, 1);
    swf_RenderSetBackgroundColour(&c.buf, 0xFF000000);
    swf_RenderAddBitmap(&c.buf, 1, px, 2, 1);
    Outline o;
    o.Rect(0, 0, 2, 1, o.Bitmap(1, Scale(20, 20), true));
    c.Add(o);
    c.Render();
    // The red of 64 is already multiplied by its alpha of 128. It must arrive as 0x40; multiplying
    // once more would leave about half of it.
    EXPECT_EQ(c.At(0, 0), 0xFF402000u);
    EXPECT_EQ(c.At(1, 0), 0xFF000000u);
}

// Clipped fills repeat the edge texels: rows against the height, columns
// against the width, also when they differ.
TEST(Render, WideBitmapClampsRowsToItsHeight) {
    const Rgba px[3] = {{255, 255, 0, 0}, {255, 0, 255, 0}, {255, 0, 0, 255}};
    for (bool smoothed : {false, true}) {
        Canvas c(5, 4);
        swf_RenderAddBitmap(&c.buf, 1, px, 3, 1);
        Outline o;
        o.Rect(0, 0, 5, 4, o.Bitmap(1, Scale(20, 20), true, smoothed));
        c.Add(o);
        c.Render();
        c.ExpectPixels({{0, 3, 0xFFFF0000}, {1, 3, 0xFF00FF00}, {4, 3, 0xFF0000FF}, {4, 0, 0xFF0000FF}});
    }
}

TEST(Render, DamagedShapesAreReportedNotFollowed) {
    testing::internal::CaptureStderr();
    Canvas c(10, 10);
    Outline noStyles, badLine, unknownBitmap;
    noStyles.Rect(0, 0, 5, 5, 3);       // fill index without fill styles
    badLine.Rect(0, 5, 5, 5, badLine.Solid(0xFF00FF00), 9);  // line 9 of none
    unknownBitmap.Rect(5, 0, 5, 5, unknownBitmap.Bitmap(99, Scale(20, 20), true));
    c.Add(noStyles, nullptr, 1);
    c.Add(badLine, nullptr, 2);
    c.Add(unknownBitmap, nullptr, 3);
    c.Render();
    const std::string err = testing::internal::GetCapturedStderr();
    // The three shapes cover separate areas. A bad fill index paints nothing, a bad line index
    // still leaves the fill, and an unknown bitmap is replaced by opaque red.
    EXPECT_EQ(c.At(2, 2), 0u);
    EXPECT_EQ(c.At(2, 7), 0xFF00FF00u);
    EXPECT_EQ(c.At(7, 2), 0xFFFF0000u);
    EXPECT_NE(err.find("Fill style out of bounds (3>0)"), std::string::npos) << err;
    EXPECT_NE(err.find("Line style out of bounds (9>0)"), std::string::npos) << err;
    EXPECT_NE(err.find("Shape references unknown bitmap 99"), std::string::npos) << err;
}

// Extreme geometry: an edge 10^9 rows tall is clipped to the raster, a large
// curve under a large zoom flattens without overflow, and edges above or
// right of the raster add nothing.
TEST(Render, ExtremeGeometryIsClippedToTheRaster) {
    Canvas c(20, 20);
    Outline tall, curve, outside;
    // 1000000 twips are 50000 pixels, times 20000 the 10^9 rows on either side of the raster. The
    // width of 100 twips becomes 100000 pixels, so this shape covers every column.
    tall.Seg(SEG_MOVE, 0, -1000000, 0);
    tall.Seg(SEG_LINE, 100, -1000000, 1);
    tall.Seg(SEG_LINE, 100, 1000000, 1);
    tall.Seg(SEG_LINE, 0, 1000000, 1);
    tall.Seg(SEG_LINE, 0, -1000000, 1);
    tall.Solid(0xFFFF0000);
    Matrix zoom = Scale(20000, 20000);
    // A half disc of radius 2^20 twips under a zoom of 1000, its chord on
    // the raster's column 10 and its bulge far to the right: every flattened
    // point lies near 2^30 twips.
    curve.Seg(SEG_MOVE, 0, -1048576, 0);
    // The curve's middle lies halfway to the control point, at x = 2097152 / 2 = 2^20, as far out
    // as its ends are up and down.
    curve.Seg(SEG_CURVE, 0, 1048576, 1, 0, 0, 2097152, 0);
    curve.Seg(SEG_LINE, 0, -1048576, 1);
    curve.Solid(0xFF00FF00);
    Matrix shifted = Scale(1000, 1000, 200, 0);
    outside.Rect(30, -40, 10, 10, outside.Solid(0xFF0000FF));
    c.Add(tall, &zoom, 1);
    // Drawn at depth 2 over the first shape, and shifted by 200 twips, so columns 0 to 9 stay red
    // and green begins at column 10.
    c.Add(curve, &shifted, 2);
    c.Add(outside, nullptr, 3);
    c.Render();
    EXPECT_EQ(c.At(0, 0), 0xFFFF0000u);
    EXPECT_EQ(c.At(9, 19), 0xFFFF0000u);
    EXPECT_EQ(c.At(10, 0), 0xFF00FF00u);
    EXPECT_EQ(c.At(19, 19), 0xFF00FF00u);
    EXPECT_EQ(c.Count(0xFF0000FF), 0);
}

TEST(Render, MultiplierAndOriginShiftTheRaster) {
    RenderBuffer buf{};
    swf_RenderInit(&buf, 2, 3, 5, 5, false, 2);
    EXPECT_EQ(buf.width, 10);
    Outline o;
    // The rectangle sits on the raster's origin (2, 3), so it lands in the top left corner, where
    // the multiplier makes its single pixel 2 x 2. Indexes 0 and 11 are two opposite corners of
    // that block in rows of ten.
    o.Rect(2, 3, 1, 1, o.Solid(0xFFFFFFFF));
    swf_RenderAddShape(&buf, o.Get(), nullptr, nullptr, 1, 0);
    Rgba* image = swf_RenderGetImage(&buf);
    int lit = 0;
    for (int i = 0; i < 100; ++i) lit += image[i].a == 255;
    EXPECT_EQ(lit, 4);
    EXPECT_EQ(image[0].a, 255);
    EXPECT_EQ(image[11].a, 255);
    swf_Free(image);
    // Clearing drops the shapes added so far but keeps the buffer usable, so the next image comes
    // out empty.
    swf_RenderClear(&buf);
    image = swf_RenderGetImage(&buf);
    EXPECT_EQ(image[0].a, 0);
    swf_Free(image);
    swf_RenderDelete(&buf);
    EXPECT_EQ(buf.state, nullptr);
}

}  // namespace

// Line styles of DEFINESHAPE4: caps, joins, no-scale flags and strokes
// painted with a fill, on a 10 px wide polyline from (10, 10) right to
// (30, 10) and down to (30, 30).
TEST(Render, StrokeCapsJoinsFlagsAndFills) {
    struct Case {
        const char* name;
        uint8_t cap, join, flags;
        double scale;  // placement
        std::vector<Canvas::Expected> pixels;
    };
    const uint32_t red = 0xFFFF0000;
    const Case cases[] = {
        // Round caps reach 5 px beyond the start along the line, not at its corners.
        {"round cap", SWF_CAP_ROUND, SWF_JOIN_ROUND, 0, 1, {{6, 10, red}, {5, 5, 0}}},
        {"no cap", SWF_CAP_NONE, SWF_JOIN_ROUND, 0, 1, {{9, 10, 0}, {10, 10, red}}},
        {"square cap", SWF_CAP_SQUARE, SWF_JOIN_ROUND, 0, 1, {{5, 5, red}, {5, 14, red}, {4, 10, 0}}},
        // The outer corner at (35, 5): covered by a miter, cut by a bevel and a round join.
        {"miter join", SWF_CAP_NONE, SWF_JOIN_MITER, 0, 1, {{34, 5, red}}},
        {"bevel join", SWF_CAP_NONE, SWF_JOIN_BEVEL, 0, 1, {{34, 5, 0}, {31, 7, red}}},
        {"round join", SWF_CAP_NONE, SWF_JOIN_ROUND, 0, 1, {{34, 5, 0}, {33, 7, red}}},
        // Placed at half size: the width halves, unless neither axis scales it.
        {"scaled", SWF_CAP_NONE, SWF_JOIN_ROUND, 0, 0.5, {{10, 5, red}, {10, 8, 0}}},
        {"no scale", SWF_CAP_NONE, SWF_JOIN_ROUND, SWF_LINE_NOHSCALE | SWF_LINE_NOVSCALE, 0.5,
         {{10, 5, red}, {8, 9, red}, {8, 10, 0}}},
    };
    for (const Case& k : cases) {
        Canvas c(40, 40);
        Outline o;
        LineStyle ls{};
        ls.width = 200;
        ls.color = Rgba{255, 255, 0, 0};
        ls.startCap = ls.endCap = k.cap;
        ls.join = k.join;
        ls.flags = k.flags;
        ls.miterLimit = 3 << 8;
        const int line = o.Line(ls);
        o.Seg(SEG_MOVE, 200, 200, 0);
        o.Seg(SEG_LINE, 600, 200, 0, 0, line);
        o.Seg(SEG_LINE, 600, 600, 0, 0, line);
        const Matrix m = Scale(k.scale, k.scale);
        c.Add(o, &m);
        c.Render();
        SCOPED_TRACE(k.name);
        c.ExpectPixels(k.pixels);
    }
}

TEST(Render, StrokeWithAFillStyleIsPaintedWithIt) {
    Canvas c(20, 10);
    swf_RenderAddBitmap(&c.buf, 7, kTexels, 2, 2);
    Outline o;
    LineStyle ls{};
    ls.width = 200;
    ls.color = Rgba{255, 255, 255, 255};  // not used
    ls.startCap = ls.endCap = SWF_CAP_NONE;
    ls.flags = SWF_LINE_HASFILL;
    ls.fill.kind = FILL_TILED_HARD;
    ls.fill.bitmapId = 7;
    ls.fill.matrix = Scale(100, 100);  // texels 5 px
    const int line = o.Line(ls);
    o.Seg(SEG_MOVE, 0, 100, 0);
    o.Seg(SEG_LINE, 400, 100, 0, 0, line);
    c.Add(o);
    c.Render();
    c.ExpectPixels({{2, 2, 0xFFFF0000}, {7, 2, 0xFF00FF00}, {2, 7, 0xFF0000FF}, {12, 7, 0xFF0000FF}});
}

// Paint order: draws go over what is drawn; masks limit them, nest and come
// off again; layers composite as a whole.
struct Drawn : Canvas {
    using Canvas::Canvas;
    void Draw(Outline& o, const Matrix* m = nullptr, const ColorTransform* cx = nullptr) {
        swf_RenderDrawShape(&buf, o.Get(), m, cx);
    }
};

TEST(RenderDraw, LaterDrawsCoverEarlierOnesAndKeptShapesGoOverBoth) {
    Drawn c(10, 10);
    Outline red, blue, green;
    red.Rect(0, 0, 6, 6, red.Solid(0xFFFF0000));
    blue.Rect(3, 3, 6, 6, blue.Solid(0xFF0000FF));
    green.Rect(0, 0, 2, 2, green.Solid(0xFF00FF00));
    c.Add(green);
    c.Draw(red);
    c.Draw(blue);
    c.Render();
    c.ExpectPixels({{1, 1, 0xFF00FF00}, {2, 2, 0xFFFF0000}, {4, 4, 0xFF0000FF}, {9, 0, 0}});
}

// Taking gives the image getting gives and leaves the buffer cleared, with or
// without paint-order draws under the kept shapes.
TEST(RenderDraw, TakenImageIsTheImageAndClearsTheBuffer) {
    for (bool drawn : {true, false}) {
        Drawn c(10, 10);
        swf_RenderSetBackgroundColour(&c.buf, 0xFF102030);
        Outline red, green;
        red.Rect(0, 0, 6, 6, red.Solid(0xFFFF0000));
        green.Rect(0, 0, 2, 2, green.Solid(0xFF00FF00));
        c.Add(green);
        if (drawn) c.Draw(red);
        c.Render();
        std::unique_ptr<Rgba, decltype(&swf_Free)> taken{swf_RenderTakeImage(&c.buf), swf_Free};
        ASSERT_TRUE(taken) << drawn;
        for (int i = 0; i < 100; ++i) EXPECT_EQ(Px(taken.get()[i]), Px(c.image.get()[i])) << drawn << " " << i;
        c.Render();
        EXPECT_EQ(c.Count(0xFF102030), 100) << drawn;
        c.Draw(green);
        taken.reset(swf_RenderTakeImage(&c.buf));
        EXPECT_EQ(Px(taken.get()[0]), 0xFF00FF00u) << drawn;
        EXPECT_EQ(Px(taken.get()[99]), 0xFF102030u) << drawn;
    }
    RenderBuffer none{};
    EXPECT_EQ(swf_RenderTakeImage(&none), nullptr);
}

// The background shows wherever no opaque paint covers a row whole, also
// under draws that cover a row in parts, translucently or only partly, and
// the image taken or got is the same.
TEST(RenderDraw, BackgroundStaysUnderAllButOpaqueWholeRows) {
    const Rgba texels[3] = {{255, 255, 0, 0}, {255, 0, 255, 0}, {128, 0, 0, 128}};
    for (bool take : {false, true}) {
        Drawn c(6, 6);
        swf_RenderSetBackgroundColour(&c.buf, 0xFF102030);
        swf_RenderAddBitmap(&c.buf, 1, texels, 2, 1);  // opaque red, green
        swf_RenderAddBitmap(&c.buf, 2, texels + 1, 2, 1);  // green, translucent blue
        Outline opaque, translucent, bitmap, shifted, halfBlue, left, right;
        opaque.Rect(0, 0, 6, 1, opaque.Solid(0xFFFFFFFF));
        translucent.Rect(0, 1, 6, 1, translucent.Solid(0x80FF0000));
        // Texel for texel, its ends clamped (two pixels left of the bitmap).
        bitmap.Rect(0, 2, 6, 1, bitmap.Bitmap(1, Scale(20, 20, 40, 0), true));
        shifted.Rect(0, 3, 6, 1, shifted.Bitmap(2, Scale(20, 20), true));
        halfBlue.Rect(0, 0, 6, 6, halfBlue.Solid(0x800000FF));
        left.Rect(0, 4, 3, 1, left.Solid(0xFF00FF00));
        right.Rect(3, 4, 3, 1, right.Solid(0xFF00FF00));
        for (Outline* o : {&opaque, &translucent, &bitmap, &shifted, &left, &right}) c.Draw(*o);
        swf_RenderPushLayer(&c.buf);
        c.Draw(halfBlue);
        swf_RenderPopLayer(&c.buf, 0, nullptr);
        if (take) c.image.reset(swf_RenderTakeImage(&c.buf));
        else c.Render();
        SCOPED_TRACE(take);
        // Half blue (alpha 128) over white, red over the background, the
        // bitmap's rows, green, the background.
        c.ExpectPixels({{0, 0, 0xFF7F7FFF}, {5, 1, 0xFF44088C}, {0, 2, 0xFF7F0080}, {2, 2, 0xFF7F0080},
                        {3, 2, 0xFF007F80}, {0, 3, 0xFF007F80}, {5, 3, 0xFF0408CC}, {4, 4, 0xFF007F80},
                        {3, 5, 0xFF081098}});
    }
}

TEST(RenderDraw, MasksIntersectWhileNestedAndComeOffInTurn) {
    Drawn c(10, 10);
    Outline left, top, all, stroke;
    left.Rect(0, 0, 5, 10, left.Solid(0x10203040));  // colour is ignored
    top.Rect(0, 0, 10, 5, top.Solid(0xFF000000));
    all.Rect(0, 0, 10, 10, all.Solid(0xFFFFFFFF));
    // A mask takes fills only: this stroke widens nothing.
    int line = stroke.Line(200, 0xFFFFFFFF);
    stroke.Seg(SEG_MOVE, 0, 180, 0);
    stroke.Seg(SEG_LINE, 200, 180, 0, 0, line);
    swf_RenderBeginMask(&c.buf);
    c.Draw(left);
    c.Draw(stroke);
    swf_RenderEndMask(&c.buf);
    swf_RenderBeginMask(&c.buf);
    c.Draw(top);
    swf_RenderEndMask(&c.buf);
    c.Draw(all);  // top-left quarter only
    swf_RenderPopMask(&c.buf);
    Outline grey;
    grey.Rect(0, 5, 10, 5, grey.Solid(0xFF808080));
    c.Draw(grey);  // bottom-left quarter
    swf_RenderPopMask(&c.buf);
    Outline spot;
    spot.Rect(9, 9, 1, 1, spot.Solid(0xFF0000FF));
    c.Draw(spot);  // no mask left
    c.Render();
    c.ExpectPixels({{2, 2, 0xFFFFFFFF}, {2, 7, 0xFF808080}, {7, 2, 0}, {7, 9, 0}, {9, 9, 0xFF0000FF}});
}

TEST(RenderDraw, LayerCompositesAsAWholeThroughItsColourTransform) {
    Drawn c(10, 2);
    swf_RenderSetBackgroundColour(&c.buf, 0xFFFFFFFF);
    Outline a, b;
    a.Rect(0, 0, 6, 2, a.Solid(0xFFFF0000));
    b.Rect(4, 0, 6, 2, b.Solid(0xFFFF0000));
    const ColorTransform half{128, 0, 256, 0, 256, 0, 256, 0};
    swf_RenderPushLayer(&c.buf);
    c.Draw(a);
    c.Draw(b);
    EXPECT_EQ(swf_RenderPopLayer(&c.buf, 0, &half), SWF_OK);
    c.Render();
    // Where both red shapes overlap the layer is as translucent as elsewhere
    // (alpha 255 * 128 / 256 = 127).
    c.ExpectPixels({{1, 0, 0xFFFF8080}, {5, 0, 0xFFFF8080}, {9, 1, 0xFFFF8080}});
}

TEST(RenderDraw, LayerResultsForBlendModesNestingAndMisuse) {
    Drawn c(4, 4);
    EXPECT_EQ(swf_RenderPopLayer(&c.buf, 0, nullptr), SWF_ESTATE);
    swf_RenderPushLayer(&c.buf);
    EXPECT_EQ(swf_RenderPopLayer(&c.buf, 3, nullptr), SWF_OK);  // multiply, drawn
    swf_RenderPushLayer(&c.buf);
    EXPECT_EQ(swf_RenderPopLayer(&c.buf, 15, nullptr), SWF_EDATA);
    for (int i = 0; i <= SWF_RENDER_MAX_LAYERS; ++i) swf_RenderPushLayer(&c.buf);
    Outline o;
    o.Rect(0, 0, 4, 4, o.Solid(0xFF00FF00));
    c.Draw(o);  // goes to the deepest layer there is
    EXPECT_EQ(swf_RenderPopLayer(&c.buf, 0, nullptr), SWF_ELIMIT);
    for (int i = 0; i < SWF_RENDER_MAX_LAYERS; ++i) EXPECT_EQ(swf_RenderPopLayer(&c.buf, 1, nullptr), SWF_OK);
    c.Render();
    EXPECT_EQ(c.At(2, 2), 0xFF00FF00u);
}

// Blend modes over a grey background (128) of a layer holding opaque
// (200, 100, 0) on the left half and half-transparent (100, 0, 200), alpha
// 128, on the right; the pixels as the blend formulas give them, rounded.
// Alpha and erase act on an enclosing layer: on the stage they draw nothing.
TEST(RenderDraw, LayersBlendWithWhatIsBelow) {
    struct Case {
        int mode;
        uint32_t left, right;
    };
    const Case cases[] = {
        {3, 0xFF643200, 0xFF594072},   // multiply
        {4, 0xFFE4B280, 0xFF9980B2},   // screen
        {5, 0xFFC88080, 0xFF8080A4},   // lighten
        {6, 0xFF806400, 0xFF724080},   // darken
        {7, 0xFF481C80, 0xFF4E8064},   // difference
        {8, 0xFFFFE480, 0xFFB280E4},   // add
        {9, 0xFF001C80, 0xFF4E801C},   // subtract
        {10, 0xFF7F7F7F, 0xFF808080},  // invert: 255 - 128 where the layer is opaque, half that at half alpha
        {12, 0xFF808080, 0xFF808080},  // erase: on the stage, outside any layer, nothing
        {14, 0xFFC86400, 0xFF7240A4},  // hard light
    };
    for (const Case& k : cases) {
        Drawn c(2, 1);
        swf_RenderSetBackgroundColour(&c.buf, 0xFF808080);
        Outline left, right;
        left.Rect(0, 0, 1, 1, left.Solid(0xFFC86400));
        right.Rect(1, 0, 1, 1, right.Solid(0x806400C8));
        swf_RenderPushLayer(&c.buf);
        c.Draw(left);
        c.Draw(right);
        EXPECT_EQ(swf_RenderPopLayer(&c.buf, k.mode, nullptr), SWF_OK);
        c.Render();
        SCOPED_TRACE(k.mode);
        c.ExpectPixels({{0, 0, k.left}, {1, 0, k.right}});
    }
}

// 10,000 edges, each across the whole raster, are drawn (memory follows the
// edges, not edges times rows); a draw past the per-image edge limit is not
// drawn, and noted once, and a later one that fits is.
TEST(RenderDraw, LongEdgesAreDrawnAndEdgesBeyondTheLimitAreNoted) {
    Drawn c(200, 200);
    Outline many;
    many.Solid(0xFFFFFFFF);
    // 5000 strips 3/4 px wide, 25 over each column: an odd count covers it.
    for (int i = 0; i < 5000; ++i) {
        const int x = 20 * (i % 200);
        many.Seg(SEG_MOVE, x, -100000, 0);
        many.Seg(SEG_LINE, x, 100000, 1);
        many.Seg(SEG_LINE, x + 15, 100000, 1);
        many.Seg(SEG_LINE, x + 15, -100000, 1);
        many.Seg(SEG_LINE, x, -100000, 1);
    }
    c.Draw(many);
    c.Render();
    EXPECT_EQ(c.Count(0xFFFFFFFF), 200 * 200);
    Outline half;  // just over half the limit in lines, as small triangles
    half.Solid(0xFFFF0000);
    for (int i = 0; i <= SWF_RENDER_MAX_EDGES / 6; ++i) {
        half.Seg(SEG_MOVE, 0, i % 4000, 0);
        half.Seg(SEG_LINE, 20, i % 4000, 1);
        half.Seg(SEG_LINE, 0, i % 4000 + 1, 1);
        half.Seg(SEG_LINE, 0, i % 4000, 1);
    }
    Outline spot;
    spot.Rect(0, 0, 1, 1, spot.Solid(0xFF0000FF));
    testing::internal::CaptureStderr();
    c.Draw(half);
    c.Draw(half);
    c.Draw(half);
    c.Draw(spot);
    const std::string err = testing::internal::GetCapturedStderr();
    c.Render();
    EXPECT_EQ(c.At(0, 0), 0xFF0000FFu);
    EXPECT_EQ(c.At(0, 2), 0xFFFF0000u);  // the first half
    EXPECT_NE(err.find("Note: more than 4194304 edges"), std::string::npos) << err;
    EXPECT_EQ(err.find("Note", 1), std::string::npos) << err;
}
