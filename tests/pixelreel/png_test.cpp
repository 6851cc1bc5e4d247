// The PNG decoder against files made by the test's own encoder: every colour
// type and depth, every filter on every row position, widths 1 to 5, and
// broken files that must be refused cleanly. The test links the decoder
// without the program's driver: it takes its verbosity from its caller.
#include <gtest/gtest.h>

#include <random>

#include <tagwright/mem.h>
#include <tagwright/modules/lossless.h>
#include <tagwright/movie.h>
#include "formats/png_read.h"
#include "pngwriter.h"
#include "testutil.h"

namespace {

using pngw::Bytes;
using testutil::ScratchDir;

// The program's default verbosity: messages, no traces.
constexpr PngLog kQuiet{1, nullptr};

// Owns the decoded image and frees it on destruction, also after a failed load, which is why `img`
// starts zeroed. It is filled through a pointer: a copy would run FreePngImage on the same image
// twice.
struct Decoded {
    bool ok = false;
    PngImage img{};
    std::string err;
    ~Decoded() { FreePngImage(&img); }
};

void Decode(const std::string& path, Decoded* d) {
    // The capture has to be open before the load and read right after it, because googletest
    // allows one stderr capture at a time. A test that calls Decode must not have its own capture
    // running.
    testing::internal::CaptureStderr();
    d->ok = LoadPngImage(path.c_str(), &d->img, kQuiet);
    d->err = testing::internal::GetCapturedStderr();
}

class PngTest : public testing::Test {
protected:
    // Every call with the default name overwrites the same file, so a path from an earlier call
    // then leads to the newer bytes. Use a file before writing the next one, or give it another
    // name.
    std::string Write(const Bytes& b, const std::string& name = "t.png") {
        std::string p = dir / name;
        testutil::WriteFile(p, b);
        return p;
    }
    ScratchDir dir;
};

// The product is formed as unsigned and the division drops the fraction: 100 at alpha 128 gives
// 12800 / 255 = 50.
uint8_t Pre(unsigned v, unsigned a) { return uint8_t(v * a / 255); }

std::vector<uint16_t> RandomSamples(std::mt19937& rng, size_t n, int depth, int colour) {
    std::vector<uint16_t> s(n);
    const unsigned top = (1u << depth) - 1;
    for (size_t i = 0; i < n; i++) {
        unsigned v = rng() & top;
        // Every fourth sample of RGBA is the alpha. Half of them come from the short list, so
        // fully clear, fully opaque and nearly opaque pixels turn up even in very small images,
        // where evenly spread values would seldom hit them.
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
    // An ASSERT in this helper returns from the helper only; the calling test carries on with its
    // next statement.
    ASSERT_EQ(out.width, im.w);
    ASSERT_EQ(out.height, im.h);
    const size_t n = size_t(im.w) * im.h;
    // Colour types 2 and 6 must come out as pixels, the others used here as indexes. The samples
    // are compared without scaling, so a truecolour image passed in has to be 8 bits deep.
    if (im.colour == 2 || im.colour == 6) {
        ASSERT_FALSE(out.indexed);
        bool translucent = false;
        for (size_t i = 0; i < n; i++) {
            Rgba want;
            if (im.colour == 2) {
                // Rgba lists alpha first, while the samples run red, green, blue, so the order
                // changes here.
                want = Rgba{255, uint8_t(im.samples[3 * i]), uint8_t(im.samples[3 * i + 1]),
                            uint8_t(im.samples[3 * i + 2])};
            } else {
                unsigned a = im.samples[4 * i + 3];
                // One pixel with an alpha below 255 is enough to change the tag expected for the
                // whole image.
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
    // Indexed rows hold one byte a pixel whatever the depth of the file, and may be longer than
    // the width. The bytes past the width are compared too and must be zero.
    const size_t stride = swf_IndexStride(size_t(im.w));
    for (int y = 0; y < im.h; y++) {
        for (size_t x = 0; x < stride; x++) {
            unsigned want = 0;
            if (x < size_t(im.w)) {
                want = im.samples[size_t(y) * im.w + x];
                // A 16-bit grey sample is cut to its high byte, not rounded: 0x7FFF becomes 0x7F.
                if (im.depth == 16) want >>= 8;
            }
            ASSERT_EQ(out.rows[y * stride + x], want) << "row " << y << " byte " << x;
        }
    }
    // Grey comes with a palette that is an even ramp from black to white. At 2 bits the entries
    // are 0, 85, 170 and 255; 16 bits share the 256 entries of 8 bits. For colour type 3 the
    // palette is left to the calling test, which knows its PLTE and tRNS.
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

// Runs 11 kinds, 5 widths and 5 first filters, 275 files in all. The seed is fixed, but all files
// draw from one generator, so adding a kind or a width changes the samples of the files after it.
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
                // One filter for each of the six rows. The first row, which has no row above it,
                // takes all five types in turn over the loop, and rows 1 to 5 cover each type with
                // a row above.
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
    // Four colours of three bytes each: 0 is white, 1 is (200, 100, 50), 2 is (10, 20, 30) and 3
    // is (40, 50, 60).
    im.plte = {255, 255, 255, 200, 100, 50, 10, 20, 30, 40, 50, 60};
    im.trns = {0, 128};  // entries 2 and 3 have no alpha byte
    im.samples = {0, 1, 2, 3, 2, 1};
    Decoded d;
    Decode(Write(pngw::Encode(im)), &d);
    ASSERT_TRUE(d.ok) << d.err;
    EXPECT_EQ(d.img.tagId, ST_DEFINEBITSLOSSLESS2);
    ASSERT_EQ(d.img.paletteSize, 4);
    // Alpha comes first. White at alpha 0 becomes all zeros. Entry 1 at alpha 128 gives 200 * 128
    // / 255 = 100, 100 * 128 / 255 = 50 and 50 * 128 / 255 = 25, each cut down to a whole number.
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
    // Samples are two RGBA pixels; `first` is the first of them, alpha first and premultiplied. In
    // the second case only the last pixel is not opaque, which must still change the tag. In the
    // third, 3 * 128 / 255 is 1.5 and must give 1, where rounding would give 2.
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
    // With no palette the list is IHDR, IDAT, IEND, so index 1 below is the IDAT. Each case
    // changes a copy of its own.
    auto chunks = pngw::Chunks(im);
    struct Case {
        const char* name;
        Bytes file;
    };
    std::vector<Case> cases;
    {
        auto c = chunks;
        // Every chunk gets a wrong CRC, so the case fails as soon as the decoder starts to check
        // them for any chunk.
        for (auto& ch : c) ch.badCrc = true;
        cases.push_back({"corrupt CRCs", pngw::Serialise(c)});
    }
    {
        Bytes f = pngw::Serialise(chunks);
        // Overwrites the second half of the signature; the decoder is expected to look at the
        // first four bytes only.
        f[4] = 'x', f[5] = 'y', f[6] = 'z', f[7] = 'w';
        cases.push_back({"signature bytes 5 to 8", f});
    }
    {
        auto c = chunks;
        // Accepted for the header, whereas a lower-case idat is refused as image data in the test
        // of broken files.
        c[0].type = "ihdr";
        cases.push_back({"lower-case IHDR", pngw::Serialise(c)});
    }
    {
        auto c = chunks;
        // A copy, because the erase below destroys the chunk it comes from. The stream is cut
        // after 5 bytes, with an empty IDAT and an empty tEXt in between, so the decoder has to
        // join the parts over both.
        Bytes z = c[1].data;
        c.erase(c.begin() + 1);
        c.insert(c.begin() + 1, {{"IDAT", Bytes(z.begin(), z.begin() + 5)}, {"IDAT", {}}, {"tEXt", {}},
                                 {"IDAT", Bytes(z.begin() + 5, z.end())}});
        cases.push_back({"split IDAT around empty chunks", pngw::Serialise(c)});
    }
    {
        auto c = chunks;
        // The key is (1, 2, 4) and the first pixel (1, 2, 3). Two channels agree, so a match made
        // on single channels would wrongly clear the pixel.
        c.insert(c.begin() + 1, {"tRNS", {0, 1, 0, 2, 0, 4}});
        cases.push_back({"RGB with a colour key no pixel has: opaque", pngw::Serialise(c)});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Decoded d;
        Decode(Write(c.file), &d);
        ASSERT_TRUE(d.ok) << d.err;
        // Each variant is compared with the same source image, so none of the changes may show in
        // the pixels.
        ExpectImage(im, d.img);
    }
}

TEST_F(PngTest, SixteenBitGreyKeepsTheHighByte) {
    pngw::Image im;
    // The low bytes are set against the high ones: 0x00FF must give 0 and 0xFF00 must give 255, so
    // neither rounding nor taking the wrong byte passes.
    im.w = 2, im.h = 2, im.depth = 16, im.colour = 0, im.samples = {0x00FF, 0xFF00, 0x8001, 0x7FFF};
    Decoded d;
    Decode(Write(pngw::Encode(im)), &d);
    ASSERT_TRUE(d.ok) << d.err;
    // Width 2 is padded to 4 bytes a row, with zeros.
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
    // PLTE has one colour, yet the table must have two entries. Only the first is compared; the
    // test leaves open what the added one holds.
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
    // The filtered rows before compression, so a case can damage them and deflate them again. A
    // row has 1 + 4 * 4 = 17 bytes, and the three rows 51.
    const Bytes rows = pngw::Scanlines(good.w, good.h, 8, 6, good.samples, good.filters);
    struct Case {
        const char* name;
        Bytes file;
        const char* message;
    };
    std::vector<Case> cases;
    {
        auto c = chunks;
        // The zlib stream is complete but inflates to 48 bytes where the header calls for 51, so
        // the refusal comes from the count and not from inflate.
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
        // 65535 is the largest side the header check lets through. The rows would take 65535 * (1
        // + 4 * 65535) bytes, about 17 GB, which does not fit 32 bits, so the size must be worked
        // out in a wider type and the refusal must be an ordinary message.
        c[0].data = pngw::Ihdr(65535, 65535, 8, 6);
        cases.push_back({"65535 x 65535 from a few bytes", pngw::Serialise(c), "Not enough image data in"});
    }
    {
        // An IDAT whose stated length runs past the end looks like a file cut
        // inside its data; any other such chunk makes a truncated file.
        auto c = chunks;
        c[1].length = 0x7FFFFFF0;
        cases.push_back({"IDAT length beyond the file", pngw::Serialise(c), "Couldn't uncompress"});
        // One more than a signed 32-bit int can hold; read as such it would be negative. The
        // outcome must match that of the large positive length above.
        c[1].length = 0x80000000;
        cases.push_back({"IDAT length above 2^31 - 1", pngw::Serialise(c), "Couldn't uncompress"});
        c = chunks;
        // The chunk states 1000 bytes but brings 3, and the rest of the file is too short to make
        // up the difference.
        c.insert(c.begin() + 1, {"tEXt", {1, 2, 3}, false, 1000});
        cases.push_back({"tEXt length beyond the file", pngw::Serialise(c), "is truncated!"});
    }
    {
        auto c = chunks;
        // The chunk around these bytes stays well formed, so the walk over the chunks succeeds and
        // the failure comes from inflating.
        c[1].data = {0x78, 0x9C, 0xFF, 0xFF, 0xFF, 0x00, 0x11};
        cases.push_back({"corrupt zlib stream", pngw::Serialise(c), "Couldn't uncompress"});
    }
    {
        auto c = chunks;
        // The walk reaches IEND without trouble, but there is nothing to inflate, which gives the
        // same message as a damaged stream.
        c.erase(c.begin() + 1);
        cases.push_back({"no IDAT", pngw::Serialise(c), "Couldn't uncompress"});
    }
    {
        auto c = chunks;
        // The chunk is passed over like an unknown one, which leaves the file without image data.
        c[1].type = "idat";
        cases.push_back({"lower-case idat is not image data", pngw::Serialise(c), "Couldn't uncompress"});
    }
    {
        pngw::Image p;
        // Two colours allow the indexes 0 and 1; the last pixel has 7.
        p.w = 3, p.h = 1, p.colour = 3, p.plte = {1, 2, 3, 4, 5, 6}, p.samples = {0, 1, 7};
        cases.push_back({"palette index beyond the palette", pngw::Encode(p), "Palette index 7 beyond the 2 colors of"});
        p.plte.clear();
        auto c = pngw::Chunks(p);
        // The emptied palette yields no chunk from pngw::Chunks, so an empty PLTE is put in by
        // hand. All three pixels are now out of range, and the message must name 7, not the 0 that
        // comes first.
        c.insert(c.begin() + 1, {"PLTE", {}});
        cases.push_back({"empty palette", pngw::Serialise(c), "Palette index 7 beyond the 0 colors of"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Decoded d;
        Decode(Write(c.file), &d);
        EXPECT_FALSE(d.ok);
        EXPECT_NE(d.err.find(c.message), std::string::npos) << d.err;
        // A refused load must leave neither form of the image behind, whatever it had allocated
        // before it failed.
        EXPECT_EQ(d.img.pixels, nullptr);
        EXPECT_EQ(d.img.rows, nullptr);
    }
}

// File sizes at the ends of the chunks of a list (offsets[0] after the
// signature, offsets[k] after chunk k - 1).
std::vector<size_t> ChunkEnds(const std::vector<pngw::Chunk>& chunks) {
    std::vector<size_t> ends;
    // Runs one past the last index, so the result has one entry more than there are chunks and its
    // last entry is the size of the whole file.
    for (size_t k = 0; k <= chunks.size(); k++)
        ends.push_back(pngw::Serialise(std::vector<pngw::Chunk>(chunks.begin(), chunks.begin() + k)).size());
    return ends;
}

// Every prefix of a file gets the outcome png.h states ("Where the file
// ends"): a frame when the file stops between chunks after an IDAT (mend: no
// IEND needed), "Couldn't uncompress" inside an IDAT chunk (mend: not "is
// truncated"), "is truncated!" inside any other chunk or before the first
// IDAT.
TEST_F(PngTest, EveryPrefixOfAFileGetsTheOutcomeOfWhereItEnds) {
    pngw::Image im;
    im.w = 5, im.h = 4, im.colour = 3, im.depth = 4;
    // Sixteen equal colours, one for every value of a 4-bit sample, so no random sample can be
    // refused as an index.
    im.plte = Bytes(16 * 3, 90);
    im.trns = {1, 2, 3};
    std::mt19937 rng(5);
    im.samples = RandomSamples(rng, 20, 4, 3);
    // Layout A: IHDR, PLTE, tRNS, IDAT, IEND.
    const std::vector<pngw::Chunk> a = pngw::Chunks(im);
    // Layout B: IHDR, PLTE, tRNS, the stream in two IDATs, tEXt, IEND.
    std::vector<pngw::Chunk> b = a;
    // Copied before b[3] is shortened to the first 6 bytes. The rest goes into a second IDAT
    // directly after it, so b[4] is that IDAT, b[5] the tEXt and b[6] the IEND.
    const Bytes z = b[3].data;
    b[3].data.assign(z.begin(), z.begin() + 6);
    b.insert(b.begin() + 4, {{"IDAT", Bytes(z.begin() + 6, z.end())}, {"tEXt", {'a', 'b', 'c'}}});

    // A message that starts with a space follows the file's name; the other one comes before it.
    // The check below tells them apart by that first character.
    const char* const kNotPng = " is not a PNG file!\n";
    const char* const kTruncated = " is truncated!\n";
    const char* const kCut = "Couldn't uncompress ";
    struct Range {
        size_t from, to;      // prefix sizes, both included
        const char* outcome;  // message part, or null for a frame
    };
    struct Layout {
        const char* name;
        std::vector<pngw::Chunk> chunks;
        std::vector<Range> ranges;
    };
    const std::vector<size_t> ea = ChunkEnds(a), eb = ChunkEnds(b);
    // A chunk starts with 8 bytes, 4 of length and 4 of type. With 7 of them or fewer the decoder
    // can't know that an IDAT has begun and reports a truncated file; from the eighth on it is a
    // cut IDAT. So the bounds fall at + 7 and + 8.
    const Layout layouts[] = {
        {"one IDAT", a,
         {
             {0, ea[1] - 1, kNotPng},               // signature or IHDR cut
             {ea[1], ea[3] + 7, kTruncated},        // before the IDAT, or inside its head
             {ea[3] + 8, ea[4] - 1, kCut},          // inside the IDAT's data or CRC
             {ea[4], ea[4], nullptr},               // right after the IDAT: no IEND needed
             {ea[4] + 1, ea[5] - 1, kTruncated},    // inside IEND
             {ea[5], ea[5], nullptr},
         }},
        {"two IDATs and a tEXt", b,
         {
             {0, eb[1] - 1, kNotPng},
             {eb[1], eb[3] + 7, kTruncated},
             {eb[3] + 8, eb[4] - 1, kCut},
             {eb[4], eb[4], kCut},                  // between the IDATs: the stream is cut
             {eb[4] + 1, eb[4] + 7, kTruncated},    // inside the second IDAT's head
             {eb[4] + 8, eb[5] - 1, kCut},
             {eb[5], eb[5], nullptr},
             {eb[5] + 1, eb[6] - 1, kTruncated},    // inside the tEXt
             {eb[6], eb[6], nullptr},               // after the tEXt, still no IEND
             {eb[6] + 1, eb[7] - 1, kTruncated},
             {eb[7], eb[7], nullptr},
         }},
    };
    for (const Layout& l : layouts) {
        SCOPED_TRACE(l.name);
        const Bytes file = pngw::Serialise(l.chunks);
        // Together with the check that each range starts where the one before ended, this makes
        // the ranges cover every size from 0 to the whole file exactly once.
        ASSERT_EQ(l.ranges.back().to, file.size());
        size_t n = 0;
        for (const Range& r : l.ranges) {
            ASSERT_EQ(r.from, n);
            for (; n <= r.to; n++) {
                const std::string path = Write(Bytes(file.begin(), file.begin() + ptrdiff_t(n)));
                Decoded d;
                Decode(path, &d);
                if (!r.outcome) {
                    ASSERT_TRUE(d.ok) << "prefix of " << n << " bytes: " << d.err;
                    EXPECT_EQ(d.err, "");
                    ExpectImage(im, d.img);
                    continue;
                }
                EXPECT_FALSE(d.ok) << "prefix of " << n << " bytes";
                // Rebuilds the whole message, so the comparison is exact and also rejects a second
                // message after the right one.
                const std::string want = r.outcome[0] == ' ' ? path + r.outcome : r.outcome + path + "!\n";
                EXPECT_EQ(d.err, want) << "prefix of " << n << " bytes";
            }
        }
    }
}

TEST_F(PngTest, HeaderRefusesSizesABitmapCannotHold) {
    // Zero on either side, the first size past 65535, a larger one, and the largest 32-bit values.
    // The last would print as -1 if the header kept them signed, and the message check would fail.
    struct Case {
        uint32_t w, h;
    } cases[] = {{0, 5}, {5, 0}, {65536, 1}, {1, 70000}, {0xFFFFFFFF, 0xFFFFFFFF}};
    for (const Case& c : cases) {
        std::string p = Write(pngw::Serialise({{"IHDR", pngw::Ihdr(c.w, c.h, 8, 2)}, {"IEND", {}}}));
        FILE* f = fopen(p.c_str(), "rb");
        PngHeader h{};
        testing::internal::CaptureStderr();
        // A bad size makes the reader return 0 with a message; it does not end the program as some
        // other header refusals do, so this runs without a death test.
        EXPECT_EQ(ReadPngHeader(f, &h, kQuiet), 0) << c.w << "x" << c.h;
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("Image size " + std::to_string(c.w) + "x" + std::to_string(c.h) + " not supported!"),
                  std::string::npos)
            << err;
        // The reader leaves the file open, also after a refusal, so closing it is up to the
        // caller.
        fclose(f);
    }
}

TEST_F(PngTest, ReadPngChunkHandsOverOrSkipsData) {
    std::vector<pngw::Chunk> chunks = {{"IHDR", pngw::Ihdr(1, 1, 8, 2)}, {"tEXt", {1, 2, 3}}, {"IDAT", {}}, {"IEND", {}}};
    Bytes file = pngw::Serialise(chunks);
    FILE* f = fopen(Write(file).c_str(), "rb");
    // Steps over the 8 signature bytes, since ReadPngChunk expects to stand at the start of a
    // chunk.
    ASSERT_EQ(fseek(f, 8, SEEK_SET), 0);
    char type[4];
    int length = -1;
    uint8_t* data = nullptr;
    ASSERT_EQ(ReadPngChunk(f, type, &length, &data), 1);
    EXPECT_EQ(std::string(type, 4), "IHDR");
    EXPECT_EQ(length, 13);
    ASSERT_NE(data, nullptr);
    // Byte 9 of an IHDR is the colour type, after 4 bytes each of width and height and 1 of depth.
    EXPECT_EQ(data[9], 2);
    // The caller owns the data handed over and releases it with swf_Free.
    swf_Free(data);
    // Without a place for the data the payload is skipped. That the next call finds the IDAT shows
    // the skip took in the CRC as well.
    ASSERT_EQ(ReadPngChunk(f, type, &length, nullptr), 1);
    EXPECT_EQ(std::string(type, 4), "tEXt");
    EXPECT_EQ(length, 3);
    ASSERT_EQ(ReadPngChunk(f, type, &length, &data), 1);
    EXPECT_EQ(std::string(type, 4), "IDAT");
    // `data` still held the freed address from the IHDR, so null here proves that the call sets it
    // for an empty chunk.
    EXPECT_EQ(data, nullptr);
    ASSERT_EQ(ReadPngChunk(f, type, nullptr, nullptr), 1);
    // All chunks have been read, so the call at the end of the file returns 0.
    EXPECT_EQ(ReadPngChunk(f, type, &length, &data), 0);
    EXPECT_EQ(length, 0);
    fclose(f);

    // A length beyond the file is a short read: nothing is allocated.
    chunks[1].length = 1000;
    f = fopen(Write(pngw::Serialise(chunks)).c_str(), "rb");
    // 25 is the size of the IHDR chunk: 8 bytes of head, 13 of data and 4 of CRC. The next read
    // starts at the tEXt.
    fseek(f, 8 + 25, SEEK_SET);
    EXPECT_EQ(ReadPngChunk(f, type, &length, &data), 0);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(length, 0);
    fclose(f);
}

TEST_F(PngTest, UnfilterRowsRefuseUnknownTypesAndWriteNothing) {
    const uint8_t src[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The 9s mark the output, so a write made before the type is refused would show in the check
    // below.
    Rgba prev[2] = {}, out[2] = {{9, 9, 9, 9}, {9, 9, 9, 9}};
    // This and the RGB version count pixels; the byte version below counts bytes, which is why it
    // gets 8 for the same source.
    EXPECT_EQ(UnfilterRgbaRow(5, src, prev, out, 2), -1);
    EXPECT_EQ(UnfilterRgbRow(255, src, prev, out, 2), -1);
    uint8_t bp[8] = {}, bo[8] = {};
    EXPECT_EQ(UnfilterByteRow(7, src, bp, bo, 8), -1);
    EXPECT_EQ(out[0].a, 9);
    // Paeth on the first row predicts from the left, like Sub.
    uint8_t paeth[8], sub[8];
    UnfilterByteRow(4, src, bp, paeth, 8);
    UnfilterByteRow(1, src, bp, sub, 8);
    // The row above is all zeros, so the Paeth estimate, left plus above minus upper left, is the
    // left byte itself.
    EXPECT_EQ(0, memcmp(paeth, sub, 8));
}

// The core returns the code and the numbers of each refusal, prints nothing
// and never ends the program, also where the entry points do.
TEST_F(PngTest, CoreReturnsTheCodeAndTheNumbersOfEachRefusal) {
    // `a` and `b` are the two numbers the fault must carry, and 0 where a refusal has none.
    struct Case {
        const char* name;
        Bytes file;
        PngResult code;
        uint32_t a, b;
        bool header;  // a refusal of the header, which PngScanHeader gives too
    };
    // These files have no IDAT, so if a header check were missing, the decode would fail later
    // with another code and the case would show it.
    auto ihdr = [](const Bytes& d) { return pngw::Serialise({{"IHDR", d}, {"IEND", {}}}); };
    pngw::Image rgb;
    rgb.w = 2, rgb.h = 2, rgb.colour = 2, rgb.samples.assign(12, 7);
    const Bytes rows = pngw::Scanlines(2, 2, 8, 2, rgb.samples, {0});
    // The first number is the value refused. A bad depth adds the colour type, as 4 and 2 for RGB
    // of 4 bits, and a bad size gives width and height.
    std::vector<Case> cases = {
        {"no signature", pngw::Serialise(pngw::Chunks(rgb), false), PNG_NOT_PNG, 0, 0, true},
        {"no IHDR", pngw::Serialise({{"IEND", {}}}), PNG_NOT_PNG, 0, 0, true},
        {"IHDR of 12 bytes", ihdr(Bytes(12, 1)), PNG_SHORT_IHDR, 12, 0, true},
        {"colour type 1", ihdr(pngw::Ihdr(2, 2, 8, 1)), PNG_BAD_MODE, 1, 0, true},
        {"colour type 7", ihdr(pngw::Ihdr(2, 2, 8, 7)), PNG_BAD_MODE, 7, 0, true},
        {"RGB of 4 bits", ihdr(pngw::Ihdr(2, 2, 4, 2)), PNG_BAD_DEPTH, 4, 2, true},
        {"grey alpha of 32 bits", ihdr(pngw::Ihdr(2, 2, 32, 4)), PNG_BAD_DEPTH, 32, 4, true},
        {"grey of 3 bits", ihdr(pngw::Ihdr(2, 2, 3, 0)), PNG_BAD_DEPTH, 3, 0, true},
        {"compression 1", ihdr(pngw::Ihdr(2, 2, 8, 2, 1)), PNG_BAD_COMPRESSION, 1, 0, true},
        {"filter method 2", ihdr(pngw::Ihdr(2, 2, 8, 2, 0, 2)), PNG_BAD_FILTER_METHOD, 2, 0, true},
        {"interlace method 2", ihdr(pngw::Ihdr(2, 2, 8, 2, 0, 0, 2)), PNG_BAD_INTERLACE, 2, 0, true},
        {"70000 wide", ihdr(pngw::Ihdr(70000, 3, 8, 2)), PNG_BAD_SIZE, 70000, 3, true},
    };
    {
        pngw::Image p;
        // The header is valid by itself, so the scan passes, and the missing palette is found only
        // by the full decode.
        p.w = 2, p.h = 1, p.colour = 3, p.samples = {0, 0};
        cases.push_back({"palette image without PLTE", pngw::Encode(p), PNG_NO_PALETTE, 0, 0, false});
        p.w = 3, p.plte = {1, 2, 3, 4, 5, 6}, p.samples = {0, 1, 7};
        cases.push_back({"index beyond the palette", pngw::Encode(p), PNG_BAD_INDEX, 7, 2, false});
    }
    {
        auto c = pngw::Chunks(rgb);
        Bytes r = rows;
        r[7] = 6;  // second row's filter type
        c[1].data = pngw::Deflate(r);
        cases.push_back({"filter type 6 in row 1", pngw::Serialise(c), PNG_BAD_FILTER_TYPE, 6, 1, false});
        c[1].data = pngw::Deflate(Bytes(rows.begin(), rows.end() - 1));
        cases.push_back({"data short of the rows", pngw::Serialise(c), PNG_SHORT_DATA, 0, 0, false});
        c[1].data = {0x78, 0x9C, 0xFF, 0xFF, 0xFF, 0x00, 0x11};
        cases.push_back({"broken stream", pngw::Serialise(c), PNG_UNCOMPRESS, 0, 0, false});
        const Bytes whole = pngw::Encode(rgb);
        // 20 bytes are the IEND (12), the CRC of the IDAT (4) and the last 4 bytes of the zlib
        // stream, its checksum. The rows are all there, yet a file ending inside an IDAT is
        // refused.
        cases.push_back({"IDAT cut", Bytes(whole.begin(), whole.end() - 20), PNG_UNCOMPRESS, 0, 0, false});
        // The image data is complete here; the cut inside IEND alone makes the file truncated.
        cases.push_back({"IEND cut", Bytes(whole.begin(), whole.end() - 2), PNG_TRUNCATED, 0, 0, false});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Write(c.file);
        testing::internal::CaptureStderr();
        FILE* f = fopen(path.c_str(), "rb");
        PngHeader h{};
        // The numbers start at 9, so a refusal that leaves them unset fails against the expected
        // 0.
        PngFault scan{PNG_OK, {9, 9}};
        const PngResult scanned = PngScanHeader(f, &h, kQuiet, &scan);
        fclose(f);
        PngImage img{};
        PngFault fault{PNG_OK, {9, 9}};
        const PngResult decoded = PngDecodeFile(path.c_str(), &img, kQuiet, &fault);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(decoded, c.code);
        EXPECT_EQ(fault.code, c.code);
        EXPECT_EQ(fault.value[0], c.a);
        EXPECT_EQ(fault.value[1], c.b);
        EXPECT_EQ(img.pixels, nullptr);
        EXPECT_EQ(img.rows, nullptr);
        EXPECT_EQ(img.palette, nullptr);
        if (c.header) {
            EXPECT_EQ(scanned, c.code);
            EXPECT_EQ(scan.code, c.code);
            EXPECT_EQ(scan.value[0], c.a);
            EXPECT_EQ(scan.value[1], c.b);
        } else {
            // Damage behind the header must not affect the scan, which reports success for these
            // files.
            EXPECT_EQ(scanned, PNG_OK);
        }
        // Without a place for the numbers the code is the same.
        EXPECT_EQ(PngDecodeFile(path.c_str(), &img, kQuiet, nullptr), c.code);
    }
    PngImage img{};
    // A file that can't be opened has a code of its own, and this path too must work without a
    // place for the fault.
    EXPECT_EQ(PngDecodeFile((dir / "missing.png").c_str(), &img, kQuiet, nullptr), PNG_OPEN_FAILED);
}

// The entry points print the program's messages and end it for the refusals
// meant to end it, as before the core returned codes.
TEST_F(PngTest, EntryPointsEndTheProgramWithTheirMessages) {
    // In this style the child process runs the test again from its start, so the fixture and the
    // files written before the death test are made anew in the child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* name;
        Bytes ihdr;
        std::string err;
        std::string loadErr = "";  // LoadPngImage's, which names the file ("%s"), when it differs
    } cases[] = {
        {"colour type 5", pngw::Ihdr(2, 2, 8, 5), "Image mode 5 not supported!\n"},
        {"RGBA of 4 bits", pngw::Ihdr(2, 2, 4, 6), "Bpp 4 in mode 6 not supported!\n"},
        {"compression 3", pngw::Ihdr(2, 2, 8, 2, 3), "Compression mode 3 not supported!\n"},
        {"filter method 1", pngw::Ihdr(2, 2, 8, 2, 0, 1), "Filter mode 1 not supported!\n"},
        {"interlace method 9", pngw::Ihdr(2, 2, 8, 2, 0, 0, 9), "Interlace mode 9 not supported!\n"},
        {"IHDR of 12 bytes", Bytes(12, 1), "An IHDR is 12 bytes long, not 13!\n",
         "The IHDR of %s is 12 bytes long, not 13!\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Write(pngw::Serialise({{"IHDR", c.ihdr}, {"IEND", {}}}));
        EXPECT_EXIT(
            {
                FILE* f = fopen(path.c_str(), "rb");
                PngHeader h;
                ReadPngHeader(f, &h, kQuiet);
            },
            testing::ExitedWithCode(1), testing::Eq(c.err));
        // A message naming the file is matched around the name: a death
        // test runs again in a scratch directory of its own.
        if (c.loadErr.empty()) {
            EXPECT_EXIT(
                {
                    PngImage img;
                    LoadPngImage(path.c_str(), &img, kQuiet);
                },
                testing::ExitedWithCode(1), testing::Eq(c.err));
        } else {
            const size_t at = c.loadErr.find("%s");
            // A string given as the expected output is searched for as a pattern, so the anchors
            // are needed to rule out text before or after the message.
            const std::string pattern = "^" + c.loadErr.substr(0, at) + ".*" + c.loadErr.substr(at + 2) + "$";
            EXPECT_EXIT(
                {
                    PngImage img;
                    LoadPngImage(path.c_str(), &img, kQuiet);
                },
                testing::ExitedWithCode(1), pattern);
        }
    }
    pngw::Image p;
    p.w = 2, p.h = 1, p.colour = 3, p.samples = {0, 0};
    // Has the same path as the files above, so the death test has to come before `wide` is written
    // over it.
    const std::string nopal = Write(pngw::Encode(p));
    EXPECT_EXIT(
        {
            PngImage img;
            LoadPngImage(nopal.c_str(), &img, kQuiet);
        },
        testing::ExitedWithCode(1), testing::Eq("Error: No palette found!\n"));

    // The refusals that only cost the frame: a message and false; a header
    // size refusal also says the file is not a PNG.
    const std::string wide = Write(pngw::Serialise({{"IHDR", pngw::Ihdr(70000, 3, 8, 2)}, {"IEND", {}}}));
    Decoded d;
    Decode(wide, &d);
    EXPECT_FALSE(d.ok);
    // Two messages in this order: first the refused size, then the load's own line with the file's
    // name.
    EXPECT_EQ(d.err, "Image size 70000x3 not supported!\n" + wide + " is not a PNG file!\n");
    // One capture spans both loads. The first, at verbosity 1, prints its line and the second, at
    // 0, must stay silent, so exactly one line is expected.
    testing::internal::CaptureStderr();
    PngImage img;
    EXPECT_FALSE(LoadPngImage((dir / "missing.png").c_str(), &img, kQuiet));
    EXPECT_FALSE(LoadPngImage((dir / "missing.png").c_str(), &img, PngLog{0, nullptr}));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Read access failed: " + (dir / "missing.png") + "\n");
}

// At verbosity 2 the traces go to the stream the caller names, and only
// there; below 2, or without a stream, there are none.
TEST_F(PngTest, TracesGoToTheGivenStreamOnly) {
    pngw::Image im;
    im.w = 3, im.h = 2, im.colour = 3, im.plte = {1, 2, 3, 4, 5, 6}, im.trns = {7}, im.samples = {0, 1, 0, 1, 0, 1};
    const auto chunks = pngw::Chunks(im);
    const std::string path = Write(pngw::Serialise(chunks));
    // The size of the IDAT depends on how zlib packs the rows, so it is read from the chunk; index
    // 3 follows IHDR, PLTE and tRNS.
    const std::string walk = "IHDR 13\nimage mode:3\nbpp: 8\ncompression: 0\nfilter: 0\ninterlace: 0\n3x2 8 3 0 0 0\n"
                             "PLTE 6\ntRNS 1\nIDAT " + std::to_string(chunks[3].data.size()) + "\nIEND 0\n";
    // Four runs. Only verbosity 2 with a stream may give traces; the other three must give none
    // anywhere.
    for (int verbose : {1, 2}) {
        for (bool stream : {true, false}) {
            SCOPED_TRACE("verbosity " + std::to_string(verbose) + (stream ? " with" : " without") + " a stream");
            char* text = nullptr;
            size_t size = 0;
            FILE* mem = stream ? open_memstream(&text, &size) : nullptr;
            const PngLog log{verbose, mem};
            testing::internal::CaptureStdout();
            testing::internal::CaptureStderr();
            FILE* f = fopen(path.c_str(), "rb");
            PngHeader h;
            EXPECT_EQ(ReadPngHeader(f, &h, log), 1);
            fclose(f);
            PngImage img;
            EXPECT_TRUE(LoadPngImage(path.c_str(), &img, log));
            FreePngImage(&img);
            // Checked in each run, so a trace that falls back to stdout or stderr when no stream
            // is given is caught here.
            EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
            EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
            if (!mem) continue;
            // The text and size of a memory stream are settled only by a flush or close, so the
            // close must come before they are read. The buffer then belongs to the test, which
            // frees it.
            fclose(mem);
            const std::string traced(text, size);
            free(text);
            // The header read and the load together trace the walk over the chunks twice; the two
            // palette lines follow once, at the end.
            EXPECT_EQ(traced, verbose >= 2 ? walk + walk + "2 colors in palette\nfound 1 alpha colors\n" : "");
        }
    }
}

}  // namespace
