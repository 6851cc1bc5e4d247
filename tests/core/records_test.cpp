/*
 * Checks the SWF record codecs for rectangles, matrices, colour transforms, colours and gradients,
 * plus the bounding-box arithmetic. The table-driven tests write a value into an OwnedTag, compare
 * its bytes with a pattern spelled out through Bits, then read the same tag back without
 * rewinding, as writing appends at the end while reading starts at the front. Other tests pin the
 * edges: values too wide for their width field, null arguments, gradient tables too long or cut
 * short, and an all-zero Rect that counts as empty.
 */
#include <gtest/gtest.h>

#include <vector>

#include <tagwright/bitio.h>
#include <tagwright/mem.h>
#include <tagwright/records.h>
#include "tagholder.h"

namespace {

using testutil::OwnedTag;

// Bits of a byte string as text, for readable expectations.
std::vector<uint8_t> Bits(const char* text) {
    // Packs the digits from the top bit of a byte down, skipping other characters, and leaves the
    // unused low bits of the last byte 0. "00010 11 01 11 01" has 13 digits and becomes 00010110
    // 11101000, that is 16 E8.
    std::vector<uint8_t> out;
    int n = 0;
    for (const char* p = text; *p; p++) {
        if (*p != '0' && *p != '1') continue;
        if (n % 8 == 0) out.push_back(0);
        if (*p == '1') out.back() |= uint8_t(0x80 >> (n % 8));
        n++;
    }
    return out;
}

}  // namespace

// One table drives both the writers and the readers.
struct RectCase {
    // Initialised as xmin, ymin, xmax, ymax, but the record stores xmin, xmax, ymin, ymax after a
    // 5-bit width. 2000 needs 11 bits and a sign, so its width is 12.
    Rect r;
    std::vector<uint8_t> bytes;
};

TEST(Records, RectBothWays) {
    const RectCase cases[] = {
        {{0, 0, 0, 0}, {0x00}},
        // n = 12: 0, 2000, 0, 1500 -> 53 bits, 7 bytes once closed.
        {{0, 0, 2000, 1500}, Bits("01100 000000000000 011111010000 000000000000 010111011100")},
        {{-1, -1, 1, 1}, Bits("00010 11 01 11 01")},
    };
    for (const auto& c : cases) {
        OwnedTag t;
        swf_SetRect(&t, &c.r);
        EXPECT_EQ(t.bytes(), c.bytes);
        Rect back{};
        swf_GetRect(&t, &back);
        EXPECT_EQ(back.xmin, c.r.xmin);
        EXPECT_EQ(back.ymin, c.r.ymin);
        EXPECT_EQ(back.xmax, c.r.xmax);
        EXPECT_EQ(back.ymax, c.r.ymax);

        Reader reader;
        reader_init_mem(&reader, t.data, int(t.length));
        Rect fromReader{};
        swf_GetRectFromReader(&reader, &fromReader);
        reader.dispose(&reader);
        EXPECT_EQ(fromReader.xmax, c.r.xmax);
        EXPECT_EQ(fromReader.ymax, c.r.ymax);
    }
    EXPECT_EQ(Bits("01100 000000000000 011111010000 000000000000 010111011100").size(), 7u);
}

TEST(Records, RectWidthClampWarns) {
    OwnedTag t;
    // INT32_MIN takes 32 bits, one more than the 5-bit width field can state, so the width stays
    // at 31.
    Rect r{INT32_MIN, 0, 0, 0};
    testing::internal::CaptureStderr();
    swf_SetRect(&t, &r);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "tagwright: Warning: num_bits overflow in swf_SetRect\n");
    EXPECT_EQ(t.data[0] >> 3, 31);
}

struct MatrixCase {
    const char* name;
    // Initialised as two rows: sx, a rotation term, tx, then the other rotation term, sy, ty.
    // Scales are 16.16 fixed point, so 0x10000 is 1.0. The record puts the fourth value ahead of
    // the second, as the rotation case shows with 11 (-1) before 01.
    Matrix m;
    // For scale 20, 0x140000 needs 21 bits and a sign, hence the width 22 (10110); -10 fits 5 bits
    // as 10110. The scale part is left out when both scales are 1.0.
    std::vector<uint8_t> bytes;
};

TEST(Records, MatrixBothWays) {
    const MatrixCase cases[] = {
        {"identity", {0x10000, 0, 0, 0, 0x10000, 0}, {0x00}},
        {"scale 20, translate -10",
         {0x140000, 0, -10, 0, 0x140000, -10},
         Bits("1 10110 0101000000000000000000 0101000000000000000000 0 00101 10110 10110")},
        {"sx 1.0 and sy 0 still writes scale", {0x10000, 0, 0, 0, 0, 0},
         Bits("1 10010 010000000000000000 000000000000000000 0 00000")},
        {"rotation", {0x10000, 1, 0, -1, 0x10000, 0}, Bits("0 1 00010 11 01 00000")},
    };
    for (const auto& c : cases) {
        OwnedTag t;
        SetBits(&t, 1, 1);  // a matrix starts a new byte
        swf_SetMatrix(&t, &c.m);
        std::vector<uint8_t> got(t.data + 1, t.data + t.length);
        EXPECT_EQ(got, c.bytes) << c.name;
        // Leaves the read position inside byte 0, so swf_GetMatrix must move on to the next byte
        // just as the writer did.
        GetBits(&t, 1);
        Matrix back{};
        EXPECT_EQ(swf_GetMatrix(&t, &back), 0);
        EXPECT_EQ(back.sx, c.m.sx) << c.name;
        EXPECT_EQ(back.sy, c.m.sy) << c.name;
        EXPECT_EQ(back.r0, c.m.r0) << c.name;
        EXPECT_EQ(back.r1, c.m.r1) << c.name;
        EXPECT_EQ(back.tx, c.m.tx) << c.name;
        EXPECT_EQ(back.ty, c.m.ty) << c.name;
    }
}

TEST(Records, MatrixWithoutTagIsIdentity) {
    // Nonzero in each field, so one that the call leaves alone would show.
    Matrix m{1, 2, 3, 4, 5, 6};
    EXPECT_EQ(swf_GetMatrix(nullptr, &m), -1);
    EXPECT_EQ(m.sx, 0x10000);
    EXPECT_EQ(m.sy, 0x10000);
    EXPECT_EQ(m.r0 | m.r1 | m.tx | m.ty, 0);
    OwnedTag t;
    swf_SetMatrix(&t, nullptr);
    EXPECT_EQ(t.bytes(), std::vector<uint8_t>{0});
}

TEST(Records, MatrixTooLargeReportsAndGoesOn) {
    OwnedTag t;
    Matrix m{0x10000, 0, INT32_MIN, 0, 0x10000, 0};
    testing::internal::CaptureStderr();
    swf_SetMatrix(&t, &m);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "tagwright: Error: matrix values too large\n");
}

struct CxCase {
    const char* name;
    // Alpha comes first when initialising: aMul, aAdd, then the pairs for r, g and b. In the
    // record alpha is last, so {128, 0, 256, ...} ends in 0010000000. 256 means 1.0 and takes 9
    // bits plus a sign, hence the width 1010.
    ColorTransform cx;
    bool alpha;
    std::vector<uint8_t> bytes;
};

TEST(Records, ColorTransformBothWays) {
    const CxCase cases[] = {
        {"identity", {256, 0, 256, 0, 256, 0, 256, 0}, false, {0x00}},
        {"identity with alpha", {256, 0, 256, 0, 256, 0, 256, 0}, true, {0x00}},
        {"addends only", {256, 0, 256, 1, 256, -1, 256, 0}, false, Bits("1 0 0010 01 11 00")},
        {"multipliers with alpha", {128, 0, 256, 0, 256, 0, 256, 0}, true,
         Bits("0 1 1010 0100000000 0100000000 0100000000 0010000000")},
    };
    for (const auto& c : cases) {
        OwnedTag t;
        ColorTransform cx = c.cx;
        swf_SetCXForm(&t, &cx, c.alpha);
        EXPECT_EQ(t.bytes(), c.bytes) << c.name;
        ColorTransform back{};
        swf_GetCXForm(&t, &back, c.alpha);
        EXPECT_EQ(back.rAdd, cx.rAdd) << c.name;
        EXPECT_EQ(back.gAdd, cx.gAdd) << c.name;
        // Holds without alpha too: back started at 0, so the reader itself has to set the
        // multiplier to 256.
        EXPECT_EQ(back.aMul, cx.aMul) << c.name;
        EXPECT_EQ(back.bMul, cx.bMul) << c.name;
    }
}

TEST(Records, ColorTransformWithoutAlphaResetsCallersAlphaTerms) {
    OwnedTag t;
    ColorTransform cx{100, 5, 256, 0, 256, 0, 256, 0};
    swf_SetCXForm(&t, &cx, false);
    // The 100 and 5 passed in are overwritten in the caller's struct. What remains is the
    // identity, written as one zero byte.
    EXPECT_EQ(cx.aMul, 256);
    EXPECT_EQ(cx.aAdd, 0);
    EXPECT_EQ(t.bytes(), std::vector<uint8_t>{0});
}

TEST(Records, ColoursAndGradients) {
    OwnedTag t;
    EXPECT_EQ(swf_SetRGB(nullptr, nullptr), -1);
    swf_SetRGB(&t, nullptr);
    Rgba c{7, 10, 20, 30};
    swf_SetRGB(&t, &c);
    // Rgba starts with alpha in memory, yet the record puts it last: 10, 20, 30, 7.
    swf_SetRGBA(&t, &c);
    EXPECT_EQ(t.bytes(), (std::vector<uint8_t>{0, 0, 0, 10, 20, 30, 10, 20, 30, 7}));
    SetTagPos(&t, 3);
    Rgba back{};
    swf_GetRGB(&t, &back);
    EXPECT_EQ(back.a, 255);
    EXPECT_EQ(back.r, 10);
    EXPECT_EQ(back.b, 30);
    swf_GetRGBA(&t, &back);
    EXPECT_EQ(back.a, 7);

    OwnedTag g;
    Gradient grad{2, {0, 255}, {{255, 1, 2, 3}, {255, 4, 5, 6}}, 0, 0, 0};
    swf_SetGradient(&g, &grad, false);
    EXPECT_EQ(g.bytes(), (std::vector<uint8_t>{2, 0, 1, 2, 3, 255, 4, 5, 6}));
    Gradient gb{};
    swf_GetGradient(&g, &gb, false);
    EXPECT_EQ(gb.count, 2);
    EXPECT_EQ(gb.colours[1].b, 6);
}

TEST(Records, GradientCountAboveEightStoresEightAndReadsAll) {
    OwnedTag t;
    SetU8(&t, 10);
    for (int i = 0; i < 10; i++) {
        SetU8(&t, uint8_t(i));
        SetBlock(&t, nullptr, 4);
    }
    // A marker behind 1 + 10 * 5 = 51 bytes. The reader keeps 8 entries but must step over the
    // other two as well, or the final GetU8 returns one of their bytes.
    SetU8(&t, 0x5A);
    Gradient g{};
    swf_GetGradient(&t, &g, true);
    EXPECT_EQ(g.count, 8);
    EXPECT_EQ(g.ratios[7], 7);
    EXPECT_EQ(GetU8(&t), 0x5A);
}

// The SWF 8 form: spread and interpolation in the count byte's top bits,
// up to 15 entries in every shape version.
TEST(Records, GradientSwf8FormRoundTripsAndBoundsItsEntries) {
    Gradient full{};
    full.count = 15;
    full.spread = 1;
    full.interpolation = 1;
    for (int i = 0; i < 15; i++) {
        full.ratios[i] = uint8_t(i * 17);
        full.colours[i] = Rgba{uint8_t(255 - i), uint8_t(i), uint8_t(2 * i), uint8_t(3 * i)};
    }
    struct Case {
        int version;
        bool alpha;
        // 0x5F is 01 01 1111: spread 1, interpolation 1, 15 entries.
        uint8_t head;
        int stored;
    };
    for (const Case& c : {Case{4, true, 0x5F, 15}, Case{3, true, 0x5F, 15}, Case{1, false, 0x5F, 15}}) {
        SCOPED_TRACE(c.version);
        OwnedTag t;
        ASSERT_EQ(swf_SetGradientEx(&t, &full, c.alpha, c.version), 0);
        ASSERT_EQ(t.length, 1u + uint32_t(c.stored) * (c.alpha ? 5u : 4u));
        EXPECT_EQ(t.data[0], c.head);
        Gradient back{};
        ASSERT_EQ(swf_GetGradientEx(&t, &back, c.alpha, c.version), 0);
        EXPECT_EQ(back.count, c.stored);
        EXPECT_EQ(back.spread, 1);
        EXPECT_EQ(back.interpolation, 1);
        EXPECT_EQ(back.ratios[c.stored - 1], full.ratios[c.stored - 1]);
        EXPECT_EQ(back.colours[c.stored - 1].b, full.colours[c.stored - 1].b);
        EXPECT_EQ(back.colours[c.stored - 1].a, c.alpha ? full.colours[c.stored - 1].a : 255);
    }
    // Read in any version as players read it: 12 entries of a version 3 table kept.
    OwnedTag twelve;
    SetU8(&twelve, 0x8C);  // repeat, normal RGB, 12 entries
    for (int i = 0; i < 12; i++) {
        SetU8(&twelve, uint8_t(i));
        SetBlock(&twelve, nullptr, 4);
    }
    Gradient g{};
    EXPECT_EQ(swf_GetGradientEx(&twelve, &g, true, 3), 0);
    EXPECT_EQ(g.count, 12);
    EXPECT_EQ(g.spread, 2);
    EXPECT_EQ(g.ratios[11], 11);
    // Data that ends inside the table: -1, the whole entries kept, nothing read past it.
    OwnedTag cut;
    // 18 bytes: the count, three entries of 5, and 2 bytes of a fourth. g still holds 12 entries
    // from the read above, so a count of 3 can only come from this call.
    SetBlock(&cut, twelve.data, 1 + 5 * 3 + 2);
    testing::internal::CaptureStderr();
    EXPECT_EQ(swf_GetGradientEx(&cut, &g, true, 3), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(g.count, 3);
}

TEST(Records, BoundingBoxes) {
    Rect empty{0, 0, 0, 0};
    // A box holding just the origin would be all zero and read as empty, so xmax becomes 1.
    Rect r = swf_ExpandRect(empty, 0, 0);
    EXPECT_EQ(r.xmax, 1);
    r = swf_ExpandRect(Rect{0, 0, 10, 10}, -5, 20);
    EXPECT_EQ(r.xmin, -5);
    EXPECT_EQ(r.ymax, 20);
    // An empty operand on either side gives the other box unchanged. Merged as a real box it would
    // pull xmin down to 0.
    r = swf_ExpandRectByRect(Rect{1, 1, 2, 2}, empty);
    EXPECT_EQ(r.xmax, 2);
    r = swf_ExpandRectByRect(empty, Rect{1, 1, 2, 2});
    EXPECT_EQ(r.xmin, 1);
    r = swf_ExpandRectByCircle(empty, 0, 0, 0);
    EXPECT_EQ(r.xmax, 1);
    r = swf_ExpandRectByCircle(Rect{0, 0, 1, 1}, 10, 10, 3);
    EXPECT_EQ(r.xmax, 13);
    EXPECT_EQ(r.ymin, 0);

    Matrix half{0x8000, 0, 0, 0, 0x8000, 0};
    EXPECT_EQ(swf_TransformPoint(half, 10, 0).x, 5);
    EXPECT_EQ(swf_TransformPoint(half, -3, 0).x, -1);  // trunc(-1.5 + 0.5)

    Matrix shift{0x10000, 0, 100, 0, 0x10000, 50};
    Rect out{};
    swf_TransformRect(&out, 0, 0, 20, 10, &shift);
    EXPECT_EQ(out.xmin, 100);
    EXPECT_EQ(out.ymin, 50);
    EXPECT_EQ(out.xmax, 120);
    EXPECT_EQ(out.ymax, 60);
    swf_TransformRect(&out, 1, 2, 3, 4, nullptr);
    EXPECT_EQ(out.ymax, 4);
}

// A first corner that lands on the origin is a corner like the others, even
// though an all-zero Rect stands for "empty" elsewhere.
TEST(Records, TransformedBoundsKeepACornerAtTheOrigin) {
    Matrix shear{0x10000, 0, 0, 0x8000, 0x10000, 0};  // y' = x / 2 + y
    Rect out{};
    // If (0,0) were skipped as empty, the other three corners would give ymin 10 instead of 0.
    swf_TransformRect(&out, 0, 0, 20, 20, &shear);  // corners (0,0) (20,10) (0,20) (20,30)
    EXPECT_EQ(out.xmin, 0);
    EXPECT_EQ(out.ymin, 0);
    EXPECT_EQ(out.xmax, 20);
    EXPECT_EQ(out.ymax, 30);

    Matrix collapse{0, 0, 0, 0, 0, 0};  // every corner on the origin
    swf_TransformRect(&out, 0, 0, 20, 20, &collapse);
    EXPECT_EQ(out.xmin, 0);
    EXPECT_EQ(out.ymin, 0);
    EXPECT_EQ(out.xmax, 1);  // a point at the origin must not read as empty
    EXPECT_EQ(out.ymax, 0);
}
