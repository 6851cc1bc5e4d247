#include <tagwright/modules/shapeparse.h>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <tagwright/mem.h>
#include <tagwright/movie.h>
#include <tagwright/movie_read.h>
#include <tagwright/movie_write.h>
#include "outline_lines.h"
#include "tagholder.h"
#include "testutil.h"

bool operator==(const Rect& a, const Rect& b) {
    return a.xmin == b.xmin && a.ymin == b.ymin && a.xmax == b.xmax && a.ymax == b.ymax;
}

namespace {

using testutil::OwnedTag;
using testutil::ScratchDir;

struct ShapeBox {
    Shape* s = nullptr;
    ShapeBox() { swf_ShapeCreate(&s); }
    ~ShapeBox() { swf_ShapeDestroy(s); }
};

using outlinetest::Lines;
using outlinetest::OutlineBox;

// The segments an encoder keeps: a move followed by another move draws nothing.
std::vector<std::string> WithoutIdleMoves(const OutlineSegment* g) {
    std::vector<std::string> out;
    for (; g; g = g->next) {
        if (g->kind == SEG_MOVE && g->next && g->next->kind == SEG_MOVE) continue;
        OutlineSegment one = *g;
        one.next = nullptr;
        out.push_back(Lines(&one)[0]);
    }
    return out;
}

// A shape tag body as a test case writes it: styles and records.
using Build = std::function<void(Tag*, Shape*)>;

void WriteShapeTag(Tag* t, uint16_t characterId, const Build& build) {
    ShapeBox box;
    SetU16(t, characterId);
    Rect r{-2000, -2000, 20000, 20000};
    swf_SetRect(t, &r);
    build(t, box.s);
}

Rgba Color(int i) { return Rgba{255, uint8_t(i), uint8_t(i * 7), uint8_t(i * 13)}; }

struct Case {
    const char* name;
    uint16_t tagId;
    Build build;
};

void Rectangle(Tag* t, Shape* s, int32_t x, int32_t y, int32_t w, int32_t h) {
    swf_ShapeMoveTo(t, s, x, y);
    swf_ShapeStraightEdge(t, s, w, 0);
    swf_ShapeStraightEdge(t, s, 0, h);
    swf_ShapeStraightEdge(t, s, -w, 0);
    swf_ShapeStraightEdge(t, s, 0, -h);
}

// New styles, written by hand as the builder has no writer for them: the
// flag with fill 0 = 1 of the new arrays, the arrays, the new index widths.
void NewStyles(Tag* t, Shape* s, int fills) {
    SetBits(t, 0, 1);
    SetBits(t, 0x10 | 0x02, 5);
    SetBits(t, 1, s->fillBits);
    ShapeBox next;
    for (int i = 0; i < fills; i++) swf_ShapeAppendSolidFill(next.s, nullptr);
    swf_ShapeAppendLineStyle(next.s, 60, nullptr);
    swf_ShapeComputeIndexBits(next.s, nullptr, nullptr);
    swf_WriteShapeStyles(t, next.s);
    swf_WriteShapeIndexBits(t, next.s);
    s->fillBits = next.s->fillBits;
    s->lineBits = next.s->lineBits;
}

// A DEFINESHAPE4 body after the bounds, its styles written field by field
// as the file format lays them out: edge bounds and flags; a focal gradient
// of 15 entries with reflect and linear RGB and a focal point of -0.5, a
// bitmap without smoothing; five line styles with every cap and join, the
// flags, a miter limit, a gradient-filled and a solid-filled stroke.
void Shape4(Tag* t, Shape* s) {
    Rect edges{-1980, -1980, 19980, 19980};
    swf_TagEndBitRun(t);
    swf_SetRect(t, &edges);
    SetU8(t, SWF_SHAPE4_FILL_WINDING | SWF_SHAPE4_SCALING_STROKES);
    SetU8(t, 2);  // fill styles
    SetU8(t, FILL_FOCAL);
    Matrix m{0x20000, 0, 1000, 0, 0x20000, 500};
    swf_SetMatrix(t, &m);
    SetU8(t, 0x5F);  // reflect (1 << 6), linear RGB (1 << 4), 15 entries
    for (int i = 0; i < 15; i++) {
        SetU8(t, uint8_t(i * 17));
        for (uint8_t v : {uint8_t(i), uint8_t(2 * i), uint8_t(3 * i), uint8_t(255 - i)}) SetU8(t, v);
    }
    SetU16(t, uint16_t(-0x80));  // focal point -0.5 in 8.8
    SetU8(t, FILL_TILED_HARD);
    SetU16(t, 7);
    swf_SetMatrix(t, nullptr);
    SetU8(t, 5);  // line styles
    // width; start cap (2 bits), join (2), has fill, no h-scale, no v-scale,
    // pixel hinting; 5 reserved bits, no close, end cap (2); miter limit
    // when the join is a miter; colour or fill style.
    SetU16(t, 40);
    SetU8(t, 0x00);  // round cap, round join
    SetU8(t, 0x01);  // end cap none
    for (uint8_t v : {10, 20, 30, 200}) SetU8(t, v);
    SetU16(t, 60);
    SetU8(t, 0x94);  // square cap, bevel join, no h-scale
    SetU8(t, 0x06);  // no close, end cap square
    for (uint8_t v : {40, 50, 60, 255}) SetU8(t, v);
    SetU16(t, 80);
    SetU8(t, 0x63);  // no cap, miter join, no v-scale, pixel hinting
    SetU8(t, 0x00);  // end cap round
    SetU16(t, 0x0300);  // miter limit 3.0
    for (uint8_t v : {70, 80, 90, 255}) SetU8(t, v);
    SetU16(t, 100);
    SetU8(t, 0x08);  // round, round, has fill: a linear gradient
    SetU8(t, 0x00);
    SetU8(t, FILL_LINEAR);
    swf_SetMatrix(t, nullptr);
    SetU8(t, 2);
    for (uint8_t v : {0, 255, 0, 0, 255, 255, 0, 0, 255, 128}) SetU8(t, v);
    SetU16(t, 0);  // a hairline filled with one colour
    SetU8(t, 0x08);
    SetU8(t, 0x00);
    SetU8(t, FILL_SOLID);
    for (uint8_t v : {1, 2, 3, 4}) SetU8(t, v);
    s->fillBits = 2;
    s->lineBits = 3;
    swf_WriteShapeIndexBits(t, s);
    swf_ShapeMoveAndUseStyles(t, s, 100, 100, 1, 1, 0);
    for (auto [dx, dy] : {std::pair{1000, 0}, {0, 1000}, {-1000, 0}, {0, -1000}}) swf_ShapeStraightEdge(t, s, dx, dy);
    swf_ShapeUseStyles(t, s, 2, 0, 2);  // no move: a new sub-path at (100, 100)
    swf_ShapeStraightEdge(t, s, 500, 500);
    swf_ShapeUseStyles(t, s, 3, 0, 0);
    swf_ShapeSetCurve(t, s, 300, 0, 0, 300);
    swf_ShapeMoveAndUseStyles(t, s, 3000, 3000, 4, 0, 0);
    swf_ShapeStraightEdge(t, s, 100, 0);
    swf_ShapeUseStyles(t, s, 5, 0, 0);
    swf_ShapeStraightEdge(t, s, 0, 100);
    swf_ShapeEndRecords(t);
}

const std::vector<Case>& Cases() {
    static const std::vector<Case> cases = {
        {"bitmap rectangle", ST_DEFINESHAPE,
         [](Tag* t, Shape*) {
             // The builder's own body; drop the id and bounds written above.
             t->length = 0;
             SetU16(t, 1);
             swf_SetBitmapRectShape(t, 7, 10, 5);
         }},
        {"ellipse with stroke", ST_DEFINESHAPE3,
         [](Tag* t, Shape* s) {
             Rgba c = Color(3);
             swf_ShapeAppendSolidFill(s, &c);
             swf_ShapeAppendLineStyle(s, 40, &c);
             swf_WriteShapePrelude(t, s);
             swf_ShapeMoveAndUseStyles(t, s, 100, 100, 1, 1, 0);
             swf_ShapeEllipse(t, s, 3000, 2000, 1500, 900);
             swf_ShapeEndRecords(t);
         }},
        {"square with a hole", ST_DEFINESHAPE2,
         [](Tag* t, Shape* s) {
             swf_ShapeAppendSolidFill(s, nullptr);
             swf_WriteShapePrelude(t, s);
             swf_ShapeMoveAndUseStyles(t, s, 20, 20, 0, 1, 0);
             Rectangle(t, s, 20, 20, 4000, 4000);
             swf_ShapeMoveTo(t, s, 1000, 1000);
             swf_ShapeStraightEdge(t, s, 0, 2000);
             swf_ShapeStraightEdge(t, s, 2000, 0);
             swf_ShapeStraightEdge(t, s, 0, -2000);
             swf_ShapeStraightEdge(t, s, -2000, 0);
             swf_ShapeEndRecords(t);
         }},
        {"curves, strokes and a diagonal", ST_DEFINESHAPE,
         [](Tag* t, Shape* s) {
             swf_ShapeAppendSolidFill(s, nullptr);
             Matrix m{0x140000, 0, 40, 0, 0x140000, -60};
             swf_ShapeAppendBitmapFill(s, &m, 9, true);
             swf_ShapeAppendLineStyle(s, 20, nullptr);
             swf_ShapeAppendLineStyle(s, 100, nullptr);
             swf_WriteShapePrelude(t, s);
             swf_ShapeMoveAndUseStyles(t, s, -500, 300, 2, 2, 1);
             swf_ShapeSetCurve(t, s, 1000, -800, 1000, 800);
             swf_ShapeStraightEdge(t, s, -700, 1300);
             swf_ShapeUseStyles(t, s, 1, 0, 0);
             swf_ShapeSetCurve(t, s, -30000, 20, 10, -30000);
             swf_ShapeStraightEdge(t, s, 5, 0);
             swf_ShapeEndRecords(t);
         }},
        {"300 fill styles", ST_DEFINESHAPE3,
         [](Tag* t, Shape* s) {
             for (int i = 0; i < 300; i++) {
                 Rgba c = Color(i);
                 swf_ShapeAppendSolidFill(s, &c);
             }
             swf_WriteShapePrelude(t, s);
             swf_ShapeMoveAndUseStyles(t, s, 40, 40, 0, 300, 256);
             swf_ShapeStraightEdge(t, s, 1000, 0);
             swf_ShapeUseStyles(t, s, 0, 255, 0);
             swf_ShapeStraightEdge(t, s, 0, 1000);
             swf_ShapeEndRecords(t);
         }},
        {"new styles", ST_DEFINESHAPE3,
         [](Tag* t, Shape* s) {
             swf_ShapeAppendSolidFill(s, nullptr);
             swf_ShapeAppendSolidFill(s, nullptr);
             swf_ShapeAppendLineStyle(s, 20, nullptr);
             swf_WriteShapePrelude(t, s);
             swf_ShapeMoveAndUseStyles(t, s, 40, 40, 1, 2, 0);
             swf_ShapeStraightEdge(t, s, 1000, 0);
             NewStyles(t, s, 5);  // wider index fields from here on
             swf_ShapeMoveAndUseStyles(t, s, 60, 60, 1, 0, 5);
             swf_ShapeStraightEdge(t, s, 1000, 1000);
             swf_ShapeEndRecords(t);
         }},
        {"DEFINESHAPE4 styles", ST_DEFINESHAPE4, Shape4},
    };
    return cases;
}

// Writes the movie to path and frees its tags.
void SaveMovie(const std::string& path, Movie* movie) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    EXPECT_GT(swf_WriteMovie(fd, movie), 0);
    close(fd);
    swf_FreeTags(movie);
}

// Writes the case's shapes into a movie, character i + 1 for case i.
void WriteMovie(const std::string& path) {
    Movie movie{};
    movie.fileVersion = 8;
    movie.movieSize = Rect{0, 0, 8000, 8000};
    movie.frameRate = 0x0C00;
    Tag* last = nullptr;
    for (size_t i = 0; i < Cases().size(); i++) {
        last = swf_AddTag(last, Cases()[i].tagId);
        if (!movie.firstTag) movie.firstTag = last;
        WriteShapeTag(last, uint16_t(i + 1), Cases()[i].build);
    }
    last = swf_AddTag(last, ST_SHOWFRAME);
    SaveMovie(path, &movie);
}

// The independent parser's outlines by character id; "unparsed" alone when
// it could not read that shape.
std::map<int, std::vector<std::string>> IndependentOutlines(const std::string& movie, const ScratchDir& dir) {
    testutil::RunResult r = testutil::Run(std::string("/usr/bin/python3 ") + OUTLINE_POINTS_PY + " " + movie, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    std::map<int, std::vector<std::string>> out;
    std::istringstream in(r.out);
    std::string line;
    int current = -1;
    while (std::getline(in, line)) {
        if (line.rfind("shape ", 0) == 0) {
            current = std::stoi(line.substr(6));
            out[current];
        } else if (line.rfind("unparsed ", 0) == 0) {
            out[std::stoi(line.substr(9))] = {"unparsed"};
        } else {
            out[current].push_back(line);
        }
    }
    return out;
}

TEST(ShapeParse, BitmapRectangleGivesItsFourEdges) {
    OwnedTag t(ST_DEFINESHAPE);
    WriteShapeTag(&t, 1, Cases()[0].build);
    OutlineBox o;
    ASSERT_NE(parseDefineShape(&t, &o), nullptr);
    EXPECT_EQ(Lines(o.segments), (std::vector<std::string>{"0 0 0 0 0 1 0 0", "1 200 0 0 0 1 0 0",
                                                            "1 200 100 0 0 1 0 0", "1 0 100 0 0 1 0 0",
                                                            "1 0 0 0 0 1 0 0"}));
    ASSERT_EQ(o.fillStyleCount, 1);
    EXPECT_EQ(o.fillStyles[0].kind, FILL_TILED);
    EXPECT_EQ(o.fillStyles[0].bitmapId, 7);
    EXPECT_EQ(o.fillStyles[0].matrix.sx, 0x140000);
    EXPECT_EQ(*o.bounds, (Rect{0, 0, 200, 100}));
}

// Every case against the independent parser (where it reads the shape:
// it cannot read a move with a 0-bit width, as the builder writes for a
// move to the origin), and written back to the same body.
TEST(ShapeParse, CasesAgreeWithTheIndependentParserAndWriteBackTheSameBody) {
    ScratchDir dir;
    std::string path = dir / "shapes.swf";
    WriteMovie(path);
    std::vector<std::string> byteChecked;
    auto independent = IndependentOutlines(path, dir);
    int compared = 0;
    for (size_t i = 0; i < Cases().size(); i++) {
        SCOPED_TRACE(Cases()[i].name);
        OwnedTag t(Cases()[i].tagId);
        WriteShapeTag(&t, uint16_t(i + 1), Cases()[i].build);
        OutlineBox o;
        ASSERT_EQ(swf_ParseShapeTag(&t, &o), 0);
        ASSERT_EQ(independent.count(int(i + 1)), 1u);
        if (Cases()[i].tagId == ST_DEFINESHAPE4) {
            EXPECT_NE(independent[int(i + 1)], std::vector<std::string>{"unparsed"});
        }
        if (independent[int(i + 1)] != std::vector<std::string>{"unparsed"}) {
            EXPECT_EQ(Lines(o.segments), independent[int(i + 1)]);
            compared++;
        }

        OwnedTag back(t.id);
        SetU16(&back, uint16_t(i + 1));
        ASSERT_EQ(swf_WriteOutlineShape(&back, &o), 0);
        OutlineBox again;
        ASSERT_EQ(swf_ParseShapeTag(&back, &again), 0);
        EXPECT_EQ(Lines(again.segments), WithoutIdleMoves(o.segments));
        ASSERT_EQ(again.fillStyleCount, o.fillStyleCount);
        ASSERT_EQ(again.lineStyleCount, o.lineStyleCount);
        for (int k = 0; k < o.fillStyleCount; k++) {
            EXPECT_EQ(again.fillStyles[k].kind, o.fillStyles[k].kind);
            EXPECT_EQ(std::memcmp(&again.fillStyles[k].color, &o.fillStyles[k].color, sizeof(Rgba)), 0);
        }
        // One style array and minimal style changes: the same bytes as the
        // builder's, except where new styles were merged into one array.
        if (std::string(Cases()[i].name) != "new styles" && Lines(again.segments) == Lines(o.segments)) {
            EXPECT_EQ(back.bytes(), t.bytes());
            byteChecked.push_back(Cases()[i].name);
        }

        ShapeOutline* clone = swf_OutlineClone(&o);
        EXPECT_EQ(Lines(clone->segments), Lines(o.segments));
        swf_OutlineRelease(clone);
        swf_Free(clone);
    }
    EXPECT_GE(compared, 4);
    EXPECT_NE(std::find(byteChecked.begin(), byteChecked.end(), "DEFINESHAPE4 styles"), byteChecked.end());
}

TEST(ShapeParse, DefineShape4StylesAreReadFieldByField) {
    OwnedTag t(ST_DEFINESHAPE4);
    WriteShapeTag(&t, 1, Shape4);
    OutlineBox o;
    ASSERT_EQ(swf_ParseShapeTag(&t, &o), 0);
    EXPECT_EQ(o.version, 4);
    EXPECT_EQ(o.flags4, SWF_SHAPE4_FILL_WINDING | SWF_SHAPE4_SCALING_STROKES);
    EXPECT_EQ(o.edgeBounds, (Rect{-1980, -1980, 19980, 19980}));
    ASSERT_EQ(o.fillStyleCount, 2);
    const FillStyle& focal = o.fillStyles[0];
    EXPECT_EQ(focal.kind, FILL_FOCAL);
    EXPECT_EQ(focal.matrix.sx, 0x20000);
    EXPECT_EQ(focal.matrix.ty, 500);
    EXPECT_EQ(focal.gradient.count, 15);
    EXPECT_EQ(focal.gradient.spread, 1);
    EXPECT_EQ(focal.gradient.interpolation, 1);
    EXPECT_EQ(focal.gradient.focal, -0x80);
    EXPECT_EQ(focal.gradient.ratios[14], 238);
    EXPECT_EQ(focal.gradient.colours[14].r, 14);
    EXPECT_EQ(focal.gradient.colours[14].b, 42);
    EXPECT_EQ(focal.gradient.colours[14].a, 241);
    EXPECT_EQ(o.fillStyles[1].kind, FILL_TILED_HARD);
    EXPECT_EQ(o.fillStyles[1].bitmapId, 7);

    struct Expect {
        uint16_t width;
        uint8_t startCap, endCap, join, flags;
        uint16_t miter;
        uint8_t r, a;
    };
    const Expect want[] = {
        {40, SWF_CAP_ROUND, SWF_CAP_NONE, SWF_JOIN_ROUND, 0, 0, 10, 200},
        {60, SWF_CAP_SQUARE, SWF_CAP_SQUARE, SWF_JOIN_BEVEL, SWF_LINE_NOHSCALE | SWF_LINE_NOCLOSE, 0, 40, 255},
        {80, SWF_CAP_NONE, SWF_CAP_ROUND, SWF_JOIN_MITER, SWF_LINE_NOVSCALE | SWF_LINE_PIXELHINT, 0x300, 70, 255},
        {100, SWF_CAP_ROUND, SWF_CAP_ROUND, SWF_JOIN_ROUND, SWF_LINE_HASFILL, 0, 0, 0},
        {0, SWF_CAP_ROUND, SWF_CAP_ROUND, SWF_JOIN_ROUND, SWF_LINE_HASFILL, 0, 1, 4},
    };
    ASSERT_EQ(o.lineStyleCount, 5);
    for (int i = 0; i < 5; i++) {
        SCOPED_TRACE(i);
        const LineStyle& l = o.lineStyles[i];
        EXPECT_EQ(l.width, want[i].width);
        EXPECT_EQ(l.startCap, want[i].startCap);
        EXPECT_EQ(l.endCap, want[i].endCap);
        EXPECT_EQ(l.join, want[i].join);
        EXPECT_EQ(l.flags, want[i].flags);
        EXPECT_EQ(l.miterLimit, want[i].miter);
        EXPECT_EQ(l.color.r, want[i].r);
        EXPECT_EQ(l.color.a, want[i].a);
    }
    const FillStyle& stroke = o.lineStyles[3].fill;
    EXPECT_EQ(stroke.kind, FILL_LINEAR);
    ASSERT_EQ(stroke.gradient.count, 2);
    EXPECT_EQ(stroke.gradient.colours[1].b, 255);
    EXPECT_EQ(stroke.gradient.colours[1].a, 128);
    EXPECT_EQ(o.lineStyles[4].fill.kind, FILL_SOLID);

    std::vector<std::string> lines = Lines(o.segments);
    ASSERT_EQ(lines.size(), 13u);
    EXPECT_EQ(lines[5], "0 100 100 0 0 1 2 2");  // the style change without a move
    EXPECT_EQ(lines[7], "0 600 600 0 0 1 2 3");
    EXPECT_EQ(lines[8], "2 900 900 900 600 1 2 3");
}

// A gradient of 12 stops in DEFINESHAPE2 and DEFINESHAPE3, laid out byte by
// byte: the count is 4 bits in every version, so all 12 are read, written
// back to the same body, and read by the independent parser too.
TEST(ShapeParse, GradientsOfMoreThanEightStopsWriteBackWhole) {
    ScratchDir dir;
    Movie movie{};
    movie.fileVersion = 8;
    movie.movieSize = Rect{0, 0, 8000, 8000};
    movie.frameRate = 0x0C00;
    Tag* last = nullptr;
    std::vector<std::string> expected;
    for (uint16_t id : {ST_DEFINESHAPE2, ST_DEFINESHAPE3}) {
        SCOPED_TRACE(id);
        const bool alpha = id == ST_DEFINESHAPE3;
        OwnedTag t(id);
        SetU16(&t, id);  // the character id
        Rect bounds{0, 0, 400, 400};
        swf_SetRect(&t, &bounds);
        SetU8(&t, 1);     // one fill style
        SetU8(&t, 0x10);  // linear gradient
        SetU8(&t, 0x00);  // identity matrix
        SetU8(&t, 0x4C);  // reflect, normal RGB, 12 stops
        std::string fill = "fill 16 -";
        for (int i = 0; i < 12; i++) {
            const uint8_t stop[5] = {uint8_t(i * 20), uint8_t(i), uint8_t(100 + i), uint8_t(200 + i), uint8_t(255 - i)};
            SetBlock(&t, stop, alpha ? 5 : 4);
            char text[32];
            std::snprintf(text, sizeof text, " %d#%02x%02x%02x", stop[0], stop[1], stop[2], stop[3]);
            fill += text;
            if (alpha) {
                std::snprintf(text, sizeof text, "%02x", stop[4]);
                fill += text;
            }
        }
        SetU8(&t, 0);     // no line styles
        SetU8(&t, 0x10);  // index widths: fill 1, line 0
        // Move to (20, 20) with fill 0 = 1, a triangle, the end record.
        SetBits(&t, 0x03, 6);
        SetBits(&t, 6, 5);
        SetBits(&t, 20, 6);
        SetBits(&t, 20, 6);
        SetBits(&t, 1, 1);
        SetBits(&t, 0x37, 6);  // horizontal, 9 bits
        SetBits(&t, 0, 2);
        SetBits(&t, 200, 9);
        SetBits(&t, 0x37, 6);  // vertical
        SetBits(&t, 1, 2);
        SetBits(&t, 200, 9);
        SetBits(&t, 0x37, 6);  // general, back to the start
        SetBits(&t, 1, 1);
        SetBits(&t, uint32_t(-200), 9);
        SetBits(&t, uint32_t(-200), 9);
        SetBits(&t, 0, 6);

        OutlineBox o;
        ASSERT_EQ(swf_ParseShapeTag(&t, &o), 0);
        ASSERT_EQ(o.fillStyleCount, 1);
        const Gradient& g = o.fillStyles[0].gradient;
        EXPECT_EQ(g.count, 12);
        EXPECT_EQ(g.spread, 1);
        EXPECT_EQ(g.ratios[11], 220);
        EXPECT_EQ(g.colours[11].b, 211);
        EXPECT_EQ(g.colours[11].a, alpha ? 244 : 255);
        last = swf_AddTag(last, id);
        if (!movie.firstTag) movie.firstTag = last;
        SetU16(last, id);
        ASSERT_EQ(swf_WriteOutlineShape(last, &o), 0);
        EXPECT_EQ(std::vector<uint8_t>(last->data, last->data + last->length), t.bytes());
        expected.push_back(fill);
    }
    swf_AddTag(last, ST_SHOWFRAME);
    const std::string path = dir / "stops.swf";
    SaveMovie(path, &movie);
    testutil::RunResult r = testutil::Run(std::string("/usr/bin/python3 ") + LIST_GRAPHICS_PY + " " + path, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> fills;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("fill ", 0) == 0) fills.push_back(line);
    EXPECT_EQ(fills, expected);
}

// Fills set with no move start at the pen: (0, 0) before any move. Both
// fills set there and an edge loop from the origin is a closed shape, not
// an open run of edges; later style changes without a move start new
// sub-paths where the pen is.
TEST(ShapeParse, StyleChangesWithoutAMoveStartSubPathsAtThePen) {
    OwnedTag t(ST_DEFINESHAPE3);
    WriteShapeTag(&t, 1, [](Tag* t, Shape* s) {
        swf_ShapeAppendSolidFill(s, nullptr);
        swf_ShapeAppendSolidFill(s, nullptr);
        swf_ShapeAppendLineStyle(s, 20, nullptr);
        swf_WriteShapePrelude(t, s);
        swf_ShapeUseStyles(t, s, 0, 1, 2);  // both fills, no move
        swf_ShapeStraightEdge(t, s, 400, 0);
        swf_ShapeStraightEdge(t, s, 0, 400);
        swf_ShapeUseStyles(t, s, 1, 0, 0);  // a line from (400, 400) on
        swf_ShapeStraightEdge(t, s, -400, 0);
        swf_ShapeStraightEdge(t, s, 0, -400);
        swf_ShapeEndRecords(t);
    });
    OutlineBox o;
    ASSERT_EQ(swf_ParseShapeTag(&t, &o), 0);
    EXPECT_EQ(Lines(o.segments), (std::vector<std::string>{"0 0 0 0 0 1 2 0", "1 400 0 0 0 1 2 0", "1 400 400 0 0 1 2 0",
                                                            "0 400 400 0 0 1 2 1", "1 0 400 0 0 1 2 1",
                                                            "1 0 0 0 0 1 2 1"}));
    // Both fills on every edge of a closed loop: each fill's contour is closed.
    EXPECT_EQ(swf_OutlineCloseFills(&o), 0);
    // Edges before any style change follow a move to the origin too.
    OwnedTag bare(ST_DEFINESHAPE);
    WriteShapeTag(&bare, 1, [](Tag* t, Shape* s) {
        swf_WriteShapePrelude(t, s);
        swf_ShapeStraightEdge(t, s, 100, 0);
        swf_ShapeEndRecords(t);
    });
    ASSERT_EQ(swf_ParseShapeTag(&bare, &o), 0);
    EXPECT_EQ(Lines(o.segments), (std::vector<std::string>{"0 0 0 0 0 0 0 0", "1 100 0 0 0 0 0 0"}));
}

// A square of fill 2 whose last side also carries fill 1 on its other side:
// fill 1's one edge is an open contour, which players close along itself,
// so it covers nothing; the old scan-line rule ran it off the shape.
TEST(ShapeParse, OpenFillContoursAreClosedForFilling) {
    OwnedTag t(ST_DEFINESHAPE3);
    WriteShapeTag(&t, 1, [](Tag* t, Shape* s) {
        swf_ShapeAppendSolidFill(s, nullptr);
        swf_ShapeAppendSolidFill(s, nullptr);
        swf_WriteShapePrelude(t, s);
        swf_ShapeUseStyles(t, s, 0, 0, 2);
        swf_ShapeStraightEdge(t, s, 400, 0);
        swf_ShapeStraightEdge(t, s, 0, 400);
        swf_ShapeStraightEdge(t, s, -400, 0);
        swf_ShapeUseStyles(t, s, 0, 1, 0);
        swf_ShapeStraightEdge(t, s, 0, -400);
        swf_ShapeEndRecords(t);
    });
    OutlineBox o;
    ASSERT_EQ(swf_ParseShapeTag(&t, &o), 0);
    size_t parsed = Lines(o.segments).size();
    EXPECT_EQ(swf_OutlineCloseFills(&o), 1);
    std::vector<std::string> lines = Lines(o.segments);
    ASSERT_EQ(lines.size(), parsed + 2);
    // Fill 1 lies on the right of (0, 0) -> (0, 400): closed back up that side.
    EXPECT_EQ(lines[parsed], "0 0 400 0 0 0 0 0");
    EXPECT_EQ(lines[parsed + 1], "1 0 0 0 0 0 1 0");
    EXPECT_EQ(swf_OutlineCloseFills(&o), 0);

    OwnedTag rect(ST_DEFINESHAPE);
    WriteShapeTag(&rect, 1, Cases()[0].build);
    ASSERT_EQ(swf_ParseShapeTag(&rect, &o), 0);
    EXPECT_EQ(swf_OutlineCloseFills(&o), 0);
    EXPECT_EQ(swf_OutlineCloseFills(nullptr), -1);
}

TEST(ShapeParse, NewStylesAreAppendedAndLaterIndicesPointIntoThem) {
    OwnedTag t(ST_DEFINESHAPE3);
    WriteShapeTag(&t, 1, Cases()[5].build);
    OutlineBox o;
    ASSERT_EQ(swf_ParseShapeTag(&t, &o), 0);
    EXPECT_EQ(o.fillStyleCount, 7);
    EXPECT_EQ(o.lineStyleCount, 2);
    std::vector<std::string> lines = Lines(o.segments);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[2], "0 1040 40 0 0 3 0 0");    // the new styles start a sub-path where the pen is
    EXPECT_EQ(lines[4], "1 1060 1060 0 0 3 7 2");  // fill 0 = 1, fill 1 = 5, line 1 of the new arrays
    EXPECT_EQ(o.lineStyles[1].width, 60);
}

// Hostile or damaged bodies fail with a result: no exit, no read past the tag.
TEST(ShapeParse, DamagedBodiesFail) {
    struct Bad {
        const char* name;
        uint16_t tagId;
        Build build;
    };
    std::vector<Bad> bad = {
        {"new styles in DEFINESHAPE", ST_DEFINESHAPE,
         [](Tag* t, Shape* s) {
             swf_ShapeAppendSolidFill(s, nullptr);
             swf_WriteShapePrelude(t, s);
             NewStyles(t, s, 1);
             swf_ShapeEndRecords(t);
         }},
        {"fill index beyond the count", ST_DEFINESHAPE,
         [](Tag* t, Shape* s) {
             swf_ShapeAppendSolidFill(s, nullptr);
             swf_WriteShapeStyles(t, s);
             s->fillBits = 2;  // room for index 3 of one style
             swf_WriteShapeIndexBits(t, s);
             swf_ShapeMoveAndUseStyles(t, s, 10, 10, 0, 3, 0);
             swf_ShapeEndRecords(t);
         }},
        {"line index beyond the count", ST_DEFINESHAPE,
         [](Tag* t, Shape* s) {
             swf_WriteShapeStyles(t, s);
             s->lineBits = 1;
             swf_WriteShapeIndexBits(t, s);
             swf_ShapeMoveAndUseStyles(t, s, 10, 10, 1, 0, 0);
             swf_ShapeEndRecords(t);
         }},
        {"unknown fill kind", ST_DEFINESHAPE,
         [](Tag* t, Shape* s) {
             swf_ShapeAppendFill(s, 0x33, nullptr, nullptr, 0, nullptr);
             swf_ShapeAppendSolidFill(s, nullptr);
             swf_WriteShapePrelude(t, s);
             swf_ShapeEndRecords(t);
         }},
        {"no end record", ST_DEFINESHAPE,
         [](Tag* t, Shape* s) {
             swf_WriteShapePrelude(t, s);
             for (int i = 0; i < 4; i++) swf_ShapeStraightEdge(t, s, 100, 0);
         }},
        {"not a shape", ST_SHOWFRAME, [](Tag*, Shape*) {}},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        OwnedTag t(b.tagId);
        WriteShapeTag(&t, 1, b.build);
        OutlineBox o;
        testing::internal::CaptureStderr();
        EXPECT_EQ(swf_ParseShapeTag(&t, &o), -1);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(o.segments, nullptr);
        EXPECT_EQ(o.fillStyles, nullptr);
        EXPECT_EQ(err.find("out of bounds"), std::string::npos) << err;
        if (std::string(b.name) == "unknown fill kind") {
            EXPECT_EQ(err, "tagwright:mottlekit Unknown fillstyle:0x33\n");
        }
        if (b.tagId == ST_SHOWFRAME) {
            EXPECT_EQ(err, "parseDefineShape must be called with a shape tag");
        }
    }
}

// Every prefix of every case's body fails cleanly, inside the data.
TEST(ShapeParse, TruncatedBodiesFailInsideTheData) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        OwnedTag whole(c.tagId);
        WriteShapeTag(&whole, 1, c.build);
        for (uint32_t n = 0; n + 1 < whole.length; n++) {
            OwnedTag t(c.tagId);
            SetBlock(&t, whole.data, int(n));
            OutlineBox o;
            testing::internal::CaptureStderr();
            int r = swf_ParseShapeTag(&t, &o);
            std::string err = testing::internal::GetCapturedStderr();
            EXPECT_EQ(err.find("out of bounds"), std::string::npos) << n << ": " << err;
            // The end record may sit in the last byte with the whole outline before it.
            if (r < 0) {
                EXPECT_EQ(o.segments, nullptr);
            }
        }
    }
}

TEST(ShapeParse, BoundsTakeInHalfALineWidthAndMore) {
    OutlineBox o;
    o.lineStyleCount = 1;
    o.lineStyles = static_cast<LineStyle*>(swf_AllocZero(sizeof(LineStyle)));
    o.lineStyles[0].width = 20;
    Rect r;
    EXPECT_EQ(*swf_OutlineBounds(&r, &o), (Rect{0, 0, 0, 0}));
    auto* line = static_cast<OutlineSegment*>(swf_AllocZero(sizeof(OutlineSegment)));
    *line = OutlineSegment{SEG_LINE, 100, 0, 0, 0, 0, 0, 1, nullptr};
    o.segments = static_cast<OutlineSegment*>(swf_AllocZero(sizeof(OutlineSegment)));
    o.segments->next = line;
    EXPECT_EQ(*swf_OutlineBounds(&r, &o), (Rect{-30, -30, 130, 30}));
    line->line = 9;  // beyond the line styles: counted as no line
    EXPECT_EQ(*swf_OutlineBounds(&r, &o), (Rect{0, 0, 100, 0}));
}

// A line that drops fill 0 writes the fill 0 flag with a zero index.
TEST(ShapeParse, DroppingAStyleWritesTheFlagWithIndexZero) {
    OutlineBox o;
    o.fillStyleCount = 1;
    o.fillStyles = static_cast<FillStyle*>(swf_AllocZero(sizeof(FillStyle)));
    auto* second = static_cast<OutlineSegment*>(swf_AllocZero(sizeof(OutlineSegment)));
    *second = OutlineSegment{SEG_LINE, 100, 100, 0, 0, 0, 0, 0, nullptr};
    o.segments = static_cast<OutlineSegment*>(swf_AllocZero(sizeof(OutlineSegment)));
    *o.segments = OutlineSegment{SEG_LINE, 100, 0, 0, 0, 1, 0, 0, second};
    ShapeBox box;
    ASSERT_EQ(swf_OutlineToShape(&o, box.s), 0);
    OutlineSegment* back = swf_ParseShapeRecords(box.s->data, box.s->bitlen, box.s->fillBits, box.s->lineBits);
    EXPECT_EQ(Lines(back),
              (std::vector<std::string>{"0 0 0 0 0 1 0 0", "1 100 0 0 0 1 0 0", "1 100 100 0 0 0 0 0"}));
    swf_OutlineFreeSegments(back);
}

// Bare records (as fonts keep them) through the shape and back.
TEST(ShapeParse, BareShapeToOutlineAndBack) {
    OwnedTag t(10);
    ShapeBox draw;
    draw.s->fillBits = 1;
    SetBits(&t, 1, 4);
    SetBits(&t, 0, 4);
    swf_ShapeMoveAndUseStyles(&t, draw.s, 30, 40, 0, 1, 0);
    swf_ShapeSetCurve(&t, draw.s, 100, 0, 0, 100);
    swf_ShapeStraightEdge(&t, draw.s, -100, -100);
    swf_ShapeEndRecords(&t);
    SetTagPos(&t, 0);
    Shape* bare = nullptr;
    ASSERT_GT(swf_GetBareShape(&t, &bare), 0);
    ShapeOutline* o = swf_ShapeToOutline(bare);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(Lines(o->segments), (std::vector<std::string>{"0 30 40 0 0 1 0 0", "2 130 140 130 40 1 0 0",
                                                             "1 30 40 0 0 1 0 0"}));
    ShapeBox again;
    ASSERT_EQ(swf_OutlineToShape(o, again.s), 0);
    // No fill styles in a glyph: index width 0, so the re-encoded records differ in the
    // index field only; their points agree.
    OutlineSegment* back = swf_ParseShapeRecords(again.s->data, again.s->bitlen, again.s->fillBits, 0);
    EXPECT_EQ(Lines(back).size(), 3u);
    swf_OutlineFreeSegments(back);
    swf_OutlineRelease(o);
    swf_Free(o);
    swf_ShapeDestroy(bare);
}

// Indices that fit the new width survive; larger ones become 0.
TEST(ShapeParse, RecodingKeepsEveryIndexTheNewWidthHolds) {
    OwnedTag t;
    ShapeBox s;
    s.s->fillBits = 4;
    s.s->lineBits = 4;
    for (int f : {1, 2, 3, 4, 5}) {
        swf_ShapeMoveAndUseStyles(&t, s.s, 0x7FFFFFFF, 0x7FFFFFFF, f, f, 0);
        swf_ShapeStraightEdge(&t, s.s, 10, 0);
    }
    swf_ShapeEndRecords(&t);
    uint8_t* out = nullptr;
    int32_t bits = 0;
    swf_RecodeShapeRecords(t.data, int32_t(t.length * 8), 4, 4, &out, &bits, 2, 2);
    ASSERT_NE(out, nullptr);
    OutlineSegment* g = swf_ParseShapeRecords(out, bits, 2, 2);
    std::vector<int> fills, lines;
    for (OutlineSegment* p = g; p; p = p->next) {
        if (p->kind == SEG_MOVE) continue;
        fills.push_back(p->fill0);
        lines.push_back(p->line);
    }
    EXPECT_EQ(fills, (std::vector<int>{1, 2, 3, 0, 0}));
    EXPECT_EQ(lines, (std::vector<int>{1, 2, 3, 0, 0}));
    swf_OutlineFreeSegments(g);
    swf_Free(out);
}

// pixelreel's movies read back: every shape parses to its image rectangle,
// and writes back to the same body.
TEST(ShapeParse, PixelreelShapesReadBack) {
    if (!testutil::HaveTool("convert")) GTEST_SKIP() << "ImageMagick missing";
    ScratchDir dir;
    ASSERT_EQ(testutil::Run("convert -size 13x7 xc:red " + dir / "a.png" + " && convert -size 6x9 xc:'#0f08' " +
                                dir / "b.png",
                            dir)
                  .status,
              0);
    ASSERT_EQ(testutil::Run(std::string(PIXELREEL_BIN) + " -o " + dir / "m.swf " + dir / "a.png " + dir / "b.png", dir)
                  .status,
              0);
    int fd = open((dir / "m.swf").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    Movie movie{};
    ASSERT_GE(swf_ReadMovie(fd, &movie), 0);
    close(fd);
    std::vector<Rect> rects;
    for (Tag* t = movie.firstTag; t; t = t->next) {
        if (t->id != ST_DEFINESHAPE && t->id != ST_DEFINESHAPE3) continue;
        OutlineBox o;
        ASSERT_EQ(swf_ParseShapeTag(t, &o), 0);
        Rect r;
        swf_OutlineBounds(&r, &o);
        rects.push_back(r);
        EXPECT_EQ(r, *o.bounds);
        OwnedTag back(t->id);
        SetU16(&back, 0);
        back.data[0] = t->data[0];
        back.data[1] = t->data[1];
        ASSERT_EQ(swf_WriteOutlineShape(&back, &o), 0);
        EXPECT_EQ(back.bytes(), std::vector<uint8_t>(t->data, t->data + t->length));
    }
    swf_FreeTags(&movie);
    EXPECT_EQ(rects, (std::vector<Rect>{{0, 0, 260, 140}, {0, 0, 120, 180}}));
}

}  // namespace
