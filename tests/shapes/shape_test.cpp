/*
 * Checks the SWF shape writers at byte and bit level. Styles are appended to a Shape, which
 * settles the index widths. The writers then emit the style arrays, the widths and the edge
 * records into an in-memory tag, and the tests compare the raw bytes or decode them again with
 * ReadRecords. Order matters throughout, because the records don't state their index widths: a
 * reader needs the same fillBits and lineBits the writer had. The later tests cover whole bitmap
 * rectangles, also read through the outline parser, and bare shapes copied from one tag to
 * another.
 */
#include <tagwright/modules/shape.h>

#include <gtest/gtest.h>

#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include <tagwright/movie.h>
#include <tagwright/modules/shapeparse.h>
#include "shape_records.h"
#include "tagholder.h"

namespace {

using shapetest::ReadRecords;
using shapetest::Record;
using testutil::OwnedTag;

constexpr uint16_t kDefineFont = 10;  // bare shapes live in font tags

// Owns one Shape for a scope, so a failing ASSERT that leaves the test early still frees it.
struct ShapeBox {
    Shape* s = nullptr;
    ShapeBox() { swf_ShapeCreate(&s); }
    ~ShapeBox() { swf_ShapeDestroy(s); }
};

// Index widths plus records, read back from the start of the tag.
std::vector<Record> Records(OwnedTag& box, const Shape* s) {
    // Rewinding to byte 0 only works for tags that hold nothing but records. The shape must also
    // still have the widths it had while they were written.
    SetTagPos(&box, 0);
    return ReadRecords(&box, s->fillBits, s->lineBits);
}

TEST(ShapeStyles, CountsBelow255TakeOneByteFromThere3) {
    struct Case {
        int count;
        std::vector<uint8_t> prefix;
    };
    // 254 is the last count that fits in one byte. From 255 on, 0xFF is an escape followed by the
    // count as a little-endian U16: 300 is 0x012C, so FF 2C 01.
    for (const Case& c : {Case{0, {0x00}}, Case{254, {0xFE}}, Case{255, {0xFF, 0xFF, 0x00}},
                          Case{300, {0xFF, 0x2C, 0x01}}}) {
        for (bool lines : {false, true}) {
            ShapeBox sb;
            for (int i = 0; i < c.count; ++i) {
                if (lines) swf_ShapeAppendLineStyle(sb.s, 20, nullptr);
                else swf_ShapeAppendSolidFill(sb.s, nullptr);
            }
            OwnedTag box(ST_DEFINESHAPE);
            ASSERT_EQ(swf_WriteShapeStyles(&box, sb.s), 0);
            auto b = box.bytes();
            size_t start = lines ? 1 : 0;  // the empty fill array comes first
            ASSERT_GE(b.size(), start + c.prefix.size());
            EXPECT_EQ(std::vector<uint8_t>(b.begin() + start, b.begin() + start + c.prefix.size()), c.prefix)
                << c.count << (lines ? " line styles" : " fill styles");
            size_t each = lines ? 5 : 4;  // U16 width + RGB, or kind + RGB
            // The extra 1 is the count byte of the other, empty array. For 300 line styles that
            // makes 3 + 1 + 5 * 300 = 1504 bytes.
            EXPECT_EQ(b.size(), c.prefix.size() + 1 + each * c.count);
        }
    }
}

TEST(ShapeStyles, AppendersReturnTheOneBasedIndexAndKind) {
    ShapeBox sb;
    Matrix m{};
    EXPECT_EQ(swf_ShapeAppendSolidFill(sb.s, nullptr), 1);
    EXPECT_EQ(swf_ShapeAppendBitmapFill(sb.s, &m, 7, true), 2);
    EXPECT_EQ(swf_ShapeAppendBitmapFill(sb.s, nullptr, 7, false), 3);
    EXPECT_EQ(swf_ShapeAppendGradientFill(sb.s, nullptr, nullptr, true), 4);
    EXPECT_EQ(swf_ShapeAppendGradientFill(sb.s, nullptr, nullptr, false), 5);
    // Lines are numbered apart from fills, so the first line style gets 1 even after five fills.
    EXPECT_EQ(swf_ShapeAppendLineStyle(sb.s, 3, nullptr), 1);
    // The final bool picks the kind: for bitmaps true gives 0x41 and false 0x40, for gradients
    // true gives 0x12 and false 0x10.
    const uint8_t kinds[] = {0x00, 0x41, 0x40, 0x12, 0x10};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(sb.s->fillStyles[i].kind, kinds[i]);
    // Defaults: opaque black, identity matrix.
    EXPECT_EQ(sb.s->fillStyles[0].color.a, 255);
    EXPECT_EQ(sb.s->fillStyles[2].matrix.sx, 0x10000);
    EXPECT_EQ(sb.s->lineStyles[0].color.a, 255);
    // The source record is copied out first, so it doesn't point into the array that the append is
    // extending.
    FillStyle copy = sb.s->fillStyles[1];
    EXPECT_EQ(swf_ShapeAppendFillRecord(sb.s, &copy), 6);
    EXPECT_EQ(sb.s->fillStyles[5].bitmapId, 7);
    // Indices start at 1, which keeps -1 for a missing shape apart from any real result.
    EXPECT_EQ(swf_ShapeAppendSolidFill(nullptr, nullptr), -1);
    EXPECT_EQ(swf_ShapeAppendLineStyle(nullptr, 1, nullptr), -1);
}

TEST(ShapeStyles, ColoursTakeAlphaOnlyInDefineShape3) {
    // Rgba holds alpha first, but the tag stores it last: this colour is written as 11 22 33,
    // followed by 80 only in DEFINESHAPE3.
    Rgba c{0x80, 0x11, 0x22, 0x33};
    Gradient g{};
    g.count = 1;
    g.ratios[0] = 9;
    g.colours[0] = c;
    for (uint16_t id : {ST_DEFINESHAPE, ST_DEFINESHAPE2, ST_DEFINESHAPE3}) {
        bool alpha = id == ST_DEFINESHAPE3;
        ShapeBox sb;
        swf_ShapeAppendSolidFill(sb.s, &c);
        swf_ShapeAppendGradientFill(sb.s, nullptr, &g, false);
        swf_ShapeAppendLineStyle(sb.s, 0x0102, &c);
        OwnedTag box(id);
        swf_WriteShapeStyles(&box, sb.s);
        // Two fills, then the first one: kind 0 (solid) and its RGB.
        std::vector<uint8_t> want = {0x02, 0x00, 0x11, 0x22, 0x33};
        if (alpha) want.push_back(0x80);
        // Kind 0x10, the matrix byte, one gradient stop, its ratio 9, then the stop's RGB.
        for (uint8_t v : {0x10, 0x00, 0x01, 0x09, 0x11, 0x22, 0x33}) want.push_back(v);  // identity matrix: one 0 byte
        if (alpha) want.push_back(0x80);
        // One line style; its width 0x0102 goes out low byte first as 02 01.
        for (uint8_t v : {0x01, 0x02, 0x01, 0x11, 0x22, 0x33}) want.push_back(v);
        if (alpha) want.push_back(0x80);
        EXPECT_EQ(box.bytes(), want) << "tag id " << id;
    }
}

TEST(ShapeStyles, BitmapFillWritesIdThenMatrix) {
    ShapeBox sb;
    Matrix scaled{0x140000, 0, -10, 0, 0x140000, -10};
    swf_ShapeAppendBitmapFill(sb.s, nullptr, 0x0203, false);
    swf_ShapeAppendBitmapFill(sb.s, &scaled, 5, true);
    OwnedTag box(ST_DEFINESHAPE);
    swf_WriteShapeStyles(&box, sb.s);
    auto b = box.bytes();
    ASSERT_GE(b.size(), 6u);
    // Count 2, kind 0x40, id 0x0203 low byte first, then the single zero byte of an identity
    // matrix. That puts the second fill's kind at byte 5.
    EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 5), (std::vector<uint8_t>{0x02, 0x40, 0x03, 0x02, 0x00}));
    EXPECT_EQ(b[5], 0x41);
    // The second fill has its kind at byte 5 and its id at bytes 6 and 7, so its matrix starts at
    // byte 8.
    SetTagPos(&box, 8);
    Matrix back{};
    swf_GetMatrix(&box, &back);
    EXPECT_EQ(back.sx, scaled.sx);
    EXPECT_EQ(back.sy, scaled.sy);
    EXPECT_EQ(back.tx, -10);
    EXPECT_EQ(back.ty, -10);
}

TEST(ShapeIndexBits, WidthsFollowTheStyleCounts) {
    struct Case {
        int fills, lines, fillBits, lineBits;
    };
    // Index 0 means no style, so a width must hold the count itself, not the count minus one: 4
    // fills need 3 bits for index 4, and 8 need 4 bits.
    for (const Case& c : {Case{0, 0, 0, 0}, Case{1, 0, 1, 0}, Case{2, 3, 2, 2}, Case{4, 7, 3, 3}, Case{8, 1, 4, 1}}) {
        ShapeBox sb;
        for (int i = 0; i < c.fills; ++i) swf_ShapeAppendSolidFill(sb.s, nullptr);
        for (int i = 0; i < c.lines; ++i) swf_ShapeAppendLineStyle(sb.s, 1, nullptr);
        // Starting from 99 shows that the outputs are really written, even where the expected
        // width is 0.
        uint8_t fb = 99, lb = 99;
        EXPECT_EQ(swf_ShapeComputeIndexBits(sb.s, &fb, &lb), 0);
        EXPECT_EQ(fb, c.fillBits);
        EXPECT_EQ(lb, c.lineBits);
        OwnedTag box(ST_DEFINESHAPE);
        SetBits(&box, 1, 1);  // an open bit run is closed first
        swf_WriteShapeIndexBits(&box, sb.s);
        ASSERT_EQ(box.length, 2u);
        // Fill width in the high four bits, line width in the low four: 8 fills and 1 line give
        // 0x41. It sits in byte 1 because the open bit took byte 0.
        EXPECT_EQ(box.data[1], (c.fillBits << 4) | c.lineBits);
    }
    EXPECT_EQ(swf_ShapeComputeIndexBits(nullptr, nullptr, nullptr), -1);
}

TEST(ShapeRecords, MoveAndFillSelectionBits) {
    ShapeBox sb;
    swf_ShapeAppendSolidFill(sb.s, nullptr);
    // The outputs may be null; the widths are still stored in the shape, where the record writers
    // pick them up.
    swf_ShapeComputeIndexBits(sb.s, nullptr, nullptr);
    OwnedTag box(ST_DEFINESHAPE);
    // The arguments after the position are line, fill 0, fill 1. Flags 00011 mean a move plus fill
    // 0, and the origin needs a coordinate width of 0, so the index bit follows at once: 0000 1100
    // 0001 is 0C 1 before padding.
    ASSERT_EQ(swf_ShapeMoveAndUseStyles(&box, sb.s, 0, 0, 0, 1, 0), 0);
    // 0, 00011, 00000, 1 and padding.
    EXPECT_EQ(box.bytes(), (std::vector<uint8_t>{0x0C, 0x10}));
}

TEST(ShapeRecords, StyleChangesRoundTrip) {
    ShapeBox sb;
    // Five fills and two lines give index widths of 3 and 2 bits, enough for the indices used
    // below.
    for (int i = 0; i < 5; ++i) swf_ShapeAppendSolidFill(sb.s, nullptr);
    for (int i = 0; i < 2; ++i) swf_ShapeAppendLineStyle(sb.s, 1, nullptr);
    swf_ShapeComputeIndexBits(sb.s, nullptr, nullptr);
    OwnedTag box(ST_DEFINESHAPE);
    swf_ShapeMoveTo(&box, sb.s, -300, 70000);
    swf_ShapeMoveTo(&box, sb.s, 0, 0);
    swf_ShapeUseStyles(&box, sb.s, 2, 5, 3);
    // 0x7FFFFFFF in both coordinates stands for no move. A style index of 0 sets no flag, so this
    // record carries fill 1 alone.
    swf_ShapeMoveAndUseStyles(&box, sb.s, 0x7FFFFFFF, 0x7FFFFFFF, 0, 0, 4);
    swf_ShapeMoveAndUseStyles(&box, sb.s, 12, -1, 1, 0, 0);
    swf_ShapeEndRecords(&box);
    auto r = Records(box, sb.s);
    ASSERT_EQ(r.size(), 6u);
    EXPECT_EQ(r[0].flags, 0x01u);
    // Both coordinates share one width, set by the larger: 70000 needs 17 bits and a sign bit.
    EXPECT_EQ(r[0].moveBits, 18);
    EXPECT_EQ(r[0].x, -300);
    EXPECT_EQ(r[0].y, 70000);
    EXPECT_EQ(r[1].moveBits, 0);  // a move to the origin has empty fields
    // Flag bits are 1 for a move, 2 for fill 0, 4 for fill 1 and 8 for the line, so all three
    // styles without a move make 0x0E.
    EXPECT_EQ(r[2].flags, 0x0Eu);
    EXPECT_EQ(r[2].fill0, 5u);
    EXPECT_EQ(r[2].fill1, 3u);
    EXPECT_EQ(r[2].line, 2u);
    EXPECT_EQ(r[3].flags, 0x04u);  // no move
    EXPECT_EQ(r[4].flags, 0x09u);
    EXPECT_EQ(r[4].x, 12);
    EXPECT_EQ(r[4].y, -1);
    EXPECT_EQ(r[5].kind, Record::kEnd);
    EXPECT_EQ(box.writeBit, 0);  // the end record closes the bit run

    OwnedTag none(ST_DEFINESHAPE);
    swf_ShapeUseStyles(&none, sb.s, 0, 0, 0);
    EXPECT_EQ(none.bytes(), std::vector<uint8_t>{0x00});  // the six bits of an end record
}

TEST(ShapeRecords, StraightEdgesPickTheirFormAndSplitWhenWide) {
    struct Case {
        int32_t dx, dy;
        std::vector<std::pair<int32_t, int32_t>> edges;  // expected records
        std::string forms;
    };
    // A record holds signed values of at most 17 bits, so 65535 fits and 65536 is halved. The
    // first half rounds toward zero and the second takes the rest: -65537 becomes -32768 and
    // -32769, and a dy of 3 becomes 1 and 2. An edge of no length is written in the vertical form.
    const Case cases[] = {
        {0, 0, {{0, 0}}, "v"},
        {5, 0, {{5, 0}}, "h"},
        {5, 3, {{5, 3}}, "g"},
        {0, -7, {{0, -7}}, "v"},
        {65535, 0, {{65535, 0}}, "h"},
        {65536, 0, {{32768, 0}, {32768, 0}}, "hh"},
        {-65537, 0, {{-32768, 0}, {-32769, 0}}, "hh"},
        {-65537, 3, {{-32768, 1}, {-32769, 2}}, "gg"},
        {1048575, -1048576, {}, ""},  // halved twice or more; checked by sums below
    };
    for (const Case& c : cases) {
        ShapeBox sb;
        OwnedTag box(ST_DEFINESHAPE);
        ASSERT_EQ(swf_ShapeStraightEdge(&box, sb.s, c.dx, c.dy), 0) << c.dx << "," << c.dy;
        swf_ShapeEndRecords(&box);
        auto r = Records(box, sb.s);
        ASSERT_FALSE(r.empty());
        // Drops the end record, so what remains should be straight edges only.
        r.pop_back();
        int64_t sx = 0, sy = 0;
        std::string forms;
        for (const Record& e : r) {
            ASSERT_EQ(e.kind, Record::kLine);
            // The width field has four bits and stores n - 2, which limits n to 2 through 17.
            EXPECT_LE(e.n, 17);
            EXPECT_GE(e.n, 2);
            sx += e.dx;
            sy += e.dy;
            forms += e.form;
        }
        EXPECT_EQ(sx, c.dx);
        EXPECT_EQ(sy, c.dy);
        if (c.edges.empty()) {
            EXPECT_GE(r.size(), 4u);
            continue;
        }
        EXPECT_EQ(forms, c.forms);
        ASSERT_EQ(r.size(), c.edges.size());
        for (size_t i = 0; i < r.size(); ++i) {
            EXPECT_EQ(r[i].dx, c.edges[i].first);
            EXPECT_EQ(r[i].dy, c.edges[i].second);
        }
    }
    OwnedTag one(ST_DEFINESHAPE);
    // Edges hold no style indices, so a null shape is accepted here, unlike in the calls that
    // select styles.
    swf_ShapeStraightEdge(&one, nullptr, 65535, 0);
    SetTagPos(&one, 0);
    EXPECT_EQ(ReadRecords(&one, 0, 0)[0].n, 17);
}

TEST(ShapeRecords, TooLongEdgeIsReportedAndLeftOut) {
    // Each value is one step past the range the test above still accepts, 1048575 upwards and
    // -1048576 downwards, once per axis.
    for (auto [dx, dy] : {std::pair{1048576, 0}, std::pair{0, -1048577}}) {
        OwnedTag box(ST_DEFINESHAPE);
        testing::internal::CaptureStderr();
        EXPECT_EQ(swf_ShapeStraightEdge(&box, nullptr, dx, dy), -1);
        std::string err = testing::internal::GetCapturedStderr();
        char want[80];
        snprintf(want, sizeof want, "Warning: Line to %.2f,%.2f is too long\n", double(dx), double(dy));
        EXPECT_EQ(err, want);
        // The length is refused before anything is written, so a rejected edge leaves no partial
        // record in the tag.
        EXPECT_EQ(box.length, 0u);
    }
}

TEST(ShapeRecords, CurvesAndTheOverflowRule) {
    OwnedTag box(ST_DEFINESHAPE);
    // The arguments are the control point's offset, then the anchor's offset from that control
    // point. The widest value, 3, needs two bits and a sign, hence n = 3.
    ASSERT_EQ(swf_ShapeSetCurve(&box, nullptr, 1, -2, 3, 0), 0);
    testing::internal::CaptureStderr();
    // 65536 would need 18 bits. The curve is still written with 17-bit fields and isn't split as a
    // straight edge is, so the top bit is lost. The message names the anchor offset before the
    // control offset.
    swf_ShapeSetCurve(&box, nullptr, 65536, 0, -1, 2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Bit overflow in swf_ShapeSetCurve- 18 (-1,2,65536,0)\n");
    swf_ShapeEndRecords(&box);
    SetTagPos(&box, 0);
    auto r = ReadRecords(&box, 0, 0);
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].kind, Record::kCurve);
    EXPECT_EQ(r[0].n, 3);
    EXPECT_EQ(r[0].cx, 1);
    EXPECT_EQ(r[0].cy, -2);
    EXPECT_EQ(r[0].dx, 3);
    EXPECT_EQ(r[0].dy, 0);
    EXPECT_EQ(r[1].n, 17);
    EXPECT_EQ(r[1].cx, -65536);  // the low 17 bits of 65536
    EXPECT_EQ(r[1].dx, -1);
    EXPECT_EQ(r[1].dy, 2);
}

TEST(ShapeRecords, EllipseClosesAroundItsCentre) {
    struct Case {
        int32_t x, y, rx, ry;
    };
    for (const Case& c : {Case{0, 0, 0, 0}, Case{-400, 250, 1000, 500}, Case{33, 44, 7, 100000}}) {
        OwnedTag box(ST_DEFINESHAPE);
        ASSERT_EQ(swf_ShapeEllipse(&box, nullptr, c.x, c.y, c.rx, c.ry), 0);
        swf_ShapeEndRecords(&box);
        SetTagPos(&box, 0);
        auto r = ReadRecords(&box, 0, 0);
        // One move, eight curves and the end record, even when both radii are 0.
        ASSERT_EQ(r.size(), 10u);
        EXPECT_EQ(r[0].flags, 0x01u);
        // The outline starts at 45 degrees, with the offset cut toward zero: for centre (-400,
        // 250) and radii 1000 and 500 that is (307, 603).
        EXPECT_EQ(r[0].x, c.x + static_cast<int32_t>(0.707 * c.rx));
        EXPECT_EQ(r[0].y, c.y + static_cast<int32_t>(0.707 * c.ry));
        int64_t sx = 0, sy = 0, minx = r[0].x, px = r[0].x;
        for (int i = 1; i <= 8; ++i) {
            ASSERT_EQ(r[i].kind, Record::kCurve);
            if (c.rx == 0 && c.ry == 0) {
                EXPECT_EQ(r[i].n, 2);
            }
            sx += r[i].cx + r[i].dx;
            sy += r[i].cy + r[i].dy;
            // Each anchor is the previous one plus both offsets, so px follows the absolute x
            // along the outline.
            px += r[i].cx + r[i].dx;
            minx = std::min(minx, px);
        }
        EXPECT_EQ(sx, 0);  // the outline ends where it started
        EXPECT_EQ(sy, 0);
        EXPECT_NEAR(static_cast<double>(minx), c.x - c.rx, 2);  // the leftmost anchor lies on the ellipse
    }
}

TEST(ShapeRecords, MissingTagOrShapeWritesNothing) {
    ShapeBox sb;
    EXPECT_EQ(swf_ShapeMoveTo(nullptr, sb.s, 1, 1), -1);
    EXPECT_EQ(swf_ShapeUseStyles(nullptr, sb.s, 0, 1, 0), -1);
    EXPECT_EQ(swf_ShapeStraightEdge(nullptr, sb.s, 1, 1), -1);
    EXPECT_EQ(swf_ShapeSetCurve(nullptr, sb.s, 1, 1, 1, 1), -1);
    EXPECT_EQ(swf_ShapeEllipse(nullptr, sb.s, 1, 1, 1, 1), -1);
    EXPECT_EQ(swf_ShapeEndRecords(nullptr), -1);
    EXPECT_EQ(swf_WriteShapeStyles(nullptr, sb.s), -1);
    EXPECT_EQ(swf_WriteShapeIndexBits(nullptr, sb.s), -1);
    OwnedTag box(ST_DEFINESHAPE);
    EXPECT_EQ(swf_ShapeUseStyles(&box, nullptr, 0, 1, 0), -1);
    EXPECT_EQ(swf_ShapeMoveAndUseStyles(&box, nullptr, 0, 0, 0, 1, 0), -1);
    EXPECT_EQ(swf_WriteShapeStyles(&box, nullptr), -1);
    swf_WriteShapePrelude(&box, nullptr);
    swf_SetBitmapRectShape(nullptr, 1, 2, 3);
    // One tag serves all the refused calls above, so this single check covers those whose result
    // isn't tested.
    EXPECT_EQ(box.length, 0u);
    EXPECT_EQ(swf_ShapeCreate(nullptr), -1);
    swf_ShapeDestroy(nullptr);
}

TEST(ShapeBitmapRect, BoundsFillAndOutline) {
    OwnedTag box(ST_DEFINESHAPE);
    // The character id comes from the caller; the rectangle writer continues behind it with the
    // bounds.
    SetU16(&box, 8);
    swf_SetBitmapRectShape(&box, 7, 99, 3);
    SetTagPos(&box, 0);
    EXPECT_EQ(GetU16(&box), 8);
    Rect r{};
    swf_GetRect(&box, &r);
    EXPECT_EQ(r.xmax, 1980);
    EXPECT_EQ(r.ymax, 60);
    EXPECT_EQ(GetU8(&box), 1);     // one fill style
    EXPECT_EQ(GetU8(&box), 0x40);  // tiled bitmap
    EXPECT_EQ(GetU16(&box), 7);
    Matrix m{};
    swf_GetMatrix(&box, &m);
    // 0x140000 is 20.0 in 16.16 fixed point: bitmap pixels are scaled to twips, as 99 pixels
    // become 1980 in the bounds.
    EXPECT_EQ(m.sx, 0x140000);
    EXPECT_EQ(m.sy, 0x140000);
    EXPECT_EQ(m.tx, 0);
    EXPECT_EQ(m.r0, 0);
    EXPECT_EQ(GetU8(&box), 0);     // no line styles
    EXPECT_EQ(GetU8(&box), 0x10);  // index widths 1 and 0
    auto rec = ReadRecords(&box, 1, 0);
    ASSERT_EQ(rec.size(), 6u);
    EXPECT_EQ(rec[0].flags, 0x03u);
    EXPECT_EQ(rec[0].fill0, 1u);
    const int32_t edges[4][2] = {{1980, 0}, {0, 60}, {-1980, 0}, {0, -60}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(rec[1 + i].dx, edges[i][0]);
        EXPECT_EQ(rec[1 + i].dy, edges[i][1]);
    }
    EXPECT_EQ(rec[5].kind, Record::kEnd);
}

// Bitmap sides up to 65535 pixels: a side longer than one edge may be goes out
// in pieces, so the outline closes and the fill has its whole area.
TEST(ShapeBitmapRect, LongSidesAreSplitIntoEdgesThatFit) {
    // The limit for one edge is 1048575 twips. 52428 pixels are 1048560 and fit; 52429 are 1048580
    // and need two pieces.
    struct Case {
        int width, height;
        size_t piecesAcross, piecesDown;
    } cases[] = {{52428, 3, 1, 1}, {52429, 3, 2, 1}, {60000, 7, 2, 1}, {5, 60000, 1, 2}, {65535, 65535, 2, 2}};
    Movie movie{};
    Tag* last = nullptr;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        testing::internal::CaptureStderr();
        // Passing the previous tag links the new one behind it. The character id comes from c's
        // position in the array, so c must stay a reference.
        last = swf_AddBitmapRectShape(last, ST_DEFINESHAPE, uint16_t(1 + (&c - cases)), 99, c.width, c.height, false, 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // no edge too long
        if (!movie.firstTag) movie.firstTag = last;
        SetTagPos(last, 2);
        Rect r{};
        swf_GetRect(last, &r);
        EXPECT_EQ(r.xmax, c.width * 20);
        EXPECT_EQ(r.ymax, c.height * 20);
        // Past the one fill style (kind, id, matrix) and no line styles.
        EXPECT_EQ(GetU8(last), 1);
        EXPECT_EQ(GetU8(last), 0x40);
        GetU16(last);
        Matrix m;
        swf_GetMatrix(last, &m);
        EXPECT_EQ(GetU8(last), 0);
        const uint8_t widths = GetU8(last);
        auto rec = ReadRecords(last, widths >> 4, widths & 15);
        ASSERT_GE(rec.size(), 6u);
        EXPECT_EQ(rec.front().flags, 0x03u);
        EXPECT_EQ(rec.back().kind, Record::kEnd);
        // Right, down, left, up: each side's pieces add up to it.
        const int64_t want[4][2] = {{c.width * 20, 0}, {0, c.height * 20}, {-c.width * 20, 0}, {0, -c.height * 20}};
        size_t i = 1;
        for (int side = 0; side < 4; side++) {
            int64_t x = 0, y = 0;
            size_t pieces = 0;
            // Pieces of a side run the same way, so the sum reaches the target only at its last
            // piece. The bound on i keeps the loop off the end record if it never does.
            do {
                ASSERT_EQ(rec[i].kind, Record::kLine);
                EXPECT_LE(rec[i].n, 17);
                x += rec[i].dx;
                y += rec[i].dy;
                i++;
                pieces++;
            } while ((x != want[side][0] || y != want[side][1]) && i + 1 < rec.size());
            EXPECT_EQ(x, want[side][0]) << "side " << side;
            EXPECT_EQ(y, want[side][1]) << "side " << side;
            // Sides of at most 2^20 - 1 twips are one edge (halved into
            // 17-bit records as any edge is); longer ones are two pieces.
            const int64_t length = side % 2 ? c.height * 20 : c.width * 20;
            // A piece of 65536 twips or more is itself halved at least once. 60000 pixels are
            // 1200000 twips: two pieces, so at least four records.
            const size_t minimum = (side % 2 ? c.piecesDown : c.piecesAcross) * (length < 65536 ? 1 : 2);
            EXPECT_GE(pieces, minimum) << "side " << side;
        }
        EXPECT_EQ(i, rec.size() - 1);
    }
    // The tree's shape parser reads outlines that close, over the whole area.
    size_t shape = 0;
    // Tags were linked in case order, so the counter finds the matching case.
    for (Tag* t = movie.firstTag; t; t = t->next, shape++) {
        const Case& c = cases[shape];
        ShapeOutline o{};
        ASSERT_EQ(swf_ParseShapeTag(t, &o), 0);
        // Starting at -1 makes an outline without segments fail the closing check below.
        int32_t x = -1, y = -1, maxX = 0, maxY = 0;
        for (const OutlineSegment* g = o.segments; g; g = g->next) {
            EXPECT_NE(g->kind, SEG_CURVE);
            x = g->x, y = g->y;
            maxX = std::max(maxX, x), maxY = std::max(maxY, y);
        }
        EXPECT_EQ(x, 0);
        EXPECT_EQ(y, 0);
        EXPECT_EQ(maxX, c.width * 20);
        EXPECT_EQ(maxY, c.height * 20);
        swf_OutlineRelease(&o);
    }
    EXPECT_EQ(shape, std::size(cases));
    swf_FreeTags(&movie);
}

// Index widths 2 and 1, then records of a known bit length.
void WriteBareRecords(Tag* t) {
    SetBits(t, 2, 4);
    SetBits(t, 1, 4);
    ShapeBox sb;
    // The record writers need only the widths, so these are set by hand without adding styles.
    sb.s->fillBits = 2;
    sb.s->lineBits = 1;
    swf_ShapeMoveAndUseStyles(t, sb.s, 100, -100, 1, 3, 0);  // 6 + 5 + 16 + 2 + 1 = 30 bits
    swf_ShapeStraightEdge(t, sb.s, 40, 0);                    // 8 + 7 = 15
    swf_ShapeStraightEdge(t, sb.s, 3, 4);                     // 7 + 8 = 15
    swf_ShapeSetCurve(t, sb.s, 1, 1, 2, 2);                   // 6 + 12 = 18
    swf_ShapeEndRecords(t);                                   // 6
}

TEST(ShapeBare, ReadCopiesTheRecordsAndWritesThemBack) {
    OwnedTag src(kDefineFont);
    SetU8(&src, 0xAA);  // something before the shape
    WriteBareRecords(&src);
    SetU8(&src, 0x55);  // and after it
    SetTagPos(&src, 0);
    // Leaves the reader in the middle of byte 0, before the widths byte at byte 1.
    GetBits(&src, 3);  // inside the first byte: the shape starts at the next one
    Shape* s = nullptr;
    // The result counts record bytes without the widths byte: 84 bits round up to 11.
    ASSERT_EQ(swf_GetBareShape(&src, &s), 11);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->fillBits, 2);
    EXPECT_EQ(s->lineBits, 1);
    EXPECT_EQ(s->bitlen, 30 + 15 + 15 + 18 + 6);
    EXPECT_EQ(GetU8(&src), 0x55);  // read position behind the copied records

    OwnedTag out(kDefineFont);
    SetBits(&out, 1, 1);
    // Writing adds the widths byte, so 12. With a null tag the same size is returned and nothing
    // is written.
    EXPECT_EQ(swf_SetBareShape(&out, s), 12);
    EXPECT_EQ(swf_SetBareShape(nullptr, s), 12);
    EXPECT_EQ(out.writeBit, 0);
    // Twelve bytes from each tag, past the first: 0xAA in the source, the lone open bit in the
    // output.
    std::vector<uint8_t> want(src.data + 1, src.data + 13);
    EXPECT_EQ(std::vector<uint8_t>(out.data + 1, out.data + out.length), want);
    swf_ShapeDestroy(s);

    Shape thirteen{};
    thirteen.bitlen = 13;
    // 13 bits take two bytes, plus one for the widths.
    EXPECT_EQ(swf_SetBareShape(nullptr, &thirteen), 3);
    EXPECT_EQ(swf_SetBareShape(nullptr, nullptr), -1);
}

TEST(ShapeBare, RecordsWithoutEndStopAtTheData) {
    OwnedTag full(kDefineFont);
    WriteBareRecords(&full);
    // Every cut of the records before their end record fails cleanly.
    for (uint32_t len = 0; len + 1 < full.length; ++len) {
        OwnedTag cut(kDefineFont);
        SetBlock(&cut, full.data, static_cast<int>(len));
        // A non-null start value proves that a failed read clears the pointer.
        Shape* s = reinterpret_cast<Shape*>(1);
        testing::internal::CaptureStderr();
        EXPECT_EQ(swf_GetBareShape(&cut, &s), -1) << len;
        // Ends the capture, since googletest allows only one at a time and the next round starts
        // another.
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(s, nullptr);
    }
}

TEST(ShapeBare, NewStylesFlagIsReportedAndSkipped) {
    OwnedTag box(kDefineFont);
    // Index widths 1 and 1. The style change below takes 1 + 5 + 1 = 7 bits and no style arrays
    // follow, so the edge comes directly after it.
    SetBits(&box, 0x11, 8);
    SetBits(&box, 0, 1);
    SetBits(&box, 0x12, 5);  // new styles + fill 0
    SetBits(&box, 1, 1);
    swf_ShapeStraightEdge(&box, nullptr, 4, 0);
    swf_ShapeEndRecords(&box);
    Shape* s = nullptr;
    testing::internal::CaptureStderr();
    // 7 + 12 + 6 = 25 bits round up to 4 bytes: the flag is reported, but the records are still
    // copied through to their end.
    EXPECT_EQ(swf_GetBareShape(&box, &s), 4);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "TAGWRIGHT: Can't process extended styles in shape.\n");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->bitlen, 7 + 12 + 6);
    swf_ShapeDestroy(s);
}

}  // namespace
