/*
 * Builds morph shape tags byte by byte, parses them at chosen ratios and compares the blended
 * outline, styles and bounds with values worked out by hand. Square and Gradient2 pass callbacks
 * for the styles and both edge lists to MorphBody, which writes the fields in order, uses Edges
 * for each list and then fills in the offset. MorphBody also leaves that offset's position in
 * lastOffsetAt, which the next body overwrites, so it must be used before another one is built.
 * The last test cuts both bodies at every length and also tries a bad offset and a wrong tag type.
 */
#include <tagwright/modules/morph.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <tagwright/movie.h>
#include "outline_lines.h"
#include "tagholder.h"

namespace {

using testutil::OwnedTag;

using outlinetest::Lines;
using outlinetest::OutlineBox;

// Bytes go out as r, g, b, a, while the Rgba initialisers in the expected cases below list alpha
// first.
void Rgba4(Tag* t, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    for (uint8_t v : {r, g, b, a}) SetU8(t, v);
}

// Records with the builder's writers into their own bit run; the index
// widths are the caller's.
using Records = std::function<void(Tag*, Shape*)>;

void Edges(Tag* t, int fillBits, int lineBits, const Records& records) {
    // This Shape serves only to carry the index widths to the record writers.
    Shape s{};
    s.fillBits = uint16_t(fillBits);
    s.lineBits = uint16_t(lineBits);
    // The widths byte must start on a byte boundary, so bits pending from earlier writes are
    // closed first.
    swf_TagEndBitRun(t);
    // Fill width sits in the high four bits and line width in the low four, so neither may exceed
    // 15; widths 1 and 2 give 0x12.
    SetU8(t, uint8_t(fillBits << 4 | lineBits));
    records(t, &s);
    swf_ShapeEndRecords(t);
}

// Where the last body's end edges' offset went.
uint32_t lastOffsetAt = 0;

// A morph shape body field by field: id, bounds (and edge bounds and flags
// in DEFINEMORPHSHAPE2), the end edges' offset, the styles, the start and
// the end edges.
void MorphBody(Tag* t, Rect start, Rect end, const std::function<void(Tag*)>& styles, int fillBits, int lineBits,
               const Records& startEdges, const Records& endEdges) {
    SetU16(t, 1);
    swf_SetRect(t, &start);
    // Rectangles are bit-packed with varying length; each one has to start on a fresh byte.
    swf_TagEndBitRun(t);
    swf_SetRect(t, &end);
    if (t->id == ST_DEFINEMORPHSHAPE2) {
        // The edge bounds are inset by 10 at the start and 20 at the end, so they blend
        // differently from the outer bounds: 0..400 and 0..800 become 10..390 and 20..780, halfway
        // 15..585.
        Rect inStart{start.xmin + 10, start.ymin + 10, start.xmax - 10, start.ymax - 10};
        Rect inEnd{end.xmin + 20, end.ymin + 20, end.xmax - 20, end.ymax - 20};
        swf_TagEndBitRun(t);
        swf_SetRect(t, &inStart);
        swf_TagEndBitRun(t);
        swf_SetRect(t, &inEnd);
        SetU8(t, SWF_SHAPE4_NONSCALING_STROKES);
    }
    // The position is kept as an index, which stays valid even if later writes move the tag's
    // data.
    uint32_t offsetAt = t->length;
    lastOffsetAt = offsetAt;
    SetU32(t, 0);
    styles(t);
    Edges(t, fillBits, lineBits, startEdges);
    // The offset counts from the byte after its own four-byte field to the widths byte of the end
    // edges, so it can be known only once the start edges are written. The loop stores it low byte
    // first.
    uint32_t offset = t->length - offsetAt - 4;
    for (int i = 0; i < 4; i++) t->data[offsetAt + uint32_t(i)] = uint8_t(offset >> (8 * i));
    // The end edges carry geometry only, hence zero index widths; styles are selected by the start
    // edges.
    Edges(t, 0, 0, endEdges);
}

// One solid fill from opaque red to half-transparent blue, one line from
// 20 twips black to 60 twips white. The start's straight edge pairs with an
// end curve, its curve with an end straight edge.
void Square(Tag* t) {
    MorphBody(
        t, Rect{0, 0, 1000, 1000}, Rect{0, 0, 2000, 3000},
        [](Tag* t) {
            SetU8(t, 1);
            SetU8(t, FILL_SOLID);
            Rgba4(t, 255, 0, 0, 255);
            Rgba4(t, 0, 0, 255, 128);
            SetU8(t, 1);
            // Each property is written as a start and end pair: both widths first, then both
            // colours.
            SetU16(t, 20);
            SetU16(t, 60);
            Rgba4(t, 0, 0, 0, 255);
            Rgba4(t, 255, 255, 255, 255);
        },
        1, 1,
        [](Tag* t, Shape* s) {
            swf_ShapeMoveAndUseStyles(t, s, 0, 0, 1, 1, 0);
            swf_ShapeStraightEdge(t, s, 1000, 0);
            swf_ShapeStraightEdge(t, s, 0, 1000);
            // The control point is relative to the pen and the end point to the control point:
            // from (1000,1000) this gives control (500,1500) and end (0,1000).
            swf_ShapeSetCurve(t, s, -500, 500, -500, -500);
            swf_ShapeStraightEdge(t, s, 0, -1000);
        },
        [](Tag* t, Shape* s) {
            swf_ShapeMoveTo(t, s, 100, 200);
            swf_ShapeStraightEdge(t, s, 2000, 0);
            swf_ShapeSetCurve(t, s, 500, 1500, -500, 1500);
            swf_ShapeStraightEdge(t, s, -2000, 0);
            swf_ShapeStraightEdge(t, s, 0, -3000);
        });
}

// Ratio 32768 is 0.500008 of the way: halfway values round as the exact
// half would, a little up.
TEST(Morph, SquareAtTheStartHalfwayAndTheEnd) {
    struct Case {
        uint16_t ratio;
        // Each string reads kind (0 move, 1 line, 2 curve), end x and y, control x and y, the two
        // fill indexes and the line index.
        std::vector<std::string> lines;
        Rgba fill, line;
        uint16_t width;
        Rect bounds;
    };
    // When one side of a pair is straight, its control point is the middle of the edge, so the
    // second edge is a curve even at ratio 0, with control (1000,500). Halfway to the end's
    // (2600,1700) that becomes (1800,1100). Colours show the rounding: red falling from 255 to 0
    // gives 127, blue rising from 0 to 255 gives 128.
    const Case cases[] = {
        {0,
         {"0 0 0 0 0 1 0 1", "1 1000 0 0 0 1 0 1", "2 1000 1000 1000 500 1 0 1", "2 0 1000 500 1500 1 0 1",
          "1 0 0 0 0 1 0 1"},
         {255, 255, 0, 0},
         {255, 0, 0, 0},
         20,
         {0, 0, 1000, 1000}},
        {32768,
         {"0 50 100 0 0 1 0 1", "1 1550 100 0 0 1 0 1", "2 1550 2100 1800 1100 1 0 1", "2 50 2100 800 2350 1 0 1",
          "1 50 100 0 0 1 0 1"},
         {191, 127, 0, 128},
         {255, 128, 128, 128},
         40,
         {0, 0, 1500, 2000}},
        {65535,
         {"0 100 200 0 0 1 0 1", "1 2100 200 0 0 1 0 1", "2 2100 3200 2600 1700 1 0 1", "2 100 3200 1100 3200 1 0 1",
          "1 100 200 0 0 1 0 1"},
         {128, 0, 0, 255},
         {255, 255, 255, 255},
         60,
         {0, 0, 2000, 3000}},
    };
    // One tag serves all the ratios with no rewinding here, so each parse has to begin at the
    // start of the body by itself.
    OwnedTag t(ST_DEFINEMORPHSHAPE);
    Square(&t);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ratio);
        OutlineBox o;
        ASSERT_EQ(swf_ParseMorphShape(&t, c.ratio, &o), 0);
        EXPECT_EQ(Lines(o.segments), c.lines);
        EXPECT_EQ(o.version, 3);
        ASSERT_EQ(o.fillStyleCount, 1);
        ASSERT_EQ(o.lineStyleCount, 1);
        const Rgba& f = o.fillStyles[0].color;
        EXPECT_EQ((std::vector<int>{f.a, f.r, f.g, f.b}), (std::vector<int>{c.fill.a, c.fill.r, c.fill.g, c.fill.b}));
        const Rgba& l = o.lineStyles[0].color;
        EXPECT_EQ((std::vector<int>{l.a, l.r, l.g, l.b}), (std::vector<int>{c.line.a, c.line.r, c.line.g, c.line.b}));
        EXPECT_EQ(o.lineStyles[0].width, c.width);
        // The body stores no join for this tag type; round is what the parser must supply.
        EXPECT_EQ(o.lineStyles[0].join, SWF_JOIN_ROUND);
        ASSERT_NE(o.bounds, nullptr);
        EXPECT_EQ((std::vector<int>{o.bounds->xmin, o.bounds->ymin, o.bounds->xmax, o.bounds->ymax}),
                  (std::vector<int>{c.bounds.xmin, c.bounds.ymin, c.bounds.xmax, c.bounds.ymax}));
    }
}

// DEFINEMORPHSHAPE2: a linear gradient (reflect) whose matrices, ratios and
// colours move; a mitered line and a line filled with a solid morph fill;
// an end move where the start has none starts a sub-path at the point
// between; a style change without a move starts one at the pen.
void Gradient2(Tag* t) {
    MorphBody(
        t, Rect{0, 0, 400, 400}, Rect{0, 0, 800, 800},
        [](Tag* t) {
            SetU8(t, 1);
            SetU8(t, FILL_LINEAR);
            // Scales are 16.16 fixed point, so sx goes from 1.0 to 3.0. The y shift ends at minus
            // half the x shift, which lets one check of -tx / 2 hold at each ratio.
            Matrix a{0x10000, 0, 0, 0, 0x10000, 0}, b{0x30000, 0, 400, 0, 0x10000, -200};
            swf_SetMatrix(t, &a);
            swf_SetMatrix(t, &b);
            SetU8(t, 0x42);  // reflect, normal RGB, 2 entries
            // An entry is start ratio, start RGBA, end ratio, end RGBA: the first goes from 0, red
            // to 100, green, the second from 255, opaque blue to 155, transparent white.
            for (uint8_t v : {0, 255, 0, 0, 255, 100, 0, 255, 0, 255}) SetU8(t, v);
            for (uint8_t v : {255, 0, 0, 255, 255, 155, 255, 255, 255, 0}) SetU8(t, v);
            SetU8(t, 2);
            SetU16(t, 40);  // mitered, limit 2.5, no close, square end cap
            SetU16(t, 80);
            SetU8(t, 0x20);
            SetU8(t, 0x06);
            // The miter limit is 8.8 fixed point and is present only because the join bits say
            // miter; 0x280 is 2.5.
            SetU16(t, 0x280);
            Rgba4(t, 0, 0, 0, 255);
            Rgba4(t, 0, 0, 0, 0);
            SetU16(t, 20);  // filled
            SetU16(t, 20);
            // The 0x08 bit puts a fill style where the two colours would be, and the join bits are
            // 0, so no miter limit is written either.
            SetU8(t, 0x08);
            SetU8(t, 0x00);
            SetU8(t, FILL_SOLID);
            Rgba4(t, 10, 20, 30, 255);
            Rgba4(t, 30, 40, 50, 255);
        },
        1, 2,
        [](Tag* t, Shape* s) {
            swf_ShapeMoveAndUseStyles(t, s, 0, 0, 1, 1, 0);
            swf_ShapeStraightEdge(t, s, 100, 0);
            // Line index 2 is why this body needs two line bits. The zeros leave the fills alone:
            // the expected segments after it still show fill 1.
            swf_ShapeUseStyles(t, s, 2, 0, 0);
            swf_ShapeStraightEdge(t, s, 100, 0);
        },
        [](Tag* t, Shape* s) {
            swf_ShapeMoveTo(t, s, 0, 0);
            swf_ShapeStraightEdge(t, s, 100, 0);
            // The start's pen is at (100,0) here, so at ratio 32768 the second sub-path begins at
            // (300,250).
            swf_ShapeMoveTo(t, s, 500, 500);
            swf_ShapeStraightEdge(t, s, 100, 0);
        });
}

TEST(Morph, DefineMorphShape2StylesAndMoves) {
    OwnedTag t(ST_DEFINEMORPHSHAPE2);
    Gradient2(&t);
    struct Case {
        uint16_t ratio;
        std::vector<std::string> lines;
        int32_t sx, tx;
        uint8_t ratio0, ratio1, green0, alpha1;
        uint16_t width;
        uint8_t strokeRed;
        Rect edges;
    };
    // The halfway scale is 0x20001 and not 0x20000 because 32768 / 65535 is slightly over one
    // half: 0x20000 times that, added to 0x10000, comes out one unit higher.
    const Case cases[] = {
        {0, {"0 0 0 0 0 1 0 1", "1 100 0 0 0 1 0 1", "0 100 0 0 0 1 0 2", "1 200 0 0 0 1 0 2"},
         0x10000, 0, 0, 255, 0, 255, 40, 10, {10, 10, 390, 390}},
        {32768, {"0 0 0 0 0 1 0 1", "1 100 0 0 0 1 0 1", "0 300 250 0 0 1 0 2", "1 400 250 0 0 1 0 2"},
         0x20001, 200, 50, 205, 128, 127, 60, 20, {15, 15, 585, 585}},
        {65535, {"0 0 0 0 0 1 0 1", "1 100 0 0 0 1 0 1", "0 500 500 0 0 1 0 2", "1 600 500 0 0 1 0 2"},
         0x30000, 400, 100, 155, 255, 0, 80, 30, {20, 20, 780, 780}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ratio);
        OutlineBox o;
        ASSERT_EQ(swf_ParseMorphShape(&t, c.ratio, &o), 0);
        EXPECT_EQ(Lines(o.segments), c.lines);
        EXPECT_EQ(o.version, 4);
        EXPECT_EQ(o.flags4, SWF_SHAPE4_NONSCALING_STROKES);
        EXPECT_EQ((std::vector<int>{o.edgeBounds.xmin, o.edgeBounds.ymin, o.edgeBounds.xmax, o.edgeBounds.ymax}),
                  (std::vector<int>{c.edges.xmin, c.edges.ymin, c.edges.xmax, c.edges.ymax}));
        ASSERT_EQ(o.fillStyleCount, 1);
        const FillStyle& f = o.fillStyles[0];
        EXPECT_EQ(f.kind, FILL_LINEAR);
        EXPECT_EQ(f.matrix.sx, c.sx);
        EXPECT_EQ(f.matrix.tx, c.tx);
        EXPECT_EQ(f.matrix.ty, -c.tx / 2);
        ASSERT_EQ(f.gradient.count, 2);
        EXPECT_EQ(f.gradient.spread, 1);
        EXPECT_EQ(f.gradient.ratios[0], c.ratio0);
        EXPECT_EQ(f.gradient.ratios[1], c.ratio1);
        EXPECT_EQ(f.gradient.colours[0].g, c.green0);
        EXPECT_EQ(f.gradient.colours[1].a, c.alpha1);
        ASSERT_EQ(o.lineStyleCount, 2);
        const LineStyle& miter = o.lineStyles[0];
        EXPECT_EQ(miter.width, c.width);
        EXPECT_EQ(miter.join, SWF_JOIN_MITER);
        EXPECT_EQ(miter.miterLimit, 0x280);
        EXPECT_EQ(miter.endCap, SWF_CAP_SQUARE);
        // Flags are compared whole, so the mitered line must not report a fill, nor the filled
        // line a no-close flag.
        EXPECT_EQ(miter.flags, SWF_LINE_NOCLOSE);
        const LineStyle& filled = o.lineStyles[1];
        EXPECT_EQ(filled.flags, SWF_LINE_HASFILL);
        EXPECT_EQ(filled.fill.kind, FILL_SOLID);
        EXPECT_EQ(filled.fill.color.r, c.strokeRed);
        // A line with a solid fill also gets that fill's blended colour as its own: red 10 to 30
        // gives 20 halfway in both places.
        EXPECT_EQ(filled.color.r, c.strokeRed);
    }
}

// Damaged bodies fail with a result and no read past the tag; other tags
// are refused.
TEST(Morph, DamagedBodiesFailInsideTheData) {
    for (uint16_t id : {ST_DEFINEMORPHSHAPE, ST_DEFINEMORPHSHAPE2}) {
        OwnedTag whole(id);
        if (id == ST_DEFINEMORPHSHAPE) Square(&whole);
        else Gradient2(&whole);
        // n stops one short of the full length, so each body tested has lost at least its last
        // byte.
        for (uint32_t n = 0; n < whole.length; n++) {
            SCOPED_TRACE(n);
            OwnedTag t(id);
            SetBlock(&t, whole.data, int(n));
            OutlineBox o;
            testing::internal::CaptureStderr();
            int r = swf_ParseMorphShape(&t, 30000, &o);
            std::string err = testing::internal::GetCapturedStderr();
            // The parser has to notice the cut before reading on; a complaint about an out of
            // bounds read fails the test even if the result is negative.
            EXPECT_EQ(err.find("out of bounds"), std::string::npos) << err;
            // A cut body is not required to fail, but a failure must leave no segments or fill
            // styles behind and must print something.
            if (r < 0) {
                EXPECT_EQ(o.segments, nullptr);
                EXPECT_EQ(o.fillStyles, nullptr);
                EXPECT_NE(err, "");
            }
        }
    }
    OwnedTag far(ST_DEFINEMORPHSHAPE);
    Square(&far);
    far.data[lastOffsetAt] = 0xF0;  // the offset's low byte: beyond the data
    OutlineBox o;
    testing::internal::CaptureStderr();
    EXPECT_EQ(swf_ParseMorphShape(&far, 0, &o), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("offset"), std::string::npos);

    OwnedTag shape(ST_DEFINESHAPE);
    // This tag has no body at all, and the exact message shows that the type is refused before any
    // field is read.
    testing::internal::CaptureStderr();
    EXPECT_EQ(swf_ParseMorphShape(&shape, 0, &o), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "tagwright: swf_ParseMorphShape: tag 2 is no morph shape\n");
}

}  // namespace
