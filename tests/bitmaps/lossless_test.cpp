// Lossless bitmap payloads: layout of formats 3, 4 and 5, the colour table by
// tag id, read-back, the JPEG-with-alpha writer and JPEG table folding.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <vector>

#include <tagwright/mem.h>
#include <tagwright/modules/jpegbits.h>
#include <tagwright/modules/lossless.h>
#include <tagwright/movie.h>
#include "swfwalk.h"
#include "tagholder.h"
#include <tagwright/tag.h>
#include "testutil.h"

namespace {

using Bytes = std::vector<uint8_t>;
using testutil::OwnedTag;

// The whole zlib stream, which must end properly.
Bytes Inflate(const Bytes& z) {
    Bytes out;
    // A plain EXPECT, because gtest's ASSERT macros need a void function. After a failure the
    // partial output still goes back, so the caller's own comparison runs on it.
    EXPECT_TRUE(swfw::Inflate(z.data(), z.size(), out)) << "the zlib stream does not end";
    return out;
}

Bytes Deflate(const Bytes& raw) {
    // compressBound gives the worst-case size, so compress has room even for input that grows. It
    // then overwrites n with the length really used, and the resize below trims the buffer to
    // that.
    uLongf n = compressBound(uLong(raw.size()));
    Bytes out(n);
    compress(out.data(), &n, raw.data(), uLong(raw.size()));
    out.resize(n);
    return out;
}

// Returns what f writes to standard error, so a test can compare a message exactly. gtest allows
// one stderr capture at a time, so calls must not nest. Failed EXPECTs inside f are still
// recorded, as gtest reports them on standard output.
std::string Stderr(const std::function<void()>& f) {
    testing::internal::CaptureStderr();
    f();
    return testing::internal::GetCapturedStderr();
}

TEST(Lossless, ColourCountLimits) {
    Rgba table[257] = {};
    uint8_t rows[8] = {};
    // 1 and 257 lie just outside the accepted range of 2 to 256. The table above has 257 entries,
    // so even the largest count is backed by real memory.
    for (int count : {1, 257, 0, -3}) {
        OwnedTag b(ST_DEFINEBITSLOSSLESS);
        std::string err = Stderr([&] { EXPECT_EQ(swf_WriteLosslessIndexed(&b, 2, 2, rows, table, count), -1); });
        EXPECT_EQ(err, "tagwright: unsupported number of colors: " + std::to_string(count) + "\n");
        // The count is checked before anything is appended, so a refused call leaves the tag
        // empty.
        EXPECT_EQ(b.length, 0u);
    }
    // A null tag is refused with the colour-count message even though a count of 2 is in range.
    EXPECT_EQ(Stderr([&] { EXPECT_EQ(swf_WriteLosslessIndexed(nullptr, 2, 2, rows, table, 2), -1); }),
              "tagwright: unsupported number of colors: 2\n");
    for (int count : {2, 256}) {
        OwnedTag b(ST_DEFINEBITSLOSSLESS);
        EXPECT_EQ(swf_WriteLosslessIndexed(&b, 2, 2, rows, table, count), 0);
        // The count is stored less one so that 256 fits a byte, as 255. It sits at offset 5,
        // behind the format byte and two 16-bit sizes; no character id was written first.
        EXPECT_EQ(b.data[5], count - 1);
    }
}

// Format, sizes and the exact bytes inside the zlib stream, for both tag ids.
TEST(Lossless, PayloadLayout) {
    const Rgba table[3] = {{10, 1, 2, 3}, {20, 4, 5, 6}, {30, 7, 8, 9}};
    struct Case {
        int width;
        size_t stride;
    } widths[] = {{1, 4}, {3, 4}, {4, 4}, {5, 8}};
    // Index rows are padded to a multiple of four bytes: widths 1, 3 and 4 take 4 bytes, width 5
    // takes 8.
    for (const Case& c : widths) {
        const int h = 2;
        Bytes rows(c.stride * h);
        for (size_t i = 0; i < rows.size(); i++) rows[i] = uint8_t(i % 3);
        for (uint16_t id : {ST_DEFINEBITSLOSSLESS, ST_DEFINEBITSLOSSLESS2}) {
            OwnedTag b(id);
            ASSERT_EQ(swf_WriteLosslessIndexed(&b, c.width, h, rows.data(), table, 3), 0);
            // The id decides between three and four bytes per table entry while the payload is
            // written. Changing it afterwards shows that the finished bytes don't depend on it;
            // the expectations below use the loop's id.
            b.id = id == ST_DEFINEBITSLOSSLESS ? ST_DEFINEBITSLOSSLESS2 : ST_DEFINEBITSLOSSLESS;  // too late to matter
            Bytes head = b.bytes();
            EXPECT_EQ(Bytes(head.begin(), head.begin() + 6), (Bytes{3, uint8_t(c.width), 0, h, 0, 2}));
            // The stream holds the colour table and then the rows, padding included. At width 5
            // that is 3 * 3 + 16 = 25 bytes without alpha, or 3 * 4 + 16 = 28 with it.
            Bytes want;
            for (const Rgba& e : table) {
                want.insert(want.end(), {e.r, e.g, e.b});
                if (id == ST_DEFINEBITSLOSSLESS2) want.push_back(e.a);
            }
            want.insert(want.end(), rows.begin(), rows.end());
            EXPECT_EQ(Inflate(b.bytes(6)), want) << "width " << c.width << " id " << id;
        }
    }
    const Rgba pixels[6] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}, {17, 18, 19, 20}, {21, 22, 23, 24}};
    OwnedTag five(ST_DEFINEBITSLOSSLESS2);
    ASSERT_EQ(swf_WriteLosslessPixels(&five, 3, 2, pixels, BMF_32BIT), 0);
    EXPECT_EQ(Bytes(five.data, five.data + 5), (Bytes{5, 3, 0, 2, 0}));
    Bytes z = Inflate(five.bytes(5));
    ASSERT_EQ(z.size(), 24u);
    // Format 5 stores alpha, red, green, blue, which is also the memory order of Rgba, so the
    // pixel array can be compared directly.
    EXPECT_EQ(0, memcmp(z.data(), pixels, 24));
    OwnedTag four(ST_DEFINEBITSLOSSLESS);
    ASSERT_EQ(swf_WriteLosslessPixels(&four, 3, 2, pixels, BMF_16BIT), 0);
    // The 16-bit writer takes the pointer as raw rows of two-byte pixels. Three pixels make 6
    // bytes, padded to 8, so two rows use the first 16 bytes of the array.
    EXPECT_EQ(Inflate(four.bytes(5)), Bytes(reinterpret_cast<const uint8_t*>(pixels), reinterpret_cast<const uint8_t*>(pixels) + 16));

    // The 8-bit type carries no table of its own here, so the writer supplies a grey ramp: 256
    // entries where entry i is (i, i, i) with alpha 255. The stream is 1024 table bytes plus two
    // rows of 4.
    OwnedTag grey(ST_DEFINEBITSLOSSLESS2);
    Bytes rows(4 * 2, 7);
    ASSERT_EQ(swf_WriteLosslessPixels(&grey, 3, 2, reinterpret_cast<const Rgba*>(rows.data()), BMF_8BIT), 0);
    EXPECT_EQ(grey.data[5], 255);
    Bytes g = Inflate(grey.bytes(6));
    ASSERT_EQ(g.size(), 256u * 4 + 8);
    for (int i = 0; i < 256; i++) ASSERT_EQ(Bytes(g.begin() + 4 * i, g.begin() + 4 * i + 4), (Bytes{uint8_t(i), uint8_t(i), uint8_t(i), 255}));

    OwnedTag bad(ST_DEFINEBITSLOSSLESS);
    EXPECT_EQ(Stderr([&] { EXPECT_EQ(swf_WriteLosslessPixels(&bad, 3, 2, pixels, 6), -1); }),
              "tagwright: unknown bitmap type 6\n");
    EXPECT_EQ(bad.length, 0u);
}

TEST(Lossless, LargeInputLeavesTheStagingBufferInPieces) {
    // Noise hardly compresses, so the 300 * 200 * 4 = 240000 input bytes must yield well over the
    // 98304 checked below. The fixed seed keeps runs repeatable.
    std::mt19937 rng(9);
    const int w = 300, h = 200;
    std::vector<Rgba> px(size_t(w) * h);
    for (auto& p : px) p = Rgba{uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
    OwnedTag b(ST_DEFINEBITSLOSSLESS2);
    ASSERT_EQ(swf_WriteLosslessPixels(&b, w, h, px.data(), BMF_32BIT), 0);
    EXPECT_GT(b.length, 3u * 32768);
    Bytes z = Inflate(b.bytes(5));
    ASSERT_EQ(z.size(), px.size() * 4);
    EXPECT_EQ(0, memcmp(z.data(), px.data(), z.size()));
}

// Rows handed in one at a time give the bytes of the whole-image writers.
TEST(Lossless, RowWriterGivesTheWholeWritersBytes) {
    std::mt19937 rng(5);
    const Rgba table[5] = {{10, 1, 2, 3}, {20, 4, 5, 6}, {30, 7, 8, 9}, {255, 0, 0, 0}, {0, 0, 0, 0}};
    for (int w : {1, 3, 4, 5, 301}) {
        const int h = 67;
        std::vector<Rgba> px(size_t(w) * h);
        // Runs and noise, so that deflate both matches and emits literals.
        for (auto& p : px) p = rng() % 3 ? Rgba{255, 9, 9, 9} : Rgba{uint8_t(rng()), uint8_t(rng()), 0, 1};
        // Rows of indices advance by this padded stride, not by w: at width 301 it is 304. The pad
        // bytes stay zero and reach both writers alike, so they can't cause a difference.
        const size_t stride = swf_IndexStride(size_t(w));
        Bytes rows(stride * h, 0);
        // Mostly index 2, otherwise 0 to 4, so every index stays inside the five-entry table.
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) rows[size_t(y) * stride + x] = uint8_t(rng() % 7 ? 2 : rng() % 5);
        for (uint16_t id : {ST_DEFINEBITSLOSSLESS, ST_DEFINEBITSLOSSLESS2}) {
            SCOPED_TRACE("width " + std::to_string(w) + " id " + std::to_string(id));
            OwnedTag whole5(id), rows5(id), whole3(id), rows3(id);
            ASSERT_EQ(swf_WriteLosslessPixels(&whole5, w, h, px.data(), BMF_32BIT), 0);
            ASSERT_EQ(swf_WriteLosslessIndexed(&whole3, w, h, rows.data(), table, 5), 0);
            LosslessRows* r5 = swf_LosslessRowsBegin(&rows5, w, h, BMF_32BIT, nullptr, 0);
            LosslessRows* r3 = swf_LosslessRowsBegin(&rows3, w, h, BMF_8BIT, table, 5);
            ASSERT_TRUE(r5 && r3);
            // The two writers are fed in turn, so neither may depend on state shared with the
            // other. Rows go in from top to bottom, exactly h of them.
            for (int y = 0; y < h; y++) {
                ASSERT_EQ(swf_LosslessRowsAdd(r5, px.data() + size_t(y) * w), 0);
                ASSERT_EQ(swf_LosslessRowsAdd(r3, rows.data() + size_t(y) * stride), 0);
            }
            EXPECT_EQ(swf_LosslessRowsEnd(r5), 0);
            EXPECT_EQ(swf_LosslessRowsEnd(r3), 0);
            EXPECT_EQ(rows5.bytes(), whole5.bytes());
            EXPECT_EQ(rows3.bytes(), whole3.bytes());
            // The tag is left as the tag writers leave it.
            EXPECT_EQ(rows5.capacity, whole5.capacity);
            EXPECT_EQ(rows3.capacity, whole3.capacity);
        }
    }
    // Missing rows leave the stream unfinished; bad arguments give no writer.
    OwnedTag cut(ST_DEFINEBITSLOSSLESS);
    // Two rows are announced but one is added, so End has to report failure.
    LosslessRows* r = swf_LosslessRowsBegin(&cut, 2, 2, BMF_32BIT, nullptr, 0);
    const Rgba two[2] = {};
    ASSERT_EQ(swf_LosslessRowsAdd(r, two), 0);
    EXPECT_EQ(swf_LosslessRowsEnd(r), -1);
    OwnedTag bad(ST_DEFINEBITSLOSSLESS);
    // The three refusals are a 16-bit type, a table below the minimum of two colours, and a null
    // tag. Their messages land in one capture, hence the substring search afterwards.
    const std::string err = Stderr([&] {
        EXPECT_EQ(swf_LosslessRowsBegin(&bad, 2, 2, BMF_16BIT, nullptr, 0), nullptr);
        EXPECT_EQ(swf_LosslessRowsBegin(&bad, 2, 2, BMF_8BIT, table, 1), nullptr);
        EXPECT_EQ(swf_LosslessRowsBegin(nullptr, 2, 2, BMF_32BIT, nullptr, 0), nullptr);
    });
    EXPECT_NE(err.find("unsupported row writer"), std::string::npos);
    EXPECT_EQ(bad.length, 0u);
}

TEST(Lossless, ReadBackByTagId) {
    // Several colours exceed their alpha, such as red 2 under alpha 0. They must come back
    // unchanged, so neither direction may scale colour by alpha.
    const Rgba pixels[6] = {{0, 2, 3, 4}, {5, 6, 7, 8}, {128, 10, 11, 12}, {13, 14, 15, 16}, {17, 18, 19, 20}, {255, 22, 23, 24}};
    for (uint16_t id : {ST_DEFINEBITSLOSSLESS, ST_DEFINEBITSLOSSLESS2}) {
        OwnedTag b(id);
        // The reader expects the 16-bit character id first, while the writers just append to the
        // tag. The id therefore has to be set before the write.
        SetU16(&b, 7);
        ASSERT_EQ(swf_WriteLosslessPixels(&b, 3, 2, pixels, BMF_32BIT), 0);
        int w = 0, h = 0;
        Rgba* back = swf_ReadBitmapPixels(&b, &w, &h);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(w, 3);
        EXPECT_EQ(h, 2);
        for (int i = 0; i < 6; i++) {
            // DEFINEBITSLOSSLESS has no alpha to return, so its pixels read as opaque.
            EXPECT_EQ(back[i].a, id == ST_DEFINEBITSLOSSLESS ? 255 : pixels[i].a);
            EXPECT_EQ(back[i].r, pixels[i].r);
            EXPECT_EQ(back[i].b, pixels[i].b);
        }
        // The pixel buffer belongs to the caller and is released with swf_Free.
        swf_Free(back);
    }
    // Width 3 in format 3: one pad byte skipped after every row.
    const Rgba table[2] = {{255, 1, 1, 1}, {100, 9, 9, 9}};
    const uint8_t rows[8] = {0, 1, 0, 1, 1, 1, 0, 1};  // pad bytes 1
    for (uint16_t id : {ST_DEFINEBITSLOSSLESS, ST_DEFINEBITSLOSSLESS2}) {
        OwnedTag b(id);
        SetU16(&b, 7);
        ASSERT_EQ(swf_WriteLosslessIndexed(&b, 3, 2, rows, table, 2), 0);
        int w, h;
        Rgba* back = swf_ReadLosslessPixels(&b, &w, &h);
        ASSERT_NE(back, nullptr);
        // The rows without their fourth byte. If the pad were not skipped, the second row would
        // read 1, 1, 1 instead of 1, 1, 0, and the last pixel would give it away.
        const int want[6] = {0, 1, 0, 1, 1, 0};
        for (int i = 0; i < 6; i++) {
            EXPECT_EQ(back[i].r, table[want[i]].r) << i;
            EXPECT_EQ(back[i].a, id == ST_DEFINEBITSLOSSLESS ? 255 : table[want[i]].a) << i;
        }
        swf_Free(back);
    }
}

// Tags the read-back must refuse or bound, including data it cannot trust.
TEST(Lossless, ReadBackRefusals) {
    // Builds a tag from an uncompressed head (id, format, sizes) followed by raw as a valid zlib
    // stream, so a case can go wrong in one chosen place.
    auto body = [](uint16_t id, Bytes head, const Bytes& raw) {
        auto b = std::make_unique<OwnedTag>(id);
        SetBlock(b.get(), head.data(), int(head.size()));
        Bytes z = Deflate(raw);
        SetBlock(b.get(), z.data(), int(z.size()));
        return b;
    };
    struct Case {
        const char* name;
        std::unique_ptr<OwnedTag> tag;
        std::string err;
    };
    // Filled with push_back because a Case holds a unique_ptr, which can't be copied out of an
    // initializer list.
    std::vector<Case> cases;
    cases.push_back({"not lossless", body(ST_SHOWFRAME, {9, 0}, {}), "tagwright: Error: Invalid tag (1, SHOWFRAME)"});
    cases.push_back({"format 4", body(ST_DEFINEBITSLOSSLESS, {9, 0, 4, 1, 0, 1, 0}, Bytes(4)),
                     "tagwright: Can't handle 16-bit palette images yet (image 9)\n"});
    cases.push_back({"format 7", body(ST_DEFINEBITSLOSSLESS, {9, 0, 7, 1, 0, 1, 0}, Bytes(4)),
                     "tagwright: Unknown image type 7 in image 9\n"});
    // A 4 x 4 picture needs 64 bytes and gets 60, one pixel too few.
    cases.push_back({"rows missing", body(ST_DEFINEBITSLOSSLESS2, {9, 0, 5, 4, 0, 4, 0}, Bytes(60)),
                     "tagwright: Bitmap data too short (image 9)\n"});
    // The claimed size is 65535 * 65535 * 4 = 17179344900 bytes, beyond 32 bits. The answer must
    // be the same short-data error, not a size that wrapped round.
    cases.push_back({"65535 x 65535 from a few bytes", body(ST_DEFINEBITSLOSSLESS2, {9, 0, 5, 0xFF, 0xFF, 0xFF, 0xFF}, Bytes(60)),
                     "tagwright: Bitmap data too short (image 9)\n"});
    {
        auto b = std::make_unique<OwnedTag>(ST_DEFINEBITSLOSSLESS);
        // Made by hand, since body() would compress correctly. 0x78 0x9C is a proper zlib header,
        // but the next byte selects the reserved deflate block type, which zlib reports as -3, its
        // data error.
        Bytes head = {9, 0, 5, 1, 0, 1, 0, 0x78, 0x9C, 0xFF, 0xFF, 0xFF, 1, 2, 3};
        SetBlock(b.get(), head.data(), int(head.size()));
        cases.push_back({"corrupt stream", std::move(b), "tagwright: Zlib error -3 (image 9)\n"});
    }
    for (Case& c : cases) {
        int w, h;
        Rgba* p = nullptr;
        std::string err = Stderr([&] { p = swf_ReadBitmapPixels(c.tag.get(), &w, &h); });
        EXPECT_EQ(p, nullptr) << c.name;
        EXPECT_EQ(err, c.err) << c.name;
    }
    // Calling the lossless reader directly gives its own message, with the id taken from the tag.
    // The size pointers may be null on this path.
    OwnedTag jpeg(ST_SHOWFRAME);
    SetU16(&jpeg, 4);
    EXPECT_EQ(Stderr([&] { EXPECT_EQ(swf_ReadLosslessPixels(&jpeg, nullptr, nullptr), nullptr); }),
              "tagwright: Object 4 is not a PNG picture!\n");

    // An index beyond the stored table reads as transparent black.
    auto b = body(ST_DEFINEBITSLOSSLESS2, {9, 0, 3, 2, 0, 1, 0, 1}, {1, 2, 3, 255, 4, 5, 6, 255, 1, 200, 0, 0});
    int w, h;
    // The count byte 1 means two four-byte entries, followed by the row 1, 200 and two pad bytes.
    // Index 1 gives (4, 5, 6, 255); index 200 has no entry.
    Rgba* p = swf_ReadLosslessPixels(b.get(), &w, &h);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0].r, 4);
    EXPECT_TRUE(p[1].a == 0 && p[1].r == 0 && p[1].g == 0 && p[1].b == 0);
    swf_Free(p);
}

// Smooth colour gradients survive JPEG with little error, while alpha, the first component, varies
// from pixel to pixel and wraps at 256.
std::vector<Rgba> TestPicture(int w, int h) {
    std::vector<Rgba> px(size_t(w) * h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            px[size_t(y) * w + x] = Rgba{uint8_t((x * 13 + y * 7) & 255), uint8_t(x * 8), uint8_t(y * 8), 128};
    return px;
}

TEST(Lossless, JpegWithAlpha) {
    const int w = 19, h = 11;
    auto px = TestPicture(w, h);
    OwnedTag b(ST_DEFINEBITSJPEG3);
    SetU16(&b, 3);
    ASSERT_EQ(swf_WriteJpegWithAlpha(&b, w, h, px.data(), 90), 0);
    Bytes all = b.bytes();
    // Behind the id, bytes 2 to 5 hold the little-endian length of the JPEG data, so the alpha
    // stream starts at 6 + offset. The cast keeps the top byte from being shifted into the sign
    // bit of an int.
    const uint32_t offset = all[2] | all[3] << 8 | all[4] << 16 | uint32_t(all[5]) << 24;
    ASSERT_LT(6 + offset, all.size());
    // The colour part is the encoder's output: decode it as a DEFINEBITSJPEG2 body.
    OwnedTag j(ST_DEFINEBITSJPEG2);
    SetBlock(&j, all.data(), 2);
    SetBlock(&j, all.data() + 6, int(offset));
    int jw, jh;
    Rgba* colour = swf_ReadBitmapPixels(&j, &jw, &jh);
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(jw, w);
    EXPECT_EQ(jh, h);
    // JPEG is lossy, so red, 10 * 8 = 80 at this pixel, is compared with a tolerance. The alpha
    // below is zlib data and must match exactly.
    EXPECT_NEAR(colour[5 * w + 10].r, px[5 * w + 10].r, 12);
    swf_Free(colour);
    Bytes alpha = Inflate(Bytes(all.begin() + 6 + offset, all.end()));
    // One alpha byte per pixel with no row padding: 19 * 11 = 209.
    ASSERT_EQ(alpha.size(), size_t(w) * h);
    for (size_t i = 0; i < alpha.size(); i++) ASSERT_EQ(alpha[i], px[i].a);
}

// JPEGTABLES + DEFINEBITS become one DEFINEBITSJPEG2 whose body is a single
// ordinary JPEG file behind the id.
TEST(Lossless, FoldJpegTables) {
    const int w = 16, h = 8;
    auto px = TestPicture(w, h);
    OwnedTag source(ST_DEFINEBITSJPEG2);
    SetU16(&source, 5);
    ASSERT_EQ(swf_JpegTagFromPixels(&source, w, h, px.data(), 80), 0);
    Bytes all = source.bytes();
    // The encoder's tag body holds two JPEG streams, tables and then image. Their border is an end
    // marker (FF D9) directly followed by a start marker (FF D8); split points at that start
    // marker. The search begins behind the two id bytes.
    size_t split = 0;
    for (size_t i = 2; i + 3 < all.size(); i++)
        if (all[i] == 0xFF && all[i + 1] == 0xD9 && all[i + 2] == 0xFF && all[i + 3] == 0xD8) split = i + 2;
    ASSERT_GT(split, 0u);

    Movie movie{};
    Tag* tables = swf_AddTag(nullptr, ST_JPEGTABLES);
    // JPEGTABLES carries no id, so it gets just the first stream. The DEFINEBITS tag below takes
    // the id and the second stream.
    SetBlock(tables, all.data() + 2, int(split - 2));
    Tag* bits = swf_AddTag(tables, ST_DEFINEBITS);
    SetBlock(bits, all.data(), 2);
    SetBlock(bits, all.data() + split, int(all.size() - split));
    swf_AddTag(bits, ST_END);
    movie.firstTag = tables;
    swf_FoldJpegTables(&movie);
    // Folding removes the tables tag and changes the DEFINEBITS tag in place, so the bits pointer
    // stays valid and becomes the head of the list.
    ASSERT_EQ(movie.firstTag, bits);
    EXPECT_EQ(bits->id, ST_DEFINEBITSJPEG2);
    EXPECT_EQ(bits->next->id, ST_END);
    Bytes folded(bits->data, bits->data + bits->length);
    // The end and start markers at the border, two bytes each, drop out when the streams are
    // joined.
    EXPECT_EQ(folded.size(), all.size() - 4);
    EXPECT_EQ(folded[0] | folded[1] << 8, 5);

    int fw, fh;
    Rgba* a = swf_ReadBitmapPixels(bits, &fw, &fh);
    int sw, sh;
    Rgba* b = swf_ReadBitmapPixels(&source, &sw, &sh);
    ASSERT_TRUE(a && b);
    // Exact equality is right despite JPEG being lossy: both tags hold the same coded image and
    // tables, so they decode alike.
    EXPECT_EQ(0, memcmp(a, b, size_t(w) * h * 4));
    swf_Free(a);
    swf_Free(b);

    // An independent decoder reads the joined data as a plain JPEG file.
    testutil::ScratchDir dir;
    // The two id bytes are left off, as they are not part of the JPEG data.
    testutil::WriteFile(dir / "f.jpg", Bytes(folded.begin() + 2, folded.end()));
    ASSERT_TRUE(testutil::HaveTool("convert")) << "ImageMagick is needed";
    auto r = testutil::Run("convert " + (dir / "f.jpg") + " -format %wx%h info:", dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "16x8");
    // Decoder warnings go to standard error, so a file that is readable but malformed would fail
    // here.
    EXPECT_EQ(r.err, "");
    swf_FreeTags(&movie);
}

}  // namespace
