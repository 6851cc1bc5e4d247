// The PNG kinds that cameras, screenshot tools and ImageMagick write
// (Adam7-interlaced, 16 bits per channel, grey with alpha, tRNS colour keys)
// decoded pixel for pixel as libpng decodes them, after the same reduction
// to 8 bits (the high byte) and the same premultiplication. Fixtures come
// from the test's own writer and from ImageMagick.
#include <gtest/gtest.h>
#include <png.h>

#include <random>

#include <tagwright/movie.h>
#include "formats/png_read.h"
#include "pngwriter.h"
#include "testutil.h"

namespace {

using pngw::Bytes;

constexpr PngLog kQuiet{1, nullptr};

// libpng's reading of the file as premultiplied Rgba, or empty when libpng
// refuses it.
std::vector<Rgba> LibpngPixels(const std::string& path, int* width, int* height) {
    std::vector<Rgba> out;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return out;
    png_structp p = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(p);
    // Declared before setjmp so that a longjmp skips no destructor.
    std::vector<uint8_t> px;
    std::vector<png_bytep> rows;
    if (setjmp(png_jmpbuf(p))) {
        png_destroy_read_struct(&p, &info, nullptr);
        fclose(f);
        return {};
    }
    png_init_io(p, f);
    png_read_info(p, info);
    png_set_expand(p);
    png_set_strip_16(p);
    png_set_gray_to_rgb(p);
    png_set_add_alpha(p, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(p);
    png_read_update_info(p, info);
    const int w = int(png_get_image_width(p, info)), h = int(png_get_image_height(p, info));
    px.resize(size_t(w) * h * 4);
    rows.resize(size_t(h));
    for (int y = 0; y < h; y++) rows[size_t(y)] = px.data() + size_t(y) * w * 4;
    png_read_image(p, rows.data());
    png_destroy_read_struct(&p, &info, nullptr);
    fclose(f);
    *width = w, *height = h;
    for (size_t i = 0; i < px.size(); i += 4) {
        const unsigned a = px[i + 3];
        auto pre = [a](unsigned v) { return uint8_t(v * a / 255); };
        out.push_back(Rgba{uint8_t(a), pre(px[i]), pre(px[i + 1]), pre(px[i + 2])});
    }
    return out;
}

// Our decoding flattened to Rgba: index rows through their table.
std::vector<Rgba> OurPixels(const PngImage& img) {
    std::vector<Rgba> out;
    const size_t stride = img.indexed ? ((size_t(img.width) + 3) & ~size_t(3)) : 0;
    for (int y = 0; y < img.height; y++)
        for (int x = 0; x < img.width; x++)
            out.push_back(img.indexed ? img.palette[img.rows[y * stride + size_t(x)]]
                                      : img.pixels[size_t(y) * img.width + x]);
    return out;
}

// Decodes with both and compares every pixel and the choice of tag.
// The colour type, depth, interlace method and tRNS presence of a file, so
// that a fixture is known to be of the kind it stands for.
std::string KindOf(const std::string& path) {
    const std::vector<uint8_t> bytes = testutil::ReadFile(path);
    const std::string d(bytes.begin(), bytes.end());
    const size_t i = d.find("IHDR");
    if (i == std::string::npos || i + 17 > d.size()) return "?";
    return "colour " + std::to_string(uint8_t(d[i + 13])) + " depth " + std::to_string(uint8_t(d[i + 12])) +
           " interlace " + std::to_string(uint8_t(d[i + 16])) + (d.find("tRNS") != std::string::npos ? " tRNS" : "");
}

struct Loaded {
    PngImage img{};
    ~Loaded() { FreePngImage(&img); }
};

void ExpectLikeLibpng(const std::string& path) {
    Loaded loaded;
    PngImage& img = loaded.img;
    testing::internal::CaptureStderr();
    const bool ok = LoadPngImage(path.c_str(), &img, kQuiet);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ok) << err;
    EXPECT_EQ(err, "");
    int w = 0, h = 0;
    const std::vector<Rgba> want = LibpngPixels(path, &w, &h);
    ASSERT_EQ(img.width, w);
    ASSERT_EQ(img.height, h);
    const std::vector<Rgba> got = OurPixels(img);
    bool translucent = false;
    for (size_t i = 0; i < want.size(); i++) {
        translucent |= want[i].a != 255;
        const Rgba &g = got[i], &e = want[i];
        ASSERT_TRUE(g.a == e.a && g.r == e.r && g.g == e.g && g.b == e.b)
            << "pixel " << i << ": ours " << int(g.a) << "," << int(g.r) << "," << int(g.g) << "," << int(g.b)
            << " libpng " << int(e.a) << "," << int(e.r) << "," << int(e.g) << "," << int(e.b);
    }
    // A palette image with an alpha table takes the alpha tag in any case.
    const std::string kind = KindOf(path);
    const bool paletteAlpha = kind.find("colour 3") == 0 && kind.find("tRNS") != std::string::npos;
    EXPECT_EQ(img.tagId, translucent || paletteAlpha ? ST_DEFINEBITSLOSSLESS2 : ST_DEFINEBITSLOSSLESS);
}

struct Kind {
    int colour, depth;
    bool key;  // a tRNS colour key (grey and RGB)
};

// Samples where alpha takes the edge values often and keyed images hold the
// key, and for 16 bits also near misses that differ only in the low byte.
std::vector<uint16_t> Samples(std::mt19937& rng, const Kind& k, int w, int h, std::vector<uint16_t>* key) {
    const int ch = pngw::Channels(k.colour);
    const unsigned top = (1u << k.depth) - 1;
    std::vector<uint16_t> s(size_t(w) * h * ch);
    for (auto& v : s) v = uint16_t(rng() & top);
    const bool alpha = k.colour == 4 || k.colour == 6;
    if (alpha) {
        for (size_t i = size_t(ch - 1); i < s.size(); i += size_t(ch)) {
            const unsigned edge[] = {0, top, top, top / 2, 1, top - 1};
            if (rng() & 1) s[i] = uint16_t(edge[rng() % 6]);
        }
    }
    if (k.key) {
        key->assign(s.begin(), s.begin() + ch);
        for (size_t p = 1; p < size_t(w) * h; p++) {
            const unsigned r = rng() % 6;
            if (r < 2) std::copy(key->begin(), key->end(), s.begin() + p * ch);
            if (r == 2 && k.depth == 16) {
                std::copy(key->begin(), key->end(), s.begin() + p * ch);
                s[p * ch + rng() % ch] ^= 1;
            }
        }
    }
    return s;
}

class PngKindsTest : public testing::Test {
protected:
    testutil::ScratchDir dir;
};

TEST_F(PngKindsTest, OwnWriterFilesOfEveryKindWidthAndHeightMatchLibpng) {
    const Kind kinds[] = {
        {0, 1, false}, {0, 2, false}, {0, 4, false}, {0, 8, false},  {0, 16, false}, {2, 8, false},
        {2, 16, false}, {3, 1, false}, {3, 2, false}, {3, 4, false}, {3, 8, false},  {4, 8, false},
        {4, 16, false}, {6, 8, false}, {6, 16, false}, {0, 1, true},  {0, 2, true},  {0, 4, true},
        {0, 8, true},   {0, 16, true}, {2, 8, true},  {2, 16, true},
    };
    std::mt19937 rng(11);
    const std::string path = dir / "k.png";
    for (const Kind& k : kinds) {
        for (bool interlace : {false, true}) {
            for (int h : {1, 3, 9}) {
                for (int w = 1; w <= 9; w++) {
                    SCOPED_TRACE("colour " + std::to_string(k.colour) + " depth " + std::to_string(k.depth) +
                                 (k.key ? " keyed" : "") + (interlace ? " interlaced " : " ") + std::to_string(w) +
                                 "x" + std::to_string(h));
                    pngw::Image im;
                    im.w = w, im.h = h, im.depth = k.depth, im.colour = k.colour, im.interlace = interlace;
                    im.filters = {int(rng() % 5), 4, 3, 1, 2, 0};
                    std::vector<uint16_t> key;
                    im.samples = Samples(rng, k, w, h, &key);
                    if (k.colour == 3) {
                        const size_t n = size_t(1) << k.depth;
                        for (size_t i = 0; i < 3 * n; i++) im.plte.push_back(uint8_t(rng()));
                        // libpng ignores an alpha table longer than the palette.
                        im.trns = {0, 128, 255, 1};
                        im.trns.resize(std::min<size_t>(n, 4));
                    }
                    for (uint16_t v : key) im.trns.insert(im.trns.end(), {uint8_t(v >> 8), uint8_t(v)});
                    testutil::WriteFile(path, pngw::Encode(im));
                    ExpectLikeLibpng(path);
                    if (HasFatalFailure()) return;
                }
            }
        }
    }
}

TEST_F(PngKindsTest, ImageMagickFilesOfEveryKindMatchLibpng) {
    // `convert` options for each kind; widths 1 to 9 come from one run each.
    struct Case {
        const char* kind;
        std::string options;
        const char* format;
    } cases[] = {
        {"colour 2 depth 16 interlace 0", "-depth 16", "PNG48:"},
        {"colour 6 depth 16 interlace 0", "ALPHA -depth 16", "PNG64:"},
        {"colour 4 depth 8 interlace 0", "-colorspace gray ALPHA -define png:color-type=4 -define png:bit-depth=8", ""},
        {"colour 4 depth 16 interlace 0",
         "-colorspace gray ALPHA -depth 16 -define png:color-type=4 -define png:bit-depth=16", ""},
        {"colour 2 depth 8 interlace 1", "-interlace PNG", "PNG24:"},
        {"colour 6 depth 16 interlace 1", "ALPHA -depth 16 -interlace PNG", "PNG64:"},
        {"colour 3 depth 4 interlace 1", "-colors 9 -interlace PNG -define png:color-type=3 -define png:bit-depth=4",
         ""},
        {"colour 0 depth 1 interlace 1",
         "-colorspace gray -interlace PNG -define png:color-type=0 -define png:bit-depth=1", ""},
        {"colour 2 depth 8 interlace 0 tRNS",
         "-colors 4 -fill red -draw 'point 0,0' -transparent red -define png:color-type=2 -define png:bit-depth=8",
         ""},
        {"colour 0 depth 8 interlace 0 tRNS",
         "-colorspace gray -colors 4 -fill white -draw 'point 0,0' -transparent white -define png:color-type=0 "
         "-define png:bit-depth=8",
         ""},
        {"colour 2 depth 16 interlace 0 tRNS",
         "-fill red -draw 'point 0,0' -transparent red -depth 16 -define png:color-type=2 -define png:bit-depth=16",
         ""},
    };
    for (size_t c = 0; c < std::size(cases); c++) {
        const Case& k = cases[c];
        std::string cmd = "convert";
        for (int w = 1; w <= 9; w++) {
            const std::string size = std::to_string(w) + "x5";
            const std::string source = "-seed " + std::to_string(w) + " -size " + size + " plasma:";
            std::string options = k.options;
            const size_t at = options.find("ALPHA");
            if (at != std::string::npos)
                options.replace(at, 5, "'(' " + source + " -colorspace gray ')' -compose copy_opacity -composite");
            cmd += " '(' " + source + " " + options + " -write " + k.format + "'" +
                   (dir / ("m" + std::to_string(c) + "-" + std::to_string(w) + ".png")) + "' +delete ')'";
        }
        cmd += " xc: null: 2>&1";
        ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
        for (int w = 1; w <= 9; w++) {
            const std::string path = dir / ("m" + std::to_string(c) + "-" + std::to_string(w) + ".png");
            SCOPED_TRACE(path);
            ASSERT_EQ(KindOf(path), k.kind);
            ExpectLikeLibpng(path);
        }
    }
}

// The driver's reason for this work: ImageMagick's default for drawn images
// is 16-bit RGB, which once ended the run.
TEST_F(PngKindsTest, DefaultConvertOutputMakesAMovie) {
    const std::string png = dir / "drawn.png", swf = dir / "drawn.swf";
    ASSERT_EQ(system(("convert -size 40x30 gradient:red-blue '" + png + "'").c_str()), 0);
    ASSERT_EQ(KindOf(png), "colour 2 depth 16 interlace 0");
    const testutil::RunResult r = testutil::Run(std::string(PIXELREEL_BIN) + " -o '" + swf + "' '" + png + "'", dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_GT(testutil::ReadFile(swf).size(), 40u);
}

// Interlaced and 16-bit sizes are checked before they size a buffer: a
// header that promises more than its data could inflate to is refused, and
// data short of the last pass is reported as short.
TEST_F(PngKindsTest, InterlacedAndWideSizesAreCheckedAgainstTheData) {
    pngw::Image im;
    im.w = 9, im.h = 9, im.depth = 16, im.colour = 6, im.interlace = true;
    im.samples.assign(9 * 9 * 4, 0x1234);
    auto chunks = pngw::Chunks(im);
    const Bytes rows = pngw::InterlacedScanlines(9, 9, 16, 6, im.samples, im.filters);
    struct Case {
        const char* name;
        Bytes ihdr, data;
        PngResult code;
    } cases[] = {
        {"the last pass one byte short", chunks[0].data, Bytes(rows.begin(), rows.end() - 1), PNG_SHORT_DATA},
        {"65535 x 65535 interlaced RGBA 16 from a few bytes", pngw::Ihdr(65535, 65535, 16, 6, 0, 0, 1), rows,
         PNG_SHORT_DATA},
        {"65535 wide grey alpha 16", pngw::Ihdr(65535, 2, 16, 4), rows, PNG_SHORT_DATA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto ch = chunks;
        ch[0].data = c.ihdr;
        ch[1].data = pngw::Deflate(c.data);
        const std::string path = dir / "s.png";
        testutil::WriteFile(path, pngw::Serialise(ch));
        PngImage img{};
        EXPECT_EQ(PngDecodeFile(path.c_str(), &img, kQuiet, nullptr), c.code);
        EXPECT_EQ(img.pixels, nullptr);
    }
    // A bad filter type in a later pass names its scanline counted over the
    // passes: a 9 x 9 image has 2 + 2 + 1 + 3 + 2 + 5 rows before pass 7's.
    Bytes bad = rows;
    const size_t pass7 = bad.size() - 4 * (1 + 9 * 8);
    bad[pass7] = 5;
    chunks[1].data = pngw::Deflate(bad);
    const std::string path = dir / "f.png";
    testutil::WriteFile(path, pngw::Serialise(chunks));
    PngImage img{};
    PngFault fault{};
    EXPECT_EQ(PngDecodeFile(path.c_str(), &img, kQuiet, &fault), PNG_BAD_FILTER_TYPE);
    EXPECT_EQ(fault.value[0], 5u);
    EXPECT_EQ(fault.value[1], 15u);
}

// A key of the wrong length is no key, and a tRNS before IHDR is no chunk
// of the image.
TEST_F(PngKindsTest, MalformedKeysAreIgnored) {
    pngw::Image im;
    im.w = 3, im.h = 1, im.depth = 8, im.colour = 2, im.samples = {1, 2, 3, 1, 2, 3, 4, 5, 6};
    const auto chunks = pngw::Chunks(im);
    struct Case {
        const char* name;
        std::vector<pngw::Chunk> trns;  // inserted at positions 0 and 1 (after IHDR) when given
        uint8_t alpha0, alpha2;
    } cases[] = {
        {"key of 4 bytes", {{}, {"tRNS", {0, 1, 0, 2}}}, 255, 255},
        {"key of 7 bytes", {{}, {"tRNS", {0, 1, 0, 2, 0, 3, 0}}}, 255, 255},
        {"key before IHDR, then one after", {{"tRNS", {0, 1, 0, 2, 0, 3}}, {"tRNS", {0, 4, 0, 5, 0, 6}}}, 255, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        auto c = chunks;
        if (!k.trns[1].type.empty()) c.insert(c.begin() + 1, k.trns[1]);
        if (!k.trns[0].type.empty()) c.insert(c.begin(), k.trns[0]);
        const std::string path = dir / "m.png";
        testutil::WriteFile(path, pngw::Serialise(c));
        Loaded l;
        ASSERT_EQ(PngDecodeFile(path.c_str(), &l.img, kQuiet, nullptr), PNG_OK);
        EXPECT_EQ(l.img.tagId, k.alpha2 == 255 ? ST_DEFINEBITSLOSSLESS : ST_DEFINEBITSLOSSLESS2);
        EXPECT_EQ(l.img.pixels[0].a, k.alpha0);
        EXPECT_EQ(l.img.pixels[2].a, k.alpha2);
    }
}

}  // namespace
