// stillreel end to end: the converters' movies rendered back against their
// sources, a vector movie built here, frame selection and sizes, refusals of
// bad input, and CGI answers behind a real web server.
#include <fcntl.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <tagwright/bitio.h>
#include <tagwright/mem.h>
#include <tagwright/modules/drawer.h>
#include <tagwright/modules/font.h>
#include <tagwright/modules/lossless.h>
#include <tagwright/modules/placement.h>
#include <tagwright/modules/shape.h>
#include <tagwright/movie.h>
#include <tagwright/movie_read.h>
#include <tagwright/movie_write.h>


#include "cgiserver.h"
#include "testutil.h"


namespace {

using Bytes = std::vector<unsigned char>;
const std::string kBin = STILLREEL_BIN;

class StillreelTest : public testing::Test {
protected:
    testutil::ScratchDir dir;
    testutil::RunResult Run(const std::string& command) { return testutil::Run("cd " + dir.path().string() + " && " + command, dir); }
    testutil::RunResult Still(const std::string& args) { return Run(kBin + " " + args); }
    // Pixels of an image file as 8-bit RGBA, through ImageMagick.
    Bytes Rgba(const std::string& name) {
        EXPECT_EQ(Run("convert " + name + " -depth 8 rgba:" + name + ".rgba").status, 0);
        return testutil::ReadFile(dir / (name + ".rgba"));
    }
    std::string Identify(const std::string& name) { return Run("identify -format '%wx%h' " + name).out; }
};

TEST_F(StillreelTest, LosslessMoviesRenderPixelForPixel) {
    ASSERT_EQ(Run("convert -size 61x37 plasma:fractal -seed 3 -depth 8 PNG24:opaque.png").status, 0);
    ASSERT_EQ(Run("convert -size 40x30 gradient:'rgba(255,0,0,0.9)'-'rgba(0,0,255,0.2)' -depth 8 PNG32:alpha.png")
                  .status, 0);
    ASSERT_EQ(Run("convert -size 33x21 plasma:fractal -colors 50 gif.gif").status, 0);
    struct Case {
        const char* source;
        std::string convert;
    } cases[] = {
        {"opaque.png", PIXELREEL_BIN},
        {"alpha.png", PIXELREEL_BIN},
        {"gif.gif", INDEXREEL_BIN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        ASSERT_EQ(Run(c.convert + " -o movie.swf " + c.source).status, 0);
        auto r = Still("movie.swf -o frame.png");
        ASSERT_EQ(r.status, 0) << r.err;
        Bytes src = Rgba(c.source), out = Rgba("frame.png");
        ASSERT_EQ(src.size(), out.size());
        size_t differ = 0;
        for (size_t i = 0; i < src.size(); i += 4) {
            // Premultiplied over the black stage, as the converter stores it.
            const unsigned a = src[i + 3];
            for (int k = 0; k < 3; ++k) differ += out[i + k] != src[i + k] * a / 255;
            differ += out[i + 3] != 255;
        }
        EXPECT_EQ(differ, 0u);
    }
}

TEST_F(StillreelTest, JpegFramesStayWithinTheReencodingError) {
    ASSERT_EQ(Run("convert -size 64x48 plasma:fractal -seed 5 -quality 95 a.jpg").status, 0);
    ASSERT_EQ(Run("convert -size 64x48 gradient:yellow-navy -quality 95 b.jpg").status, 0);
    ASSERT_EQ(Run(std::string(PHOTOREEL_BIN) + " -o movie.swf a.jpg b.jpg").status, 0);
    auto r = Still("-f 1-2 movie.swf -o frame.png");
    ASSERT_EQ(r.status, 0) << r.err;
    // The floor: the movie's own JPEG streams, taken out of their tags and
    // decoded by ImageMagick. The render may differ from them only by the
    // decoders' rounding.
    const std::string extract =
        "import sys\n"
        "d=open(sys.argv[1],'rb').read()\n"
        "n=d[8]>>3; p=8+(5+4*n+7)//8+4; k=0\n"
        "while p+2<=len(d):\n"
        " h=d[p]|d[p+1]<<8; c=h>>6; l=h&63; p+=2\n"
        " if l==63: l=int.from_bytes(d[p:p+4],'little'); p+=4\n"
        " if c==21:\n"
        "  k+=1; b=d[p+2:p+l]\n"
        "  if b[:4]==b'\\xff\\xd9\\xff\\xd8': b=b[4:]\n"
        "  open('stream%d.jpg'%k,'wb').write(b.replace(b'\\xff\\xd9\\xff\\xd8',b'',1))\n"
        " p+=l\n";
    testutil::WriteFile(dir / "extract.py", Bytes(extract.begin(), extract.end()));
    ASSERT_EQ(Run("/usr/bin/python3 extract.py movie.swf").status, 0);
    auto psnr = [&](const std::string& a, const std::string& b) {
        auto r = Run("compare -metric PSNR " + a + " " + b + " null: 2>&1");
        return r.out.rfind("inf", 0) == 0 ? 1000.0 : std::stod(r.out);
    };
    int k = 1;
    for (auto [src, out] : {std::pair{"a.jpg", "frame-0001.png"}, std::pair{"b.jpg", "frame-0002.png"}}) {
        const std::string stream = "stream" + std::to_string(k++) + ".jpg";
        const double floor = psnr(src, stream);
        EXPECT_GT(psnr(src, out), floor - 0.5) << src << ", floor " << floor;
        EXPECT_GT(psnr(stream, out), 40.0) << src;
    }
}

// Writes the movie to path and frees its tags.
void SaveMovie(Movie* movie, const std::string& path) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    Writer w;
    writer_init_fd(&w, fd);
    EXPECT_GT(WriteSWF(&w, movie), 0);
    w.finish(&w);
    close(fd);
    swf_FreeTags(movie);
}

// A DEFINESHAPE3 after `after`: a w x h twips rectangle at the origin in
// one solid fill, with a black line of that width unless it is 0, its
// bounds `margin` twips beyond it.
Tag* BoxShape(Tag* after, uint16_t id, Rgba fill, int32_t w, int32_t h, int lineWidth = 0, int32_t margin = 100) {
    Tag* t = swf_AddTag(after, ST_DEFINESHAPE3);
    Shape* s = nullptr;
    swf_ShapeCreate(&s);
    swf_ShapeAppendSolidFill(s, &fill);
    if (lineWidth) {
        Rgba black{255, 0, 0, 0};
        swf_ShapeAppendLineStyle(s, uint16_t(lineWidth), &black);
    }
    SetU16(t, id);
    Rect bounds{-margin, -margin, w + margin, h + margin};
    swf_SetRect(t, &bounds);
    swf_WriteShapePrelude(t, s);
    swf_ShapeMoveAndUseStyles(t, s, 0, 0, lineWidth ? 1 : 0, 1, 0);
    swf_ShapeStraightEdge(t, s, w, 0);
    swf_ShapeStraightEdge(t, s, 0, h);
    swf_ShapeStraightEdge(t, s, -w, 0);
    swf_ShapeStraightEdge(t, s, 0, -h);
    swf_ShapeEndRecords(t);
    swf_ShapeDestroy(s);
    return t;
}

// The colour 0xRRGGBB of pixel (x, y) of RGBA rows `width` pixels wide.
uint32_t RgbAt(const Bytes& px, int width, int x, int y) {
    const unsigned char* p = &px[size_t(y * width + x) * 4];
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

// A 100 x 80 pixel stage of the given version over white: its first tag.
Tag* StartStage(Movie* movie, uint8_t version) {
    movie->fileVersion = version;
    movie->movieSize = Rect{0, 0, 2000, 1600};
    movie->frameRate = 12 << 8;
    Tag* t = swf_AddTag(nullptr, ST_SETBACKGROUNDCOLOR);
    movie->firstTag = t;
    Rgba white{255, 255, 255, 255};
    swf_SetRGB(t, &white);
    return t;
}

// A stage of 100 x 80 pixels: a red square scaled by 2 at depth 1, a stroked
// blue rectangle at depth 2 rotated by 90 degrees, and a clip square at
// depth 3 masking a green band at depth 4.
void WriteVectorMovie(const std::string& path) {
    Movie movie{};
    Tag* t = StartStage(&movie, 6);
    auto shape = [&](uint16_t id, Rgba fill, int lineWidth, int32_t w, int32_t h) {
        t = BoxShape(t, id, fill, w, h, lineWidth);
    };
    shape(1, Rgba{255, 255, 0, 0}, 0, 400, 400);
    shape(2, Rgba{255, 0, 0, 255}, 80, 200, 600);
    shape(3, Rgba{255, 0, 0, 0}, 0, 400, 400);
    shape(4, Rgba{255, 0, 255, 0}, 0, 2000, 200);
    auto place = [&](uint16_t id, uint16_t depth, Matrix m, uint16_t clip) {
        t = swf_AddTag(t, ST_PLACEOBJECT2);
        swf_PlaceCharacterClipped(t, id, depth, &m, nullptr, nullptr, clip);
    };
    place(1, 1, Matrix{0x20000, 0, 100, 0, 0x20000, 100}, 0);    // 5..45 px square
    place(2, 2, Matrix{0, -0x10000, 1800, 0x10000, 0, 200}, 0);  // 60..90 x 10..20 px
    place(3, 3, Matrix{0x10000, 0, 1200, 0, 0x10000, 1000}, 4);  // clip 60..80 x 50..70
    place(4, 4, Matrix{0x10000, 0, 0, 0, 0x10000, 1100}, 0);     // band y 55..65
    auto label = [&](const char* name) {
        t = swf_AddTag(t, ST_FRAMELABEL);
        SetBlock(t, reinterpret_cast<const uint8_t*>(name), int(strlen(name)) + 1);
    };
    label("intro");
    t = swf_AddTag(t, ST_SHOWFRAME);
    t = swf_AddTag(t, ST_REMOVEOBJECT2);
    SetU16(t, 1);
    label("square-gone");
    t = swf_AddTag(t, ST_SHOWFRAME);
    swf_AddTag(t, ST_END);
    SaveMovie(&movie, path);
}

TEST_F(StillreelTest, VectorShapesAwayFromTheirEdges) {
    WriteVectorMovie(dir / "v.swf");
    for (const char* aa : {"", "-a "}) {
        SCOPED_TRACE(aa);
        auto r = Still(std::string(aa) + "v.swf -o v.png");
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_EQ(Identify("v.png"), "100x80");
        Bytes px = Rgba("v.png");
        auto at = [&](int x, int y) { return RgbAt(px, 100, x, y); };
        EXPECT_EQ(at(2, 2), 0xFFFFFFu);
        EXPECT_EQ(at(25, 25), 0xFF0000u);
        EXPECT_EQ(at(47, 25), 0xFFFFFFu);
        EXPECT_EQ(at(75, 15), 0x0000FFu);
        EXPECT_EQ(at(60, 15), 0x000000u);  // the stroke along the rotated edge
        EXPECT_EQ(at(70, 60), 0x00FF00u);  // inside the clip
        EXPECT_EQ(at(30, 60), 0xFFFFFFu);  // masked outside it
    }
    auto r = Still("-f 2 -W 50 v.swf -o w.png");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Identify("w.png"), "50x40");
    Bytes px = Rgba("w.png");
    EXPECT_EQ(px[size_t(12 * 50 + 12) * 4 + 1], 255);  // the red square is gone in frame 2
}

// A DEFINESHAPE4 stroke painted with a bitmap: drawn, in the bitmap's
// colour (a stroke's bitmap is needed as much as a fill's).
TEST_F(StillreelTest, Shape4StrokePaintedWithABitmap) {
    Movie movie{};
    Tag* t = StartStage(&movie, 8);
    ::Rgba green{255, 0, 255, 0};
    t = swf_AddTag(t, ST_DEFINEBITSLOSSLESS);
    SetU16(t, 2);
    swf_WriteLosslessPixels(t, 1, 1, &green, BMF_32BIT);
    t = swf_AddTag(t, ST_DEFINESHAPE4);
    Shape* s = nullptr;
    swf_ShapeCreate(&s);
    LineStyle line{};
    line.width = 200;  // 10 px
    line.flags = SWF_LINE_HASFILL;
    line.fill.kind = FILL_TILED;
    line.fill.bitmapId = 2;
    line.fill.matrix = Matrix{20 << 16, 0, 0, 0, 20 << 16, 0};
    swf_ShapeAppendLineStyleRecord(s, &line);
    SetU16(t, 1);
    Rect bounds{0, 0, 2000, 1600};
    swf_SetRect(t, &bounds);
    swf_TagEndBitRun(t);
    swf_SetRect(t, &bounds);
    SetU8(t, SWF_SHAPE4_SCALING_STROKES);
    swf_WriteShapePrelude(t, s);
    swf_ShapeMoveAndUseStyles(t, s, 200, 800, 1, 0, 0);
    swf_ShapeStraightEdge(t, s, 1600, 0);
    swf_ShapeEndRecords(t);
    swf_ShapeDestroy(s);
    t = swf_AddTag(t, ST_PLACEOBJECT2);
    Matrix identity{1 << 16, 0, 0, 0, 1 << 16, 0};
    swf_PlaceCharacterClipped(t, 1, 1, &identity, nullptr, nullptr, 0);
    t = swf_AddTag(t, ST_SHOWFRAME);
    swf_AddTag(t, ST_END);
    SaveMovie(&movie, dir / "s4.swf");
    auto r = Still("s4.swf -o s4.png");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    Bytes px = Rgba("s4.png");
    EXPECT_EQ(RgbAt(px, 100, 50, 40), 0x00FF00u);
    EXPECT_EQ(RgbAt(px, 100, 50, 30), 0xFFFFFFu);
}

// A glyph: a filled box of w x h em units standing on the baseline.
Shape* BoxGlyph(int w, int h) {
    Drawer d{};
    swf_DrawerStartFill(&d, nullptr);
    DrawerPoint p[] = {{0, 0}, {w / 20.0f, 0}, {w / 20.0f, -h / 20.0f}, {0, -h / 20.0f}, {0, 0}};
    d.MoveTo(&d, &p[0]);
    for (int i = 1; i < 5; ++i) d.LineTo(&d, &p[i]);
    d.Finish(&d);
    Shape* s = DrawerToShape(&d);
    d.Release(&d);
    return s;
}

// A font of box glyphs (w, h in em units) for the codes 'I', 'B', ...
Font* BoxFont(int id, const std::vector<std::pair<int, int>>& boxes) {
    Font* f = swf_NewFont();
    f->id = id;
    f->glyphCount = uint16_t(boxes.size());
    f->glyphs = static_cast<FontGlyph*>(swf_AllocZero(sizeof(FontGlyph) * boxes.size()));
    f->glyphCodes = static_cast<uint16_t*>(swf_AllocZero(sizeof(uint16_t) * boxes.size()));
    f->codeMap = static_cast<int32_t*>(swf_Alloc(sizeof(int32_t) * 256));
    std::fill(f->codeMap, f->codeMap + 256, -1);
    f->codeMapSize = 256;
    for (size_t i = 0; i < boxes.size(); ++i) {
        f->glyphCodes[i] = uint16_t("IB"[i]);
        f->codeMap[f->glyphCodes[i]] = int32_t(i);
        f->glyphs[i].advance = 600;
        f->glyphs[i].shape = BoxGlyph(boxes[i].first, boxes[i].second);
    }
    return f;
}

struct GlyphEntry {
    int glyph, advance;
};

// A text body after its id: bounds, matrix, one style record (font, colour,
// x, y, height) and one glyph record.
void TextBody(Tag* t, const Matrix& m, int font, const Rgba& colour, int x, int y, int height,
              const std::vector<GlyphEntry>& glyphs) {
    Rect bounds{0, 0, 2000, 1200};
    swf_SetRect(t, &bounds);
    swf_SetMatrix(t, &m);
    SetU8(t, 4);   // glyph bits
    SetU8(t, 12);  // advance bits
    SetU8(t, 0x80 | 0x08 | 0x04 | 0x02 | 0x01);
    SetU16(t, uint16_t(font));
    if (t->id == ST_DEFINETEXT2) swf_SetRGBA(t, &colour);
    else swf_SetRGB(t, &colour);
    SetS16(t, x);
    SetS16(t, y);
    SetU16(t, uint16_t(height));
    SetU8(t, uint8_t(glyphs.size()));
    for (const GlyphEntry& g : glyphs) {
        SetBits(t, uint32_t(g.glyph), 4);
        SetBits(t, uint32_t(g.advance) & 0xFFF, 12);
    }
    swf_TagEndBitRun(t);
    SetU8(t, 0);
}

// A stage of 100 x 60 pixels on white. Text 10 (DEFINETEXT2, red, font 1 a
// DEFINEFONT2) moved 10 px right by its own matrix and 10 px down by its
// placement, at 40 px per em: an 'I' (256 x 768 units: 10 x 30 px) at
// x 10, a box (512 x 512: 20 x 20 px) 15 px further, then glyph 5, which
// the font lacks. Text 11 (DEFINETEXT, blue, font 2 a DEFINEFONT) placed at
// (70, 10) px scaled by a half: an 'I' of 5 x 15 px, then a record in font
// 9, which the movie lacks. Text 12 (green, font 3 a DEFINEFONT3 with its
// 20 times finer units) at (85, 10) px, 20 px per em: an 'I' of 5 x 15 px.
// With a clip depth text 10 is a clip layer up to it, over a yellow field at
// depth 4.
void WriteTextMovie(const std::string& path, uint16_t clipDepth = 0) {
    Movie movie{};
    movie.fileVersion = 6;
    movie.movieSize = Rect{0, 0, 2000, 1200};
    movie.frameRate = 12 << 8;
    Tag* t = swf_AddTag(nullptr, ST_SETBACKGROUNDCOLOR);
    movie.firstTag = t;
    Rgba white{255, 255, 255, 255};
    swf_SetRGB(t, &white);
    Font* two = BoxFont(1, {{256, 768}, {512, 512}});
    t = swf_AddTag(t, ST_DEFINEFONT2);
    EXPECT_EQ(swf_WriteDefineFont2(t, two), 0);
    Font* one = BoxFont(2, {{256, 768}});
    t = swf_AddTag(t, ST_DEFINEFONT);
    EXPECT_EQ(swf_WriteDefineFont(t, one), 0);
    Font* three = BoxFont(3, {{256 * 20, 768 * 20}});
    t = swf_AddTag(t, 75);  // DEFINEFONT3: DEFINEFONT2's layout
    EXPECT_EQ(swf_WriteDefineFont2(t, three), 0);
    swf_FontFree(two);
    swf_FontFree(one);
    swf_FontFree(three);
    t = swf_AddTag(t, ST_DEFINETEXT);
    SetU16(t, 12);
    TextBody(t, Matrix{0x10000, 0, 0, 0, 0x10000, 0}, 3, Rgba{255, 0, 255, 0}, 0, 800, 400, {{0, 300}});
    t = swf_AddTag(t, ST_DEFINETEXT2);
    SetU16(t, 10);
    TextBody(t, Matrix{0x10000, 0, 200, 0, 0x10000, 0}, 1, Rgba{255, 255, 0, 0}, 0, 800, 800,
             {{0, 300}, {1, 400}, {5, 300}});
    t = swf_AddTag(t, ST_DEFINETEXT);
    SetU16(t, 11);
    // The second record, in the missing font 9, follows the first.
    TextBody(t, Matrix{0x10000, 0, 0, 0, 0x10000, 0}, 2, Rgba{255, 0, 0, 255}, 0, 800, 800, {{0, 300}});
    t->length--;  // reopen the record list
    SetU8(t, 0x80 | 0x08);
    SetU16(t, 9);
    SetU16(t, 800);
    SetU8(t, 1);
    SetBits(t, 0, 4);
    SetBits(t, 300, 12);
    swf_TagEndBitRun(t);
    SetU8(t, 0);
    t = swf_AddTag(t, ST_PLACEOBJECT2);
    Matrix down{0x10000, 0, 0, 0, 0x10000, 200};
    swf_PlaceCharacterClipped(t, 10, 1, &down, nullptr, nullptr, clipDepth);
    t = swf_AddTag(t, ST_PLACEOBJECT2);
    Matrix half{0x8000, 0, 1400, 0, 0x8000, 200};
    swf_PlaceCharacterClipped(t, 11, 2, &half, nullptr, nullptr, 0);
    t = swf_AddTag(t, ST_PLACEOBJECT2);
    Matrix right{0x10000, 0, 1700, 0, 0x10000, 200};
    swf_PlaceCharacterClipped(t, 12, 3, &right, nullptr, nullptr, 0);
    if (clipDepth) {
        t = BoxShape(t, 20, Rgba{255, 255, 255, 0}, 2000, 1200);
        t = swf_AddTag(t, ST_PLACEOBJECT2);
        swf_PlaceCharacter(t, 20, 4, nullptr, nullptr, nullptr);
    }
    t = swf_AddTag(t, ST_SHOWFRAME);
    swf_AddTag(t, ST_END);
    SaveMovie(&movie, path);
}

TEST_F(StillreelTest, StaticTextDrawsItsGlyphsInTheirFontsAndColours) {
    WriteTextMovie(dir / "t.swf");
    for (const char* aa : {"", "-a "}) {
        SCOPED_TRACE(aa);
        auto r = Still(std::string(aa) + "t.swf -o t.png");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("text 10 uses glyphs its font does not have"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("font 9 of text 11 is not in the movie"), std::string::npos) << r.err;
        Bytes px = Rgba("t.png");
        ASSERT_EQ(px.size(), 100u * 60 * 4);
        // Ink boxes of the pixels that lean to red, to blue and to green.
        struct Box {
            int x0 = 1000, y0 = 1000, x1 = -1, y1 = -1;
        } red, blue, green;
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 100; ++x) {
                const unsigned char* p = &px[size_t(y * 100 + x) * 4];
                Box* b = p[0] > p[2] + 16 ? &red : p[2] > p[0] + 16 ? &blue : p[1] > p[0] + 16 ? &green : nullptr;
                if (!b) continue;
                b->x0 = std::min(b->x0, x), b->y0 = std::min(b->y0, y);
                b->x1 = std::max(b->x1, x + 1), b->y1 = std::max(b->y1, y + 1);
            }
        auto near = [](const Box& b, int x0, int y0, int x1, int y1) {
            return std::abs(b.x0 - x0) <= 1 && std::abs(b.y0 - y0) <= 1 && std::abs(b.x1 - x1) <= 1 &&
                   std::abs(b.y1 - y1) <= 1;
        };
        EXPECT_TRUE(near(red, 10, 20, 45, 50)) << red.x0 << "," << red.y0 << " " << red.x1 << "," << red.y1;
        EXPECT_TRUE(near(blue, 70, 15, 75, 30)) << blue.x0 << "," << blue.y0 << " " << blue.x1 << "," << blue.y1;
        EXPECT_TRUE(near(green, 85, 35, 90, 50)) << green.x0 << "," << green.y0 << " " << green.x1 << "," << green.y1;
        auto at = [&](int x, int y) { return RgbAt(px, 100, x, y); };
        EXPECT_EQ(at(15, 35), 0xFF0000u);  // inside the 'I'
        EXPECT_EQ(at(22, 35), 0xFFFFFFu);  // between the glyphs
        EXPECT_EQ(at(35, 40), 0xFF0000u);  // inside the box
        EXPECT_EQ(at(35, 25), 0xFFFFFFu);  // above the box, beside the 'I''s top
        EXPECT_EQ(at(72, 22), 0x0000FFu);  // inside the half-size 'I'
    }
}

// Static text as a clip layer masks the depths up to its clip depth to its
// glyphs: the field shows through the red text's glyphs only, and the other
// texts, masked too, are gone.
TEST_F(StillreelTest, StaticTextAsAClipLayer) {
    WriteTextMovie(dir / "c.swf", 4);
    auto r = Still("c.swf -o c.png");
    ASSERT_EQ(r.status, 0) << r.err;
    Bytes px = Rgba("c.png");
    ASSERT_EQ(px.size(), 100u * 60 * 4);
    auto at = [&](int x, int y) { return RgbAt(px, 100, x, y); };
    EXPECT_EQ(at(15, 35), 0xFFFF00u);  // inside the 'I'
    EXPECT_EQ(at(35, 40), 0xFFFF00u);  // inside the box
    EXPECT_EQ(at(22, 35), 0xFFFFFFu);  // between the glyphs
    EXPECT_EQ(at(72, 22), 0xFFFFFFu);  // where the blue 'I' was
    EXPECT_EQ(at(5, 5), 0xFFFFFFu);
}

// What cannot be drawn is noted once per movie, however many frames show it:
// a blend mode beyond the known ones, a placement tag cut short; filters
// (drawn) and an empty edit text (nothing to draw) give no note.
TEST_F(StillreelTest, NotesOncePerMovie) {
    Movie movie{};
    movie.fileVersion = 8;
    movie.movieSize = Rect{0, 0, 400, 400};
    movie.frameRate = 12 << 8;
    Tag* t = movie.firstTag = BoxShape(nullptr, 1, ::Rgba{255, 255, 0, 0}, 200, 200);
    t = swf_AddTag(t, ST_DEFINEEDITTEXT);
    SetU16(t, 5);
    swf_SetRect(t, &movie.movieSize);
    SetU16(t, 0);
    SetU8(t, 0);  // no variable name
    // PLACEOBJECT3: character and matrix, then a blur or a blend mode (15,
    // beyond the modes there are: drawn as normal, noted).
    auto place3 = [&](uint16_t depth, bool filter) {
        t = swf_AddTag(t, ST_PLACEOBJECT3);
        SetU8(t, PF_CHAR);
        SetU8(t, filter ? PF3_FILTERS : PF3_BLENDMODE);
        SetU16(t, depth);
        SetU16(t, 1);
        if (filter) {
            SetU8(t, 1);
            SetU8(t, 1);
            SetBlock(t, nullptr, 9);
        } else SetU8(t, 15);
    };
    place3(1, true);
    place3(2, false);
    t = swf_AddTag(t, ST_PLACEOBJECT2);
    SetU8(t, PF_CHAR);
    SetU16(t, 3);  // the character id is missing
    t = swf_AddTag(t, ST_PLACEOBJECT2);
    swf_PlaceCharacter(t, 5, 4, nullptr, nullptr, nullptr);
    t = swf_AddTag(t, ST_SHOWFRAME);
    place3(5, true);
    t = swf_AddTag(t, ST_SHOWFRAME);
    swf_AddTag(t, ST_END);
    SaveMovie(&movie, dir / "n.swf");
    auto r = Still("-f all n.swf -o n.png");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err,
              "stillreel: n.swf: blend modes are not drawn (1 placement)\n"
              "stillreel: n.swf: placement tags that cannot be read are left out (1 tag)\n");
    EXPECT_EQ(Still("-q -f all n.swf -o n.png").err, "");
}

// A movie of ActionScript 3 (a DOABC tag, or only the flag in
// FILEATTRIBUTES) is noted once, however many frames; DOACTION is not.
TEST_F(StillreelTest, ActionScript3MoviesAreNotedOnce) {
    const std::string note =
        "stillreel: s.swf: the movie's ActionScript 3 code is not run: only its timeline is drawn, not what the code "
        "would build\n";
    struct Case {
        const char* what;
        uint16_t tag;
        uint8_t attributes;
        bool noted;
    } cases[] = {
        {"DOABC", ST_DOABC, 0, true},
        {"the flag", 0, 0x08, true},
        {"DOACTION", ST_DOACTION, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Movie movie{};
        movie.fileVersion = 9;
        movie.movieSize = Rect{0, 0, 400, 400};
        movie.frameRate = 12 << 8;
        Tag* t = movie.firstTag = swf_AddTag(nullptr, ST_FILEATTRIBUTES);
        SetU32(t, c.attributes);
        if (c.tag) {
            t = swf_AddTag(t, c.tag);
            SetU8(t, 0);  // an empty body of code
        }
        t = BoxShape(t, 1, ::Rgba{255, 0, 0, 255}, 20, 20);
        t = swf_AddTag(t, ST_PLACEOBJECT2);
        swf_PlaceCharacter(t, 1, 1, nullptr, nullptr, nullptr);
        t = swf_AddTag(t, ST_SHOWFRAME);
        t = swf_AddTag(t, ST_SHOWFRAME);
        swf_AddTag(t, ST_END);
        SaveMovie(&movie, dir / "s.swf");
        auto r = Still("-f all s.swf -o s.png");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, c.noted ? note : "");
        EXPECT_EQ(Still("-q -f all s.swf -o s.png").err, "");
    }
}

// A sprite that places itself, once and three times over: the nesting stops
// at its bound and the copies at theirs, each noted, and the frame is drawn.
// The movie's one frame: sprite 2 placed at depth 1 by m after `last`; its
// sprites folded, written to path.
void PlaceSpriteAndSave(Movie* movie, Tag* last, const Matrix* m, const std::string& path) {
    Tag* t = swf_AddTag(last, ST_PLACEOBJECT2);
    swf_PlaceCharacter(t, 2, 1, m, nullptr, nullptr);
    t = swf_AddTag(t, ST_SHOWFRAME);
    swf_AddTag(t, ST_END);
    swf_FoldAll(movie);
    SaveMovie(movie, path);
}

TEST_F(StillreelTest, SpritesPlacingThemselvesStopAtTheBounds) {
    for (int copies : {1, 3}) {
        SCOPED_TRACE(copies);
        Movie movie{};
        movie.fileVersion = 6;
        movie.movieSize = Rect{0, 0, 400, 400};
        movie.frameRate = 12 << 8;
        Tag* t = movie.firstTag = BoxShape(nullptr, 1, ::Rgba{255, 0, 0, 255}, 20, 20);
        t = swf_AddTag(t, ST_DEFINESPRITE);
        SetU16(t, 2);
        SetU16(t, 1);
        t = swf_AddTag(t, ST_PLACEOBJECT2);
        swf_PlaceCharacter(t, 1, 1, nullptr, nullptr, nullptr);
        for (int k = 0; k < copies; ++k) {
            const Matrix m{0x10000, 0, 20, 0, 0x10000, 20};
            t = swf_AddTag(t, ST_PLACEOBJECT2);
            swf_PlaceCharacter(t, 2, uint16_t(2 + k), &m, nullptr, nullptr);
        }
        t = swf_AddTag(t, ST_SHOWFRAME);
        t = swf_AddTag(t, ST_END);
        PlaceSpriteAndSave(&movie, t, nullptr, dir / "self.swf");
        auto r = Still("self.swf -o self.png");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find(copies == 1 ? "sprites nested more than 16 deep are not drawn"
                                         : "more than 262144 instances are made in one frame"),
                  std::string::npos)
            << r.err;
        Bytes px = Rgba("self.png");
        ASSERT_EQ(px.size(), 20u * 20 * 4);
        // One pixel squares one pixel apart down the levels: 16 of them.
        EXPECT_EQ(RgbAt(px, 20, 0, 0), 0x0000FFu);
        EXPECT_EQ(RgbAt(px, 20, 15, 15), 0x0000FFu);
        EXPECT_EQ(RgbAt(px, 20, 16, 16), 0xFFFFFFu);
    }
}

// Cached content placed at the far end of the coordinates: snapping its
// bounds' corner to a pixel moves the placement no further than the
// coordinates reach.
TEST_F(StillreelTest, CachedContentAtTheCoordinatesEndIsSnappedWithinThem) {
    Movie movie{};
    movie.fileVersion = 8;
    movie.movieSize = Rect{0, 0, 400, 400};
    movie.frameRate = 12 << 8;
    // Bounds from (50, 50) twips, inside the square.
    Tag* t = movie.firstTag = BoxShape(nullptr, 1, ::Rgba{255, 0, 0, 255}, 400, 400, 0, -50);
    t = swf_AddTag(t, ST_DEFINESPRITE);
    SetU16(t, 2);
    SetU16(t, 1);
    // The shape cached inside the sprite, as far left and up as a placement
    // can put it; the sprite's scale of 3.1 takes the composed offset to the
    // end of 32 bits, and the bounds' corner snaps further left and up.
    t = swf_AddTag(t, ST_PLACEOBJECT3);
    SetU8(t, PF_CHAR | PF_MATRIX);
    SetU8(t, PF3_CACHE);
    SetU16(t, 1);
    SetU16(t, 1);
    const Matrix far{0x10000, 0, 1 - (1 << 30), 0, 0x10000, 1 - (1 << 30)};
    swf_SetMatrix(t, &far);
    SetU8(t, 1);
    t = swf_AddTag(t, ST_SHOWFRAME);
    t = swf_AddTag(t, ST_END);
    const Matrix scaled{int32_t(3.1 * 65536), 0, 0, 0, int32_t(3.1 * 65536), 0};
    PlaceSpriteAndSave(&movie, t, &scaled, dir / "far.swf");
    auto r = Still("far.swf -o far.png");
    ASSERT_EQ(r.status, 0) << r.err;
    Bytes px = Rgba("far.png");
    ASSERT_EQ(px.size(), 20u * 20 * 4);
    EXPECT_EQ(RgbAt(px, 20, 10, 10), 0xFFFFFFu);  // nothing of it on the stage
}

TEST_F(StillreelTest, FramesSizesAndRefusals) {
    WriteVectorMovie(dir / "v.swf");
    testutil::WriteFile(dir / "junk.swf", Bytes{'n', 'o', 't', ' ', 'a', ' ', 'm', 'o', 'v', 'i', 'e'});
    Bytes v = testutil::ReadFile(dir / "v.swf");
    testutil::WriteFile(dir / "short.swf", Bytes(v.begin(), v.begin() + 40));
    ASSERT_EQ(Still("-f all -s 0.5 v.swf -o f.png").status, 0);
    EXPECT_EQ(Identify("f-0001.png"), "50x40");
    EXPECT_EQ(Identify("f-0002.png"), "50x40");
    EXPECT_EQ(Still("-V").out, "stillreel - part of mottlekit 0.6.3\n");
    EXPECT_NE(Still("--help").out.find("-f , --frame"), std::string::npos);
    struct Case {
        std::string args, message;
    } cases[] = {
        {"missing.swf -o x.png", "stillreel: Couldn't open missing.swf"},
        {"junk.swf -o x.png", "stillreel: junk.swf is not a SWF movie"},
        {"-f 3 v.swf -o x.png", "stillreel: no frame 3 in v.swf (it has 2)"},
        {"-f 2-1 v.swf -o x.png", "stillreel: no frame 2-1 in v.swf"},
        {"-s 0 v.swf -o x.png", "stillreel: -s needs a scale"},
        {"-s 65 v.swf -o x.png", "stillreel: -s needs a scale above 0 and at most 64, not 65"},
        {"-W 0 v.swf -o x.png", "stillreel: -W needs a width"},
        {"-H 0 v.swf -o x.png", "stillreel: -H needs a height of 1..16384 pixels, not 0\n"},
        {"--size 20 v.swf -o x.png", "stillreel: --size needs WxH, each 1..16384 pixels, not 20\n"},
        {"--size 20x0 v.swf -o x.png", "stillreel: --size needs WxH, each 1..16384 pixels, not 20x0\n"},
        {"-f label:outro v.swf -o x.png", "stillreel: no frame labelled outro in v.swf\n"},
        {"v.swf", "stillreel: no output file given"},
        {"v.swf -o /nonexistent/x.png", "stillreel: Unable to write output file: /nonexistent/x.png"},
    };
    for (const Case& c : cases) {
        auto r = Still(c.args);
        EXPECT_EQ(r.status, 1) << c.args;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
    }
    // A movie cut short still renders what arrived, and says nothing false.
    auto r = Still("short.swf -o s.png");
    EXPECT_LT(r.status, 2) << r.err;
    // A compressed body that does not inflate: zlib's words, then the file.
    ASSERT_EQ(Run("convert -size 8x8 xc:red r.png && " + std::string(PIXELREEL_BIN) + " -z -o z.swf r.png").status, 0);
    Bytes z = testutil::ReadFile(dir / "z.swf");
    for (size_t i = 8; i < z.size(); i++) z[i] ^= 0x5A;
    testutil::WriteFile(dir / "zbroken.swf", z);
    auto damaged = Still("zbroken.swf -o x.png");
    EXPECT_EQ(damaged.status, 1);
    EXPECT_TRUE(testutil::IsDamagedMovieMessage(damaged.err, "stillreel: zbroken.swf is damaged\n")) << damaged.err;
}

// The size options, a frame named by its label, a transparent background and
// the PNG on standard output (their refusals are in FramesSizesAndRefusals).
TEST_F(StillreelTest, SizesLabelsTransparencyAndStandardOutput) {
    WriteVectorMovie(dir / "v.swf");  // 100 x 80, frame 2 labelled square-gone
    struct Size {
        std::string args, size;
    } sizes[] = {
        {"-H 40", "50x40"},        {"-W 50 -H 80", "50x40"},   {"--size 200x40", "50x40"},
        {"--size=200x400", "200x160"}, {"-H 8 -s 2", "200x160"}, {"-s 2 --height 8", "10x8"},
    };
    for (const Size& s : sizes) {
        ASSERT_EQ(Still(s.args + " v.swf -o s.png").status, 0) << s.args;
        EXPECT_EQ(Identify("s.png"), s.size) << s.args;
    }
    ASSERT_EQ(Still("-f 2 v.swf -o two.png").status, 0);
    ASSERT_EQ(Still("-f label:square-gone v.swf -o labelled.png").status, 0);
    EXPECT_EQ(testutil::ReadFile(dir / "labelled.png"), testutil::ReadFile(dir / "two.png"));
    ASSERT_EQ(Still("--frame=label:intro v.swf -o -").status, 0);
    // -o -: the same PNG on standard output.
    auto piped = Still("-f label:intro v.swf -o - > piped.png");
    ASSERT_EQ(piped.status, 0) << piped.err;
    ASSERT_EQ(Still("-f 1 v.swf -o one.png").status, 0);
    EXPECT_EQ(testutil::ReadFile(dir / "piped.png"), testutil::ReadFile(dir / "one.png"));
    // The background left transparent: the corner is see-through, the red
    // square (5..45 px) and the clipped band opaque; without it the corner is white.
    ASSERT_EQ(Still("--transparent v.swf -o clear.png").status, 0);
    EXPECT_EQ(Run("identify -format '%[channels]' clear.png").out, "srgba");
    const Bytes clear = Rgba("clear.png"), plain = Rgba("one.png");
    ASSERT_EQ(clear.size(), size_t(100 * 80 * 4));
    ASSERT_EQ(plain.size(), clear.size());
    auto at = [](const Bytes& p, int x, int y) { return Bytes(p.begin() + (y * 100 + x) * 4, p.begin() + (y * 100 + x) * 4 + 4); };
    EXPECT_EQ(at(clear, 1, 1)[3], 0);
    EXPECT_EQ(at(plain, 1, 1), (Bytes{255, 255, 255, 255}));
    EXPECT_EQ(at(clear, 20, 20), (Bytes{255, 0, 0, 255}));
    EXPECT_EQ(at(clear, 70, 60), at(plain, 70, 60));
    EXPECT_EQ(at(clear, 70, 60)[3], 255);
}

// ---- CGI behind a web server ---------------------------------------------

std::string Post(const std::string& body, size_t claimed) {
    return "POST /cgi-bin/still.cgi HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
           "Content-Length: " + std::to_string(claimed) + "\r\n\r\n" + body;
}

TEST_F(StillreelTest, CgiBehindBusyboxHttpd) {
    ASSERT_TRUE(testutil::HaveTool("busybox")) << "busybox (httpd) is needed";
    WriteVectorMovie(dir / "v.swf");
    testutil::CgiServer server(dir, "still.cgi", kBin + " -C " + (dir / "v.swf"));
    ASSERT_TRUE(server.started());
    auto get = [&](const std::string& query) { return server.Send(testutil::HttpGet(server.path() + query)); };
    const std::string first = server.FirstAnswer(testutil::HttpGet(server.path()));
    struct Case {
        const char* name;
        std::string answer;
        const char* status;
        const char* size;  // of the PNG, or null for a refusal
    } cases[] = {
        {"default", first, "200", "100x80"},
        {"frame and scale", get("?frame=2&scale=0.5"), "200", "50x40"},
        {"frame the movie does not have", get("?frame=9"), "404", nullptr},
        {"frame not a number", get("?frame=two"), "400", nullptr},
        {"scale too large", get("?scale=1e9"), "400", nullptr},
        {"scale not a number", get("?scale=x"), "400", nullptr},
        {"post", server.Send(Post("scale=2", 7)), "200", "200x160"},
        // The body ends before its length: it may be cut inside a value.
        {"post with a longer claimed length", server.Send(Post("scale=0.25", 5000)), "400 Bad Request", nullptr},
        // The server refuses this one itself; stillreel never sees it.
        {"post with a huge claimed length", server.Send(Post("scale=2", 99999999999)), "400", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t split = c.answer.find("\r\n\r\n");
        ASSERT_NE(split, std::string::npos) << c.answer.substr(0, 200);
        const std::string head = c.answer.substr(0, split + 2), body = c.answer.substr(split + 4);
        EXPECT_NE(head.find(c.status), std::string::npos) << head;
        if (!c.size) continue;
        EXPECT_NE(head.find("Content-Length: " + std::to_string(body.size()) + "\r\n"), std::string::npos) << head;
        testutil::WriteFile(dir / "answer.png", Bytes(body.begin(), body.end()));
        EXPECT_EQ(Identify("answer.png"), c.size);
    }
}

// A movie of photoreel's whose JPEG image data libjpeg refuses: FF 02
// written over two bytes in the middle of the image's scan (tag lengths stay).
void WriteRefusedJpegMovie(const testutil::ScratchDir& dir, const std::string& name) {
    ASSERT_TRUE(testutil::HaveTool("convert"));
    ASSERT_EQ(testutil::Run("cd " + dir.path().string() + " && convert -size 64x48 plasma:fractal -seed 2 j.jpg && " +
                                PHOTOREEL_BIN + " -o " + name + " j.jpg", dir)
                  .status, 0);
    Bytes m = testutil::ReadFile(dir / name);
    size_t sos = 0;
    for (size_t i = 0; i + 1 < m.size(); ++i)
        if (m[i] == 0xFF && m[i + 1] == 0xDA) sos = i;
    ASSERT_GT(sos, 0u);
    size_t at = sos + 2 + (size_t(m[sos + 2]) << 8 | m[sos + 3]) + 200;
    while (m[at - 1] == 0xFF || m[at] == 0xFF || m[at + 1] == 0xFF) ++at;
    m[at] = 0xFF;
    m[at + 1] = 0x02;
    testutil::WriteFile(dir / name, m);
}

// A bitmap libjpeg refuses is left out with one note naming the movie, the
// character and libjpeg's reason (after its warnings); the rest of the frame
// is drawn.
TEST_F(StillreelTest, BitmapLibjpegRefusesIsNotedAndTheRestDrawn) {
    WriteRefusedJpegMovie(dir, "bad.swf");
    auto r = Still("bad.swf -o x.png");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err,
              "Corrupt JPEG data: premature end of data segment\n"
              "stillreel: note: bad.swf: bitmap 1 cannot be decoded: Unsupported marker type 0x02\n");
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(std::filesystem::exists(dir / "x.png"));
}

// In CGI mode every failure is answered: a status line, text/plain and one
// line naming the failure. The request's own mistakes are 400, a frame the
// movie lacks 404, and whatever is wrong with the movie is the server's, 500.
TEST_F(StillreelTest, CgiAnswersEveryFailureWithAStatus) {
    ASSERT_TRUE(testutil::HaveTool("busybox")) << "busybox (httpd) is needed";
    WriteVectorMovie(dir / "v.swf");
    ASSERT_TRUE(testutil::HaveTool("convert"));
    ASSERT_EQ(Run("convert -size 64x48 plasma:fractal -seed 2 j.jpg").status, 0);
    testutil::WriteFile(dir / "junk.swf", Bytes{'n', 'o', 't', ' ', 'a', ' ', 'm', 'o', 'v', 'i', 'e'});
    // A compressed movie whose deflated data is overwritten in the middle.
    ASSERT_EQ(Run(std::string(PHOTOREEL_BIN) + " -z -o damaged.swf j.jpg").status, 0);
    Bytes z = testutil::ReadFile(dir / "damaged.swf");
    for (size_t i = z.size() / 3; i < z.size() / 3 + 64; ++i) z[i] = uint8_t(~z[i]);
    testutil::WriteFile(dir / "damaged.swf", z);

    testutil::CgiServer server(dir, "v.cgi", kBin + " -C " + (dir / "v.swf"));
    ASSERT_TRUE(server.started());
    // A script a case: its movie, or an option the program does not know
    // given after -C (short and long).
    const std::pair<const char*, std::string> scripts[] = {
        {"missing", ""}, {"junk", ""}, {"damaged", ""}, {"shortopt", "-k "}, {"longopt", "--bogus "}};
    for (const auto& [movie, option] : scripts) {
        const std::string file = dir / ("www/cgi-bin/" + std::string(movie) + ".cgi");
        const std::string swf = option.empty() ? std::string(movie) + ".swf" : "v.swf";
        const std::string text = "#!/bin/sh\nexec " + kBin + " -C " + option + (dir / swf) + "\n";
        testutil::WriteFile(file, Bytes(text.begin(), text.end()));
        std::filesystem::permissions(file, std::filesystem::perms::owner_all);
    }
    struct Case {
        const char* script;
        const char* query;
        const char* status;
        const char* body;  // null: any one line
    } cases[] = {
        {"v", "?frame=3", "404 Not Found", "no frame 3 in the movie (it has 2)"},
        {"v", "?frame=0", "404 Not Found", "no frame 0 in the movie (it has 2)"},
        {"v", "?frame=2.5", "400 Bad Request", "frame must be a whole number, 1..2"},
        {"v", "?scale=0", "400 Bad Request", "scale must be a number above 0 and at most 64"},
        {"missing", "", "500 Internal Server Error", "the movie cannot be opened"},
        {"junk", "", "500 Internal Server Error", "the movie is not a SWF movie"},
        {"damaged", "", "500 Internal Server Error", nullptr},
        {"shortopt", "", "500 Internal Server Error", "unknown option -k"},
        {"longopt", "", "500 Internal Server Error", "unknown option --bogus"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.script) + c.query);
        const std::string answer =
            server.FirstAnswer(testutil::HttpGet("/cgi-bin/" + std::string(c.script) + ".cgi" + c.query));
        const size_t split = answer.find("\r\n\r\n");
        ASSERT_NE(split, std::string::npos) << answer.substr(0, 200);
        const std::string head = answer.substr(0, split + 2), body = answer.substr(split + 4);
        EXPECT_EQ(head.substr(0, head.find("\r\n")), std::string("HTTP/1.1 ") + c.status) << head;
        EXPECT_NE(head.find("Content-Type: text/plain\r\n"), std::string::npos) << head;
        if (c.body) {
            EXPECT_EQ(body, std::string(c.body) + "\n");
        }
        EXPECT_EQ(std::count(body.begin(), body.end(), '\n'), 1) << body;
    }
}

}  // namespace
