// The PNG decoder against files made by the test's own encoder: every colour
// type and depth, every filter on every row position, widths 1 to 5, and
// broken files that must be refused cleanly.
#include <gtest/gtest.h>

#include <random>

#include <tagwright/mem.h>
#include <tagwright/modules/lossless.h>
#include <tagwright/movie.h>
#include "pixelreel/png.h"
#include "pngwriter.h"
#include "reeldriver/reeldriver.h"
#include "testutil.h"

namespace {

using pngw::Bytes;
using testutil::ScratchDir;

struct Decoded {
    bool ok = false;
    PngImage img{};
    std::string err;
    ~Decoded() { FreePngImage(&img); }
};

void Decode(const std::string& path, Decoded* d) {
    testing::internal::CaptureStderr();
    d->ok = LoadPngImage(path.c_str(), &d->img);
    d->err = testing::internal::GetCapturedStderr();
}

class PngTest : public testing::Test {
protected:
    void SetUp() override { settings.verbose = 1; }
    std::string Write(const Bytes& b, const std::string& name = "t.png") {
        std::string p = dir / name;
        testutil::WriteFile(p, b);
        return p;
    }
    ScratchDir dir;
};

uint8_t Pre(unsigned v, unsigned a) { return uint8_t(v * a / 255); }

std::vector<uint16_t> RandomSamples(std::mt19937& rng, size_t n, int depth, int colour) {
    std::vector<uint16_t> s(n);
    const unsigned top = (1u << depth) - 1;
    for (size_t i = 0; i < n; i++) {
        unsigned v = rng() & top;
        if (colour == 6 && i % 4 == 3) {
            static const unsigned kAlpha[] = {0, 255, 255, 128, 1, 254};
            v = (rng() & 1) ? kAlpha[rng() % 6] : (rng() & 255);
        }
        s[i] = uint16_t(v);
    }
    return s;
}

// What a decoded image must hold, computed straight from the samples.
void ExpectImage(const pngw::Image& im, const PngImage& out) {
    ASSERT_EQ(out.width, im.w);
    ASSERT_EQ(out.height, im.h);
    const size_t n = size_t(im.w) * im.h;
    if (im.colour == 2 || im.colour == 6) {
        ASSERT_FALSE(out.indexed);
        bool translucent = false;
        for (size_t i = 0; i < n; i++) {
            Rgba want;
            if (im.colour == 2) {
                want = Rgba{255, uint8_t(im.samples[3 * i]), uint8_t(im.samples[3 * i + 1]),
                            uint8_t(im.samples[3 * i + 2])};
            } else {
                unsigned a = im.samples[4 * i + 3];
                translucent |= a != 255;
                want = Rgba{uint8_t(a), Pre(im.samples[4 * i], a), Pre(im.samples[4 * i + 1], a),
                            Pre(im.samples[4 * i + 2], a)};
            }
            const Rgba& got = out.pixels[i];
            ASSERT_TRUE(got.a == want.a && got.r == want.r && got.g == want.g && got.b == want.b)
                << "pixel " << i << " got " << int(got.a) << "," << int(got.r) << "," << int(got.g) << ","
                << int(got.b);
        }
        EXPECT_EQ(out.tagId, translucent ? ST_DEFINEBITSLOSSLESS2 : ST_DEFINEBITSLOSSLESS);
        return;
    }
    ASSERT_TRUE(out.indexed);
    const size_t stride = swf_IndexStride(size_t(im.w));
    for (int y = 0; y < im.h; y++) {
        for (size_t x = 0; x < stride; x++) {
            unsigned want = 0;
            if (x < size_t(im.w)) {
                want = im.samples[size_t(y) * im.w + x];
                if (im.depth == 16) want >>= 8;
            }
            ASSERT_EQ(out.rows[y * stride + x], want) << "row " << y << " byte " << x;
        }
    }
    if (im.colour == 0) {
        const int depth = im.depth == 16 ? 8 : im.depth;
        ASSERT_EQ(out.paletteSize, 1 << depth);
        for (int i = 0; i < out.paletteSize; i++) {
            uint8_t v = uint8_t(i * 255 / ((1 << depth) - 1));
            const Rgba& e = out.palette[i];
            ASSERT_TRUE(e.a == 255 && e.r == v && e.g == v && e.b == v) << "grey entry " << i;
        }
        EXPECT_EQ(out.tagId, ST_DEFINEBITSLOSSLESS);
    }
}

struct Kind {
    int colour, depth;
};

TEST_F(PngTest, EveryKindFilterAndWidthDecodesToTheSourceSamples) {
    const Kind kinds[] = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8}, {3, 1}, {3, 2}, {3, 4}, {3, 8}, {6, 8}};
    std::mt19937 rng(7);
    for (const Kind& k : kinds) {
        for (int w = 1; w <= 5; w++) {
            for (int first = 0; first <= 4; first++) {
                SCOPED_TRACE("colour " + std::to_string(k.colour) + " depth " + std::to_string(k.depth) +
                             " width " + std::to_string(w) + " first filter " + std::to_string(first));
                pngw::Image im;
                im.w = w, im.h = 6, im.depth = k.depth, im.colour = k.colour;
                im.filters = {first, 0, 1, 2, 3, 4};
                im.samples = RandomSamples(rng, size_t(w) * im.h * pngw::Channels(k.colour), k.depth, k.colour);
                if (k.colour == 3) {
                    // A full palette for the depth, so every sample is a valid index.
                    for (int i = 0; i < (1 << k.depth); i++)
                        im.plte.insert(im.plte.end(), {uint8_t(i * 7), uint8_t(255 - i), uint8_t(i * 3)});
                }
                Decoded d;
                Decode(Write(pngw::Encode(im)), &d);
                ASSERT_TRUE(d.ok) << d.err;
                ExpectImage(im, d.img);
                if (k.colour == 3) {
                    ASSERT_EQ(d.img.paletteSize, std::max(2, 1 << k.depth));
                    EXPECT_EQ(d.img.tagId, ST_DEFINEBITSLOSSLESS);
                    for (int i = 0; i < (1 << k.depth); i++) {
                        const Rgba& e = d.img.palette[i];
                        ASSERT_TRUE(e.a == 255 && e.r == uint8_t(i * 7) && e.g == uint8_t(255 - i) &&
                                    e.b == uint8_t(i * 3));
                    }
                }
            }
        }
    }
}

TEST_F(PngTest, ShortTrnsPremultipliesItsEntriesAndLeavesTheRestOpaque) {
    pngw::Image im;
    im.w = 3, im.h = 2, im.depth = 8, im.colour = 3;
    im.plte = {255, 255, 255, 200, 100, 50, 10, 20, 30, 40, 50, 60};
    im.trns = {0, 128};  // entries 2 and 3 have no alpha byte
    im.samples = {0, 1, 2, 3, 2, 1};
    Decoded d;
    Decode(Write(pngw::Encode(im)), &d);
    ASSERT_TRUE(d.ok) << d.err;
    EXPECT_EQ(d.img.tagId, ST_DEFINEBITSLOSSLESS2);
    ASSERT_EQ(d.img.paletteSize, 4);
    const Rgba want[4] = {{0, 0, 0, 0}, {128, 100, 50, 25}, {255, 10, 20, 30}, {255, 40, 50, 60}};
    for (int i = 0; i < 4; i++) {
        const Rgba& e = d.img.palette[i];
        EXPECT_TRUE(e.a == want[i].a && e.r == want[i].r && e.g == want[i].g && e.b == want[i].b) << "entry " << i;
    }
    // Width 3: stride 4 with one zero pad byte per row.
    const uint8_t rows[8] = {0, 1, 2, 0, 3, 2, 1, 0};
    EXPECT_EQ(0, memcmp(d.img.rows, rows, 8));
}

TEST_F(PngTest, AlphaDecidesTheTagAndPremultipliesTruncating) {
    struct Case {
        std::vector<uint16_t> samples;
        uint16_t tag;
        Rgba first;
    } cases[] = {
        {{255, 10, 20, 255, 1, 2, 3, 255}, ST_DEFINEBITSLOSSLESS, {255, 255, 10, 20}},
        {{255, 10, 20, 255, 1, 2, 3, 254}, ST_DEFINEBITSLOSSLESS2, {255, 255, 10, 20}},
        {{255, 100, 3, 128, 1, 2, 3, 255}, ST_DEFINEBITSLOSSLESS2, {128, 128, 50, 1}},
        {{255, 100, 3, 0, 1, 2, 3, 255}, ST_DEFINEBITSLOSSLESS2, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        pngw::Image im;
        im.w = 2, im.h = 1, im.colour = 6, im.samples = c.samples;
        Decoded d;
        Decode(Write(pngw::Encode(im)), &d);
        ASSERT_TRUE(d.ok) << d.err;
        EXPECT_EQ(d.img.tagId, c.tag);
        const Rgba& p = d.img.pixels[0];
        EXPECT_TRUE(p.a == c.first.a && p.r == c.first.r && p.g == c.first.g && p.b == c.first.b)
            << int(p.a) << "," << int(p.r) << "," << int(p.g) << "," << int(p.b);
    }
}

// Files that are unusual but valid, or broken only where the decoder does not
// look, decode normally.
TEST_F(PngTest, TolerantWhereTheFormatAllows) {
    pngw::Image im;
    im.w = 3, im.h = 2, im.colour = 2, im.samples = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
    auto chunks = pngw::Chunks(im);
    struct Case {
        const char* name;
        Bytes file;
    };
    std::vector<Case> cases;
    {
        auto c = chunks;
        for (auto& ch : c) ch.badCrc = true;
        cases.push_back({"corrupt CRCs", pngw::Serialise(c)});
    }
    {
        Bytes f = pngw::Serialise(chunks);
        f[4] = 'x', f[5] = 'y', f[6] = 'z', f[7] = 'w';
        cases.push_back({"signature bytes 5 to 8", f});
    }
    {
        auto c = chunks;
        c[0].type = "ihdr";
        cases.push_back({"lower-case IHDR", pngw::Serialise(c)});
    }
    {
        auto c = chunks;
        Bytes z = c[1].data;
        c.erase(c.begin() + 1);
        c.insert(c.begin() + 1, {{"IDAT", Bytes(z.begin(), z.begin() + 5)}, {"IDAT", {}}, {"tEXt", {}},
                                 {"IDAT", Bytes(z.begin() + 5, z.end())}});
        cases.push_back({"split IDAT around empty chunks", pngw::Serialise(c)});
    }
    {
        auto c = chunks;
        c.insert(c.begin() + 1, {"tRNS", {0, 1, 0, 2, 0, 3}});
        cases.push_back({"RGB with tRNS: no transparency", pngw::Serialise(c)});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Decoded d;
        Decode(Write(c.file), &d);
        ASSERT_TRUE(d.ok) << d.err;
        ExpectImage(im, d.img);
    }
}

TEST_F(PngTest, SixteenBitGreyKeepsTheHighByte) {
    pngw::Image im;
    im.w = 2, im.h = 2, im.depth = 16, im.colour = 0, im.samples = {0x00FF, 0xFF00, 0x8001, 0x7FFF};
    Decoded d;
    Decode(Write(pngw::Encode(im)), &d);
    ASSERT_TRUE(d.ok) << d.err;
    const uint8_t rows[8] = {0x00, 0xFF, 0, 0, 0x80, 0x7F, 0, 0};
    EXPECT_EQ(0, memcmp(d.img.rows, rows, 8));
    EXPECT_EQ(d.img.paletteSize, 256);
}

TEST_F(PngTest, OneColourPaletteStillGivesAWritableTable) {
    pngw::Image im;
    im.w = 2, im.h = 1, im.depth = 1, im.colour = 3, im.plte = {9, 8, 7}, im.samples = {0, 0};
    Decoded d;
    Decode(Write(pngw::Encode(im)), &d);
    ASSERT_TRUE(d.ok) << d.err;
    ASSERT_EQ(d.img.paletteSize, 2);
    EXPECT_EQ(d.img.palette[0].r, 9);
}

// Broken files: a message, no image, and (under the sanitizers) no bad
// memory access.
TEST_F(PngTest, HostileFilesAreRefusedWithAMessage) {
    pngw::Image good;
    good.w = 4, good.h = 3, good.colour = 6;
    std::mt19937 rng(3);
    good.samples = RandomSamples(rng, 4 * 3 * 4, 8, 6);
    auto chunks = pngw::Chunks(good);
    const Bytes rows = pngw::Scanlines(good.w, good.h, 8, 6, good.samples, good.filters);
    struct Case {
        const char* name;
        Bytes file;
        const char* message;
    };
    std::vector<Case> cases;
    {
        auto c = chunks;
        c[1].data = pngw::Deflate(Bytes(rows.begin(), rows.end() - 3));
        cases.push_back({"inflated data short of the rows", pngw::Serialise(c), "Not enough image data in"});
    }
    {
        Bytes r = rows;
        r[1 + 4 * 4] = 5;  // second row's filter type
        auto c = chunks;
        c[1].data = pngw::Deflate(r);
        cases.push_back({"filter type 5", pngw::Serialise(c), "Unknown filter type 5 in row 1 of"});
    }
    {
        auto c = chunks;
        c[0].data = pngw::Ihdr(65535, 65535, 8, 6);
        cases.push_back({"65535 x 65535 from a few bytes", pngw::Serialise(c), "Not enough image data in"});
    }
    {
        auto c = chunks;
        c[1].length = 0x7FFFFFF0;
        cases.push_back({"chunk length beyond the file", pngw::Serialise(c), "is truncated!"});
    }
    {
        auto c = chunks;
        c[1].data = {0x78, 0x9C, 0xFF, 0xFF, 0xFF, 0x00, 0x11};
        cases.push_back({"corrupt zlib stream", pngw::Serialise(c), "Couldn't uncompress"});
    }
    {
        auto c = chunks;
        c.erase(c.begin() + 1);
        cases.push_back({"no IDAT", pngw::Serialise(c), "Couldn't uncompress"});
    }
    {
        auto c = chunks;
        c[1].type = "idat";
        cases.push_back({"lower-case idat is not image data", pngw::Serialise(c), "Couldn't uncompress"});
    }
    {
        pngw::Image p;
        p.w = 3, p.h = 1, p.colour = 3, p.plte = {1, 2, 3, 4, 5, 6}, p.samples = {0, 1, 7};
        cases.push_back({"palette index beyond the palette", pngw::Encode(p), "Palette index 7 beyond the 2 colors of"});
        p.plte.clear();
        auto c = pngw::Chunks(p);
        c.insert(c.begin() + 1, {"PLTE", {}});
        cases.push_back({"empty palette", pngw::Serialise(c), "Palette index 7 beyond the 0 colors of"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Decoded d;
        Decode(Write(c.file), &d);
        EXPECT_FALSE(d.ok);
        EXPECT_NE(d.err.find(c.message), std::string::npos) << d.err;
        EXPECT_EQ(d.img.pixels, nullptr);
        EXPECT_EQ(d.img.rows, nullptr);
    }
}

TEST_F(PngTest, EveryTruncationOfAFileIsRefused) {
    pngw::Image im;
    im.w = 5, im.h = 4, im.colour = 3, im.depth = 4;
    im.plte = Bytes(16 * 3, 90);
    im.trns = {1, 2, 3};
    std::mt19937 rng(5);
    im.samples = RandomSamples(rng, 20, 4, 3);
    const Bytes file = pngw::Encode(im);
    for (size_t n = 0; n < file.size(); n++) {
        Decoded d;
        Decode(Write(Bytes(file.begin(), file.begin() + n)), &d);
        EXPECT_FALSE(d.ok) << "prefix of " << n << " bytes";
        EXPECT_FALSE(d.err.empty()) << "prefix of " << n << " bytes";
    }
}

TEST_F(PngTest, HeaderRefusesSizesABitmapCannotHold) {
    struct Case {
        uint32_t w, h;
    } cases[] = {{0, 5}, {5, 0}, {65536, 1}, {1, 70000}, {0xFFFFFFFF, 0xFFFFFFFF}};
    for (const Case& c : cases) {
        std::string p = Write(pngw::Serialise({{"IHDR", pngw::Ihdr(c.w, c.h, 8, 2)}, {"IEND", {}}}));
        FILE* f = fopen(p.c_str(), "rb");
        PngHeader h{};
        testing::internal::CaptureStderr();
        EXPECT_EQ(ReadPngHeader(f, &h), 0) << c.w << "x" << c.h;
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("Image size " + std::to_string(c.w) + "x" + std::to_string(c.h) + " not supported!"),
                  std::string::npos)
            << err;
        fclose(f);
    }
}

TEST_F(PngTest, ReadPngChunkHandsOverOrSkipsData) {
    std::vector<pngw::Chunk> chunks = {{"IHDR", pngw::Ihdr(1, 1, 8, 2)}, {"tEXt", {1, 2, 3}}, {"IDAT", {}}, {"IEND", {}}};
    Bytes file = pngw::Serialise(chunks);
    FILE* f = fopen(Write(file).c_str(), "rb");
    ASSERT_EQ(fseek(f, 8, SEEK_SET), 0);
    char type[4];
    int length = -1;
    uint8_t* data = nullptr;
    ASSERT_EQ(ReadPngChunk(f, type, &length, &data), 1);
    EXPECT_EQ(std::string(type, 4), "IHDR");
    EXPECT_EQ(length, 13);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data[9], 2);
    swf_Free(data);
    ASSERT_EQ(ReadPngChunk(f, type, &length, nullptr), 1);
    EXPECT_EQ(std::string(type, 4), "tEXt");
    EXPECT_EQ(length, 3);
    ASSERT_EQ(ReadPngChunk(f, type, &length, &data), 1);
    EXPECT_EQ(std::string(type, 4), "IDAT");
    EXPECT_EQ(data, nullptr);
    ASSERT_EQ(ReadPngChunk(f, type, nullptr, nullptr), 1);
    EXPECT_EQ(ReadPngChunk(f, type, &length, &data), 0);
    EXPECT_EQ(length, 0);
    fclose(f);

    // A length beyond the file is a short read: nothing is allocated.
    chunks[1].length = 1000;
    f = fopen(Write(pngw::Serialise(chunks)).c_str(), "rb");
    fseek(f, 8 + 25, SEEK_SET);
    EXPECT_EQ(ReadPngChunk(f, type, &length, &data), 0);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(length, 0);
    fclose(f);
}

TEST_F(PngTest, UnfilterRowsRefuseUnknownTypesAndWriteNothing) {
    const uint8_t src[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    Rgba prev[2] = {}, out[2] = {{9, 9, 9, 9}, {9, 9, 9, 9}};
    EXPECT_EQ(UnfilterRgbaRow(5, src, prev, out, 2), -1);
    EXPECT_EQ(UnfilterRgbRow(255, src, prev, out, 2), -1);
    uint8_t bp[8] = {}, bo[8] = {};
    EXPECT_EQ(UnfilterByteRow(7, src, bp, bo, 8), -1);
    EXPECT_EQ(out[0].a, 9);
    // Paeth on the first row predicts from the left, like Sub.
    uint8_t paeth[8], sub[8];
    UnfilterByteRow(4, src, bp, paeth, 8);
    UnfilterByteRow(1, src, bp, sub, 8);
    EXPECT_EQ(0, memcmp(paeth, sub, 8));
}

}  // namespace
