// stillreel's bitmaps: PNG and GIF data of the JPEG tags decoded by
// bitmapdata.cpp against ImageMagick's decoding of the same files, damaged
// and oversized data refused with a reason, and whole movies drawn with a
// bitmap libjpeg refuses, a fill of bitmap 65535 and PNG data in a tag.
#include "bitmapdata.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <string>
#include <vector>

#include <tagwright/mem.h>
#include <tagwright/modules/lossless.h>
#include <tagwright/modules/placement.h>
#include <tagwright/modules/shape.h>
#include <tagwright/movie.h>
#include <tagwright/movie_write.h>
#include <tagwright/result.h>
#include "testutil.h"

namespace {

using Bytes = std::vector<uint8_t>;
using testutil::ScratchDir;

class BitmapData : public testing::Test {
protected:
    ScratchDir dir;
    testutil::RunResult Run(const std::string& command) {
        return testutil::Run("cd " + dir.path().string() + " && " + command, dir);
    }
    // ImageMagick's straight (not premultiplied) red, green, blue, alpha.
    Bytes Magick(const std::string& name) {
        EXPECT_EQ(Run("convert '" + name + "' -depth 8 rgba:out.rgba").status, 0);
        return testutil::ReadFile(dir / "out.rgba");
    }
};

struct Result {
    int rc;
    Rgba* pixels = nullptr;
    int w = 0, h = 0;
    std::string reason;
    ~Result() { swf_Free(pixels); }
};

enum Kind { kPng, kGif };

std::unique_ptr<Result> DecodeData(Kind kind, const Bytes& data) {
    auto r = std::make_unique<Result>();
    r->rc = (kind == kPng ? DecodePngData : DecodeGifData)(data.data(), data.size(), &r->pixels, &r->w, &r->h,
                                                            &r->reason);
    return r;
}

// Every pixel within `tolerance` of ImageMagick's, premultiplied and rounded.
void ExpectLikeMagick(const Result& r, const Bytes& magick, int tolerance) {
    ASSERT_EQ(r.rc, 0) << r.reason;
    ASSERT_EQ(magick.size(), size_t(r.w) * r.h * 4);
    int largest = 0;
    for (size_t i = 0; i < size_t(r.w) * r.h; i++) {
        const uint8_t a = magick[4 * i + 3];
        const Rgba& p = r.pixels[i];
        const int want[4] = {a, int(std::lround(magick[4 * i] * a / 255.0)), int(std::lround(magick[4 * i + 1] * a / 255.0)),
                             int(std::lround(magick[4 * i + 2] * a / 255.0))};
        const int got[4] = {p.a, p.r, p.g, p.b};
        for (int k = 0; k < 4; k++) largest = std::max(largest, std::abs(got[k] - want[k]));
    }
    EXPECT_LE(largest, tolerance);
}

// PNGs of every colour type and depth ImageMagick writes, and GIFs with a
// transparent index, interlaced or not. Exact, except 16-bit samples: libpng
// keeps their high byte where ImageMagick rounds (1 apart at most).
TEST_F(BitmapData, PngAndGifAsImageMagickDecodesThem) {
    struct Case {
        const char* file;
        const char* make;  // convert's arguments before the file name
        int tolerance;
    } cases[] = {
        {"rgba.png", "-size 13x7 -seed 4 plasma: -alpha set -channel A -fx 'i/w' +channel PNG32:", 0},
        {"rgb16.png", "-size 13x7 -seed 4 plasma: -depth 16 PNG48:", 1},
        {"rgba16.png", "-size 13x7 -seed 4 plasma: -alpha set -channel A -fx 'j/h' +channel -depth 16 PNG64:", 1},
        {"grey2.png", "-size 13x7 gradient: -depth 2 -define png:color-type=0 -define png:bit-depth=2 PNG:", 0},
        {"greyalpha.png",
         "-size 13x7 gradient: -alpha set -channel A -fx 'i/w' +channel -depth 8 -define png:color-type=4 PNG:", 0},
        {"greyalpha16.png",
         "-size 13x7 gradient: -alpha set -channel A -fx 'i/w' +channel -define png:color-type=4 PNG:", 1},
        {"palette.png", "-size 13x7 xc:none -fill '#204080' -draw 'rectangle 0,0 6,6' PNG8:", 0},
        {"interlaced.png", "-size 13x7 -seed 4 plasma: -interlace PNG PNG24:", 0},
        {"flat.gif", "-size 13x7 xc:none -fill '#20a040' -draw 'rectangle 0,0 6,3' -fill red -draw 'point 12,6' GIF:",
         0},
        {"interlaced.gif", "-size 13x9 -seed 4 plasma: -colors 16 -interlace GIF GIF:", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_EQ(Run(std::string("convert ") + c.make + c.file).status, 0);
        const bool png = std::string(c.file).find(".png") != std::string::npos;
        auto r = DecodeData(png ? kPng : kGif, testutil::ReadFile(dir / c.file));
        ExpectLikeMagick(*r, Magick(c.file), c.tolerance);
    }
}

uint32_t BigU32(const Bytes& b, size_t at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// Damaged files give a reason, never pixels; an image beyond the pixel limit
// is refused before its pixels are allocated.
TEST_F(BitmapData, DamagedAndOversizedDataAreRefused) {
    ASSERT_EQ(Run("convert -size 13x7 -seed 4 plasma: PNG24:a.png && convert -size 13x7 -seed 4 plasma: a.gif").status,
              0);
    const Bytes png = testutil::ReadFile(dir / "a.png"), gif = testutil::ReadFile(dir / "a.gif");
    // The IHDR of 9000 x 9000 pixels, with its CRC made right again.
    Bytes huge = png;
    for (size_t at : {16u, 20u}) huge[at] = 0, huge[at + 1] = 0, huge[at + 2] = 0x23, huge[at + 3] = 0x28;
    const uint32_t crc = uint32_t(crc32(0, huge.data() + 12, 17));
    for (int k = 0; k < 4; k++) huge[29 + k] = uint8_t(crc >> (24 - 8 * k));
    ASSERT_EQ(BigU32(huge, 16), 9000u);
    Bytes hugeGif = gif;
    // The image descriptor's size (the screen's is not what is decoded).
    size_t desc = 13 + 3 * (size_t(2) << (gif[10] & 7));
    while (hugeGif[desc] != 0x2C) desc += 2 + hugeGif[desc + 2] + 1 + 1;  // skip an extension of one sub-block
    hugeGif[desc + 5] = 0x28, hugeGif[desc + 6] = 0x23, hugeGif[desc + 7] = 0x28, hugeGif[desc + 8] = 0x23;
    struct Case {
        const char* what;
        Kind kind;
        Bytes data;
        int rc;
    } cases[] = {
        {"PNG cut in its image data", kPng, Bytes(png.begin(), png.begin() + long(png.size()) / 2), SWF_EDATA},
        {"PNG with a broken CRC", kPng, [&] { Bytes b = png; b[30] ^= 1; return b; }(), SWF_EDATA},
        {"PNG of 9000 x 9000", kPng, huge, SWF_ELIMIT},
        {"not a PNG", kPng, Bytes{0x89, 'P', 'N', 'G', 0, 0}, SWF_EDATA},
        {"GIF cut in its image", kGif, Bytes(gif.begin(), gif.begin() + long(gif.size()) - 20), SWF_EDATA},
        {"GIF without an image", kGif, Bytes(gif.begin(), gif.begin() + 13), SWF_EDATA},
        {"GIF of 9000 x 9000", kGif, hugeGif, SWF_ELIMIT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = DecodeData(c.kind, c.data);
        EXPECT_EQ(r->rc, c.rc);
        EXPECT_EQ(r->pixels, nullptr);
        EXPECT_EQ(r->w, 0);
        EXPECT_FALSE(r->reason.empty());
    }
}

// A movie of three bitmaps and four shapes in a row: a JPEG libjpeg refuses
// (wider than 65500 pixels), PNG data in a DEFINEBITSJPEG3, a lossless
// bitmap, and a fill of bitmap 65535. stillreel notes the refused one, fills
// it and 65535 with nothing (as players do) and draws the others.
TEST_F(BitmapData, MoviesDrawAroundWhatDoesNotDecode) {
    ASSERT_EQ(Run("convert -size 8x8 xc:'#3070b0' q.jpg && convert -size 8x8 xc:'#c04020' PNG24:q.png").status, 0);
    Bytes jpeg = testutil::ReadFile(dir / "q.jpg"), png = testutil::ReadFile(dir / "q.png");
    for (size_t p = 2; p + 9 < jpeg.size(); p += 2 + (size_t(jpeg[p + 2]) << 8 | jpeg[p + 3]))
        if (jpeg[p + 1] == 0xC0) jpeg[p + 7] = 0xFF, jpeg[p + 8] = 0xDD;  // 65501 wide
    Movie movie{};
    movie.fileVersion = 8;
    movie.movieSize = Rect{0, 0, 4 * 200, 200};
    movie.frameRate = 12 << 8;
    Tag* t = movie.firstTag = swf_AddTag(nullptr, ST_SETBACKGROUNDCOLOR);
    const Rgba white{255, 255, 255, 255};
    swf_SetRGB(t, &white);
    t = swf_AddTag(t, ST_DEFINEBITSJPEG2);
    SetU16(t, 1);
    SetBlock(t, jpeg.data(), int(jpeg.size()));
    t = swf_AddTag(t, ST_DEFINEBITSJPEG3);
    SetU16(t, 2);
    SetU32(t, uint32_t(png.size()));
    SetBlock(t, png.data(), int(png.size()));
    t = swf_AddTag(t, ST_DEFINEBITSLOSSLESS);
    SetU16(t, 3);
    const std::vector<Rgba> green(64, Rgba{255, 40, 160, 60});
    swf_WriteLosslessPixels(t, 8, 8, green.data(), BMF_32BIT);
    const uint16_t bitmaps[4] = {1, 2, 3, 65535};
    for (int i = 0; i < 4; i++) {
        t = swf_AddBitmapRectShape(t, ST_DEFINESHAPE3, uint16_t(10 + i), bitmaps[i], 8, 8, true, 0);
        t = swf_AddTag(t, ST_PLACEOBJECT2);
        const Matrix m{0x10000, 0, 200 * i + 20, 0, 0x10000, 20};
        swf_PlaceCharacter(t, uint16_t(10 + i), uint16_t(i + 1), &m, nullptr, nullptr);
    }
    t = swf_AddTag(t, ST_SHOWFRAME);
    const int fd = open((dir / "m.swf").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    EXPECT_GT(swf_WriteMovie(fd, &movie), 0);
    close(fd);
    swf_FreeTags(&movie);

    const auto r = Run(std::string(STILLREEL_BIN) + " m.swf -o m.png");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "stillreel: note: m.swf: bitmap 1 cannot be decoded: Maximum supported image dimension is 65500 "
                     "pixels\n");
    const Bytes px = Magick("m.png");
    ASSERT_EQ(px.size(), 40u * 10 * 4);
    auto at = [&](int x, int y) { return std::vector<int>(px.begin() + 4 * (y * 40 + x), px.begin() + 4 * (y * 40 + x) + 3); };
    EXPECT_EQ(at(14, 5), (std::vector<int>{192, 64, 32}));  // the PNG
    EXPECT_EQ(at(24, 5), (std::vector<int>{40, 160, 60}));  // the lossless bitmap
    // No bitmap, and the refused one: the background (the renderer's blending
    // of a transparent texel takes 1 off).
    for (int x : {4, 34}) {
        SCOPED_TRACE(x);
        for (int c : at(x, 5)) EXPECT_GE(c, 254);
    }
}

}  // namespace
