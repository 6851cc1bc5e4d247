// Bit-level tests of the video encoder: stream set-up, colour conversion,
// macroblock access, transforms, code tables, picture and block layers, and
// the frame decisions.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "h.263/bitstream.h"
#include "h.263/blockmask.h"
#include "h.263/frame.h"
#include "h.263/motion.h"
#include "h.263/planes.h"
#include <tagwright/h.263/swfvideo.h>
#include "h.263/transform.h"
#include <tagwright/movie.h>
#include <tagwright/result.h>
#include "sequence.h"
#include "tagholder.h"

namespace {

using testutil::OwnedTag;

// Runs the encoder's stages, from colour conversion to whole frames, and compares them with
// hand-worked values, with slow reference transforms, or with the same code at another vector
// level. ScopedStream ties a stream to its defining tag and frees it at the end of the scope. The
// vector level and the quantiser scale live outside the stream and last from call to call, so
// tests that lower the level set it back to 2. Frame tests write an intra frame or fill refpic
// first, because prediction reads the stream's reference picture and vectors.
struct ScopedStream {
    VideoStream s;
    OwnedTag def{ST_DEFINEVIDEOSTREAM};
    ScopedStream(int w, int h, int frames = 65535) {
        // The id must go in first: swf_BeginVideoStream appends its eight bytes after it, and the
        // tests read them at offsets 2 to 9.
        SetU16(&def, 0xF00D);
        swf_BeginVideoStream(&def, &s, frames, w, h);
    }
    // A test may have freed the stream itself, so this relies on a second call finding cleared
    // pointers.
    ~ScopedStream() { swf_FreeVideoStream(&s); }
};

std::vector<uint8_t> Solid(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> v(static_cast<size_t>(w) * h * 4);
    // Alpha comes first, then red, green and blue, the byte order in which ConvertRgbaToYuv reads
    // a pixel.
    for (size_t i = 0; i < v.size(); i += 4) v[i] = 255, v[i + 1] = r, v[i + 2] = g, v[i + 3] = b;
    return v;
}

// ---- stream model ----

TEST(VideoStream, SizesArePaddedToMacroblocks) {
    struct Case {
        int w, h, width, height, bbx, bby;
    } cases[] = {{100, 75, 112, 80, 7, 5}, {320, 240, 320, 240, 20, 15}, {16, 16, 16, 16, 1, 1}, {65520, 1, 65520, 16, 4095, 1}};
    // Sizes round up to whole macroblocks of 16: 100 x 75 becomes 112 x 80, or 7 x 5 macroblocks.
    // The padded size is what the planes use, while srcwidth and the tag keep the image's own
    // size.
    for (const Case& c : cases) {
        ScopedStream st(c.w, c.h, -1);
        EXPECT_EQ(st.s.width, c.width);
        EXPECT_EQ(st.s.stride, c.width);
        EXPECT_EQ(st.s.height, c.height);
        EXPECT_EQ(st.s.srcwidth, c.w);
        EXPECT_EQ(st.s.srcstride, c.w);
        EXPECT_EQ(st.s.bbx, c.bbx);
        EXPECT_EQ(st.s.bby, c.bby);
        EXPECT_EQ(st.s.frame, 0);
        EXPECT_EQ(st.s.domotion, 0);
        const uint8_t* d = st.def.data;
        ASSERT_EQ(st.def.length, 10u) << "id + 8 bytes";
        // The frame count -1 is stored in 16 bits, low byte first, as 65535.
        EXPECT_EQ(d[2], 0xFF);
        EXPECT_EQ(d[3], 0xFF);
        EXPECT_EQ(d[4] | d[5] << 8, c.w) << "the image's own size";
        EXPECT_EQ(d[6] | d[7] << 8, c.h);
        // A flags byte of 0, then codec id 2, which is Sorenson H.263 in the SWF format.
        EXPECT_EQ(d[8], 0);
        EXPECT_EQ(d[9], 2);
    }
}

TEST(VideoStream, FreeClearsAndIsRepeatable) {
    ScopedStream st(32, 32);
    swf_FreeVideoStream(&st.s);
    EXPECT_EQ(st.s.refpic, nullptr);
    EXPECT_EQ(st.s.curpic, nullptr);
    EXPECT_EQ(st.s.mvx, nullptr);
    EXPECT_EQ(st.s.mvy, nullptr);
    swf_FreeVideoStream(&st.s);
}

// Refused with its message; the tag keeps only the caller's id and the
// stream holds nothing to free.
TEST(VideoStream, SizeAbove65520IsRefused) {
    struct Case {
        unsigned width, height;
        const char* message;
    } cases[] = {{65521, 16, "tagwright: video size 65521x16 is above 65520\n"},
                 {16, 70000, "tagwright: video size 16x70000 is above 65520\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        OwnedTag def(ST_DEFINEVIDEOSTREAM);
        SetU16(&def, 7);
        VideoStream s;
        s.curpic = reinterpret_cast<uint8_t*>(&s);  // whatever was there before
        testing::internal::CaptureStderr();
        EXPECT_EQ(swf_BeginVideoStream(&def, &s, 1, c.width, c.height), SWF_ELIMIT);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
        EXPECT_EQ(def.length, 2u);
        EXPECT_EQ(s.curpic, nullptr);
        swf_FreeVideoStream(&s);
    }
    OwnedTag def(ST_DEFINEVIDEOSTREAM);
    VideoStream s;
    EXPECT_EQ(swf_BeginVideoStream(&def, &s, 1, 65520, 16), SWF_OK);
    swf_FreeVideoStream(&s);
}

TEST(ColourConversion, KnownColoursAndUntouchedMargin) {
    struct Case {
        uint8_t r, g, b, y, u, v;
    } cases[] = {{255, 255, 255, 235, 128, 128}, {0, 0, 0, 16, 128, 128}, {255, 0, 0, 82, 90, 240},
                 {0, 0, 255, 41, 240, 110}, {255, 255, 0, 210, 16, 146}};
    for (const Case& c : cases) {
        // The plane has room for 4 x 2 pixels but the image is 3 x 1, so only the first 9 of the
        // 24 bytes may change. The value 7 shows up any write past the image's width or height.
        std::vector<uint8_t> plane(4 * 2 * 3, 7);
        auto rgba = Solid(3, 1, c.r, c.g, c.b);
        ConvertRgbaToYuv(plane.data(), rgba.data(), 4, 3, 3, 1);
        for (int x = 0; x < 3; x++) {
            EXPECT_EQ(plane[x * 3], c.y);
            EXPECT_EQ(plane[x * 3 + 1], c.u);
            EXPECT_EQ(plane[x * 3 + 2], c.v);
        }
        for (size_t i = 9; i < plane.size(); i++) EXPECT_EQ(plane[i], 7) << "byte " << i << " outside the image";
    }
}

TEST(ColourConversion, EveryPixelFollowsTheFormulas) {
    for (int level = 0; level <= 2; level++) {  // each instruction set the machine has
    UseVectorPlanes(level);
    std::mt19937 rng(3);
    const int w = 37, h = 5;  // four-pixel steps and a tail
    std::vector<uint8_t> rgba(w * h * 4), plane(40 * h * 3, 0);
    for (auto& b : rgba) b = static_cast<uint8_t>(rng());
    ConvertRgbaToYuv(plane.data(), rgba.data(), 40, w, w, h);
    for (int i = 0; i < w * h; i++) {
        const int r = rgba[i * 4 + 1], g = rgba[i * 4 + 2], b = rgba[i * 4 + 3];
        const uint8_t* p = &plane[((i / w) * 40 + i % w) * 3];
        // 4224 is 16 * 256 + 128: the luma offset plus half a unit for rounding. 32896 is 128 *
        // 256 + 128 in the same way for chroma. Pure red gives (66 * 255 + 4224) >> 8 = 82.
        ASSERT_EQ(p[0], (66 * r + 129 * g + 25 * b + 4224) >> 8) << i;
        ASSERT_EQ(p[1], (112 * b - 38 * r - 74 * g + 32896) >> 8) << i;
        ASSERT_EQ(p[2], (112 * r - 94 * g - 18 * b + 32896) >> 8) << i;
    }
    }
    // The chosen level outlasts this test, so later tests would otherwise run at whatever level
    // was set last.
    UseVectorPlanes(2);
}

// JPEG's full-range YCbCr into the studio range of the RGBA conversion,
// rounded, at every level, chroma at the luma's sampling and halved both ways
// (each sample then fills its 2x2 group). The widths take 32-pixel steps, a
// 16-pixel one and tails; the rows start at an odd and an even picture row
// and end on a row whose chroma partner is not converted.
TEST(ColourConversion, PlanesScaleIntoTheStudioRange) {
    constexpr int kStride = 64, h = 6;
    std::mt19937 rng(11);
    std::vector<uint8_t> y(kStride * h), u(kStride * h), v(kStride * h);
    for (auto* p : {&y, &u, &v})
        for (auto& b : *p) b = static_cast<uint8_t>(rng());
    y[0] = 0, y[1] = 255, u[0] = 0, u[1] = 255, v[0] = 128;  // the ends of the ranges
    auto round255 = [](int a, int b) { return (a + b / 2) / b; };
    const struct {
        int w, first;
    } cases[] = {{37, 1}, {53, 0}, {64, 1}};
    for (const auto& c : cases)
    for (int shift = 0; shift <= 1; shift++) {
        const VideoPlanes pic{y.data(), u.data(), v.data(), kStride, kStride, shift};
        const int rows = h - 1;
        std::vector<uint8_t> planes[3];
        for (int level = 0; level <= 2; level++) {
            UseVectorPlanes(level);
            planes[level].assign(kStride * 3 * rows, 7);
            ConvertPlanesToYuv(planes[level].data(), &pic, c.first, rows, kStride, c.w);
            EXPECT_EQ(planes[level], planes[0]) << "level " << level << ", width " << c.w;
        }
        const auto& plane = planes[0];
        for (int r = 0; r < rows; r++)
            for (int x = 0; x < kStride; x++) {
                const uint8_t* p = &plane[(r * kStride + x) * 3];
                if (x >= c.w) {
                    EXPECT_EQ(p[0], 7) << "outside the image";
                    continue;
                }
                const int row = r + c.first, at = ((row >> shift) * kStride + (x >> shift));
                ASSERT_EQ(p[0], 16 + round255(y[row * kStride + x] * 219, 255)) << row << "," << x;
                ASSERT_NEAR(p[1], 128 + (u[at] - 128) * 224 / 255.0, 0.5 + 1e-9) << row << "," << x;
                ASSERT_NEAR(p[2], 128 + (v[at] - 128) * 224 / 255.0, 0.5 + 1e-9) << row << "," << x;
            }
    }
    // Row 0 of the picture, the ends: Y 0 and 255 give 16 and 235, U 0 and 255 give 16 and 240, 128 stays.
    const VideoPlanes pic{y.data(), u.data(), v.data(), 40, 40, 0};
    uint8_t row[6];
    ConvertPlanesToYuv(row, &pic, 0, 1, 2, 2);
    EXPECT_EQ(std::vector<uint8_t>(row, row + 6), (std::vector<uint8_t>{16, 16, 128, 235, 240, row[5]}));
    UseVectorPlanes(2);
}

TEST(Macroblocks, FetchAndStoreFollowTheLayout) {
    for (int level = 0; level <= 2; level++) {  // each instruction set the machine has
    UseVectorPlanes(level);
    std::mt19937 rng(5);
    ScopedStream st(48, 32);
    for (int i = 0; i < 48 * 32 * 3; i++) st.s.curpic[i] = static_cast<uint8_t>(rng());
    auto px = [&](const uint8_t* p, int x, int y, int k) { return static_cast<int>(p[(y * 48 + x) * 3 + k]); };
    int32_t blocks[384];
    FetchMacroblock(blocks, st.s.curpic, 2, 1, 48);
    const int X = 32, Y0 = 16;
    for (int r = 0; r < 8; r++)
        for (int c = 0; c < 8; c++) {
            for (int b = 0; b < 4; b++)
                ASSERT_EQ(blocks[b * 64 + r * 8 + c], px(st.s.curpic, X + 8 * (b & 1) + c, Y0 + 8 * (b >> 1) + r, 0));
            for (int k = 1; k <= 2; k++) {
                const int x = X + 2 * c, y = Y0 + 2 * r;
                const int sum = px(st.s.curpic, x, y, k) + px(st.s.curpic, x + 1, y, k) + px(st.s.curpic, x, y + 1, k) +
                                px(st.s.curpic, x + 1, y + 1, k);
                ASSERT_EQ(blocks[192 + 64 * k + r * 8 + c], sum >> 2);
            }
        }
    for (int& v : blocks) v = static_cast<int32_t>(rng() % 1024) - 300;  // stored clamped to 0..255
    auto clamped = [](int v) { return v < 0 ? 0 : v > 255 ? 255 : v; };
    // Where pixel (lx, ly) of a macroblock takes its value from in a block set.
    auto index = [](int lx, int ly, int k) {
        return k == 0 ? (ly >> 3) * 128 + (lx >> 3) * 64 + (ly & 7) * 8 + (lx & 7)
                      : 192 + 64 * k + (ly >> 1) * 8 + (lx >> 1);
    };
    std::vector<uint8_t> before(st.s.refpic, st.s.refpic + 48 * 32 * 3);
    StoreMacroblock(&st.s, st.s.refpic, blocks, 1, 1);
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 48; x++) {
            const bool inside = x >= 16 && x < 32 && y >= 16;
            for (int k = 0; k < 3; k++) {
                const int expect = inside ? clamped(blocks[index(x - 16, y - 16, k)]) : before[(y * 48 + x) * 3 + k];
                ASSERT_EQ(px(st.s.refpic, x, y, k), expect) << x << "," << y << " channel " << k;
            }
        }
    // A residual and a prediction laid out as their clamped sums.
    int32_t prediction[384];
    for (int& v : prediction) v = static_cast<int32_t>(rng() % 256);
    for (int& v : blocks) v = static_cast<int32_t>(rng() % 1200) - 600;
    uint8_t pixels[16 * 48];
    LayOutSum(pixels, blocks, prediction);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++)
            for (int k = 0; k < 3; k++)
                ASSERT_EQ(pixels[y * 48 + x * 3 + k], clamped(blocks[index(x, y, k)] + prediction[index(x, y, k)]))
                    << x << "," << y << " channel " << k;
    }
    UseVectorPlanes(2);
}

// The difference measures give the same sums at every level, for planes of
// every byte value (differences up to 255 each way) and a macroblock at the
// plane's right end.
TEST(Macroblocks, DifferencesAgreeAtEveryLevel) {
    std::mt19937 rng(9);
    ScopedStream st(48, 32);
    for (int i = 0; i < 48 * 32 * 3; i++) {
        st.s.curpic[i] = static_cast<uint8_t>(rng());
        st.s.refpic[i] = static_cast<uint8_t>(i % 7 ? rng() : 255 * (i & 1));
    }
    std::vector<uint8_t> pixels(16 * 48);
    for (auto& b : pixels) b = static_cast<uint8_t>(rng());
    int sums[3][4];
    for (int level = 0; level <= 2; level++) {
        UseVectorPlanes(level);
        sums[level][0] = MacroblockDifference(&st.s, st.s.refpic, st.s.curpic, 0, 0);
        sums[level][1] = MacroblockDifference(&st.s, st.s.refpic, st.s.curpic, 2, 1);
        sums[level][2] = PixelsDifference(&st.s, pixels.data(), st.s.refpic, 2, 1);
        sums[level][3] = PixelsDifference(&st.s, pixels.data(), st.s.curpic, 1, 0);
        for (int k = 0; k < 4; k++) EXPECT_EQ(sums[level][k], sums[0][k]) << "level " << level << ", sum " << k;
        // And the measure itself, luma + chroma / 4, its luma part on the side.
        int luma = -1, all = 0, expectLuma = 0;
        const int sum = MacroblockDifference(&st.s, st.s.refpic, st.s.curpic, 2, 1, &luma);
        for (int y = 16; y < 32; y++)
            for (int i = 32 * 3; i < 48 * 3; i++) {
                const int d = std::abs(st.s.refpic[y * 48 * 3 + i] - st.s.curpic[y * 48 * 3 + i]);
                all += d;
                if (i % 3 == 0) expectLuma += d;
            }
        EXPECT_EQ(luma, expectLuma) << "level " << level;
        EXPECT_EQ(sum, expectLuma + (all - expectLuma) / 4) << "level " << level;
    }
    EXPECT_GT(sums[0][0], 0);
    UseVectorPlanes(2);
}

TEST(Macroblocks, FetchStoreCopyAndSelfTest) {
    ScopedStream st(32, 32);
    std::vector<uint8_t> rgba(32 * 32 * 4);
    for (size_t i = 0; i < rgba.size(); i++) rgba[i] = static_cast<uint8_t>(i * 7 + (i >> 5));
    ConvertRgbaToYuv(st.s.curpic, rgba.data(), 32, 32, 32, 32);
    int32_t blocks[384];
    FetchMacroblock(blocks, st.s.curpic, 1, 1, 32);
    const uint8_t* p = st.s.curpic;
    auto px = [&](int x, int y, int k) { return p[(y * 32 + x) * 3 + k]; };
    EXPECT_EQ(blocks[0], px(16, 16, 0));
    EXPECT_EQ(blocks[64 + 7], px(31, 16, 0));
    EXPECT_EQ(blocks[128 + 8], px(16, 25, 0));
    EXPECT_EQ(blocks[192 + 63], px(31, 31, 0));
    // Chroma entry 9 is row 1, column 1 of its block, and each step there covers two pixels, hence
    // pixel (18, 18) in the macroblock that starts at (16, 16).
    EXPECT_EQ(blocks[256 + 9], (px(18, 18, 1) + px(19, 18, 1) + px(18, 19, 1) + px(19, 19, 1)) >> 2);
    EXPECT_EQ(blocks[320], (px(16, 16, 2) + px(17, 16, 2) + px(16, 17, 2) + px(17, 17, 2)) >> 2);
    StoreMacroblock(&st.s, st.s.refpic, blocks, 0, 0);
    EXPECT_EQ(st.s.refpic[0], blocks[0]);
    EXPECT_EQ(st.s.refpic[(1 * 32 + 1) * 3 + 1], blocks[256]) << "chroma fills its 2x2 group";
    // The blocks were fetched from macroblock (1, 1) but stored at (0, 0), so they must be
    // compared at (0, 0) for the difference to be zero.
    EXPECT_EQ(ReconstructionDifference(&st.s, blocks, st.s.refpic, 0, 0), 0);
    CopyMacroblock(&st.s, st.s.refpic, st.s.curpic, 1, 0);
    EXPECT_EQ(MacroblockDifference(&st.s, st.s.refpic, st.s.curpic, 1, 0), 0);
    // Macroblock (0, 0) of refpic still holds the samples of (1, 1), so it must differ from the
    // source there; this shows that the metric does not return zero for everything.
    EXPECT_GT(MacroblockDifference(&st.s, st.s.refpic, st.s.curpic, 0, 0), 0);
    swf_CheckVideoMetrics();  // ends the program on a failed check
}

// ---- transforms ----

// The transforms exactly as defined, one sum at a time.
double Basis(int u, int x) {
    static double t[64];
    static bool init = false;
    if (!init) {
        // Correctly rounded values; cos() of the rounded argument can be one unit off.
        const long double pi = 3.141592653589793238462643383279502884L;
        for (int i = 0; i < 64; i++) {
            const int uu = i >> 3, xx = i & 7;
            long double c = std::cos(static_cast<long double>((2 * xx + 1) * uu) * pi / 16);
            if (uu == 0) c = 1 / std::sqrt(2.0L);
            t[i] = static_cast<double>(c);
        }
        init = true;
    }
    return t[u * 8 + x];
}

// Works in two passes, along the rows into S and then down the columns; the inverse uses the same
// table with its indices swapped. With the factor 0.25 a flat block of 128 gives a DC of 1024. The
// order of the sums matters, since the results are compared bit for bit.
void ReferenceDct(int32_t* b, bool inverse) {
    double in[64], S[64];
    for (int i = 0; i < 64; i++) in[i] = b[i];
    for (int i = 0; i < 8; i++)
        for (int j = 0; j < 8; j++) {
            double s = 0;
            for (int k = 0; k < 8; k++) s += in[i * 8 + k] * (inverse ? Basis(k, j) : Basis(j, k));
            S[i * 8 + j] = s;
        }
    for (int u = 0; u < 8; u++)
        for (int v = 0; v < 8; v++) {
            double x = 0;
            for (int k = 0; k < 8; k++) x += (inverse ? Basis(k, u) : Basis(u, k)) * S[k * 8 + v];
            // The two directions round differently below zero, and the library must do the same:
            // for -3.2 the sum is -2.7, which the forward cast cuts to -2 and the inverse floors
            // to -3.
            const double r = 0.25 * x + 0.5;
            b[u * 8 + v] = static_cast<int32_t>(inverse ? std::floor(r) : r);
        }
}

// One 8-point transform: even outputs come from the sums of mirrored samples, odd ones from their
// differences. c[k] is cos(k * pi / 16) times a scale chosen by the caller, and c[0] is never
// read. Regrouping these terms could change the last bits of a double and so a level after
// truncation.
void ReferenceButterfly(const double* p, double* X, const double* c) {
    double s07 = p[0] + p[7], s16 = p[1] + p[6], s25 = p[2] + p[5], s34 = p[3] + p[4];
    double a = (s07 + s34) * c[4], b = (s16 + s25) * c[4];
    X[0] = a + b;
    X[4] = a - b;
    X[2] = (s07 - s34) * c[2] + (s16 - s25) * c[6];
    X[6] = (s07 - s34) * c[6] + (s25 - s16) * c[2];
    double d07 = p[0] - p[7], d16 = p[1] - p[6], d25 = p[2] - p[5], d34 = p[3] - p[4];
    X[1] = d07 * c[1] + d16 * c[3] + d25 * c[5] + d34 * c[7];
    X[3] = d07 * c[3] - d16 * c[7] - d25 * c[1] - d34 * c[5];
    X[5] = d07 * c[5] - d16 * c[1] + d25 * c[7] + d34 * c[3];
    X[7] = d07 * c[7] - d16 * c[5] + d25 * c[3] - d34 * c[1];
}

void ReferenceDctQuantize(const int32_t* src, int32_t* dst, int quant) {
    double K[8], Q[8];
    for (int k = 0; k < 8; k++) {
        K[k] = k == 0 ? 1.0 : Basis(k, 0);  // T[k][0] = cos(k pi / 16) for k > 0
        // Joins the transform's factor of 1/4 with the division by 2 * quant, so the second pass
        // yields levels directly. A flat residual of 10 has a DC of 80, and at quantiser 3 becomes
        // 80 / 6 = 13.3, level 13.
        Q[k] = K[k] / (8.0 * quant);
    }
    double M[64], N[64], p[8], X[8];
    for (int r = 0; r < 8; r++) {
        for (int i = 0; i < 8; i++) p[i] = src[r * 8 + i];
        ReferenceButterfly(p, X, K);
        // Stores the row results transposed, so that the second pass finds each column as eight
        // adjacent values.
        for (int k = 0; k < 8; k++) M[k * 8 + r] = X[k];
    }
    for (int k = 0; k < 8; k++) {
        ReferenceButterfly(M + k * 8, X, Q);
        for (int m = 0; m < 8; m++) N[m * 8 + k] = X[m];
    }
    // Writes each level to its scan position. The cast cuts towards zero, so anything smaller than
    // one step becomes 0.
    for (int j = 0; j < 64; j++) dst[zigzag[j]] = static_cast<int32_t>(N[j]);
}

TEST(Transforms, VectorCodeMatchesTheScalarDefinitionBitForBit) {
    for (int wide = 0; wide <= 2; wide++) {  // every vector width the machine has
    UseWideTransforms(wide);
    std::mt19937 rng(12345);
    for (int n = 0; n < 20000; n++) {
        int32_t a[64], b[64];
        const int kind = n % 4;
        for (int i = 0; i < 64; i++) {
            if (kind == 0) a[i] = static_cast<int32_t>(rng() % 256);                        // samples
            else if (kind == 1) a[i] = static_cast<int32_t>(rng() % 511) - 255;             // residuals
            else if (kind == 2) a[i] = rng() % 5 ? 0 : static_cast<int32_t>(rng() % 4096) - 2048;  // sparse
            else a[i] = i < 8 && rng() % 2 ? static_cast<int32_t>(rng() % 400) - 200 : 0;    // first row only
        }
        std::memcpy(b, a, sizeof a);
        // Blocks of samples test the forward transform; residuals, sparse blocks and blocks with
        // only a first row test the inverse.
        if (kind == 0) {
            ForwardDct(a);
            ReferenceDct(b, false);
        } else {
            InverseDct(a);
            ReferenceDct(b, true);
        }
        ASSERT_EQ(0, std::memcmp(a, b, sizeof a)) << "block " << n;
    }
    for (int quant = 1; quant <= 31; quant += 5) {
        // ForwardDctQuantize takes no quantiser argument and uses the scale set here, so this call
        // must come first.
        SetQuantScale(quant);
        for (int n = 0; n < 2000; n++) {
            int32_t src[64], a[64], b[64];
            for (int i = 0; i < 64; i++) src[i] = static_cast<int32_t>(rng() % 511) - 255;
            ForwardDctQuantize(src, a);
            ReferenceDctQuantize(src, b, quant);
            ASSERT_EQ(0, std::memcmp(a, b, sizeof a)) << "quantiser " << quant << " block " << n;
        }
    }
    }
    UseWideTransforms(2);
}

TEST(Transforms, InverseOfBlockSetsMatchesTheDefinition) {
    // At every width, which tries a single-precision estimate first: empty
    // and DC-only blocks, sparse ones, dense ones of large values (where the
    // estimate is least sure), and ones whose only values lie where the
    // basis is 1/sqrt(2) both ways (natural rows and columns 0 and 4), whose
    // outputs are rational and fall on the rounding edge exactly.
    for (int wide = 0; wide <= 2; wide++) {
        UseWideTransforms(wide);
        std::mt19937 rng(99);
        for (int n = 0; n < 3000; n++) {
            int32_t set[384], expect[384];
            for (int i = 0; i < 384; i++) {
                const int pos = i % 64, kind = (n + i / 64) % 5;
                const int natural = [&] {
                    for (int k = 0; k < 64; k++)
                        if (zigzag[k] == pos) return k;
                    return 0;
                }();
                const bool rational = natural == 0 || natural == 4 || natural == 32 || natural == 36;
                const auto value = [&](int range) { return static_cast<int32_t>(rng() % (2 * range)) - range; };
                set[i] = kind == 0   ? 0
                         : kind == 1 ? (pos ? 0 : value(2048))
                         : kind == 2 ? (rng() % 7 ? 0 : value(2048))
                         : kind == 3 ? value(2048)
                                     : (rational ? 8 * value(32) : 0);
            }
            for (int b = 0; b < 6; b++) {
                for (int i = 0; i < 64; i++) expect[b * 64 + i] = set[b * 64 + zigzag[i]];
                ReferenceDct(expect + b * 64, true);
            }
            InverseTransformBlocks(set);
            ASSERT_EQ(0, std::memcmp(set, expect, sizeof set)) << "width " << wide << " set " << n;
        }
        // Values in one row or one column only (the others empty), with and
        // without the DC: rows are transformed from their non-zero values.
        for (int line = 0; line < 8; line++)
            for (int form = 0; form < 4; form++) {
                int32_t set[384] = {}, expect[384];
                for (int b = 0; b < 6; b++)
                    for (int j = 0; j <= b; j++) {
                        const int natural = form & 1 ? 8 * j + line : 8 * line + j;  // a column, else a row
                        set[b * 64 + zigzag[natural]] = (j & 1 ? -1 : 1) * (16 + 240 * j + 30 * line);
                    }
                if (form & 2)
                    for (int b = 0; b < 6; b++) set[b * 64] = 1000;
                for (int b = 0; b < 6; b++) {
                    for (int i = 0; i < 64; i++) expect[b * 64 + i] = set[b * 64 + zigzag[i]];
                    ReferenceDct(expect + b * 64, true);
                }
                InverseTransformBlocks(set);
                ASSERT_EQ(0, std::memcmp(set, expect, sizeof set)) << "width " << wide << " line " << line;
            }
    }
    UseWideTransforms(2);
}

TEST(Transforms, IntraBlockSetsMatchTheDefinitionAtEveryWidth) {
    // Coefficients and levels in scan order, with fine quantisers so that
    // levels reach the -127..127 clamp, and uniform blocks for the DC rule.
    std::mt19937 rng(7);
    for (int wide = 0; wide <= 2; wide++) {
        UseWideTransforms(wide);
        for (int n = 0; n < 2000; n++) {
            const int quant = 1 + n % 31;
            int32_t set[384], levels[384], expect[384], expectLevels[384];
            for (int i = 0; i < 384; i++)
                set[i] = n % 5 == 0 ? (n / 5) % 256 : static_cast<int32_t>(rng() % (n % 3 ? 256 : 40));
            for (int b = 0; b < 6; b++) {
                std::memcpy(expect + b * 64, set + b * 64, 64 * sizeof(int32_t));
                // The long way round, one step at a time: transform, reorder into the scan, then
                // quantise. TransformAndQuantize must match both the coefficients and the levels.
                ReferenceDct(expect + b * 64, false);
                ZigzagBlock(expect + b * 64);
                QuantizeBlock(expect + b * 64, expectLevels + b * 64, 1, quant);
            }
            // In this mode set is overwritten: samples go in and coefficients in scan order come
            // out, which is why expect was copied from it beforehand.
            TransformAndQuantize(set, levels, 1, quant);
            ASSERT_EQ(0, std::memcmp(set, expect, sizeof set)) << "width " << wide << " set " << n;
            ASSERT_EQ(0, std::memcmp(levels, expectLevels, sizeof levels)) << "width " << wide << " set " << n;
        }
    }
    UseWideTransforms(2);
}

TEST(Transforms, IntraLevelsMatchTheFullPathForEveryQuantiser) {
    // The estimate must give exactly the levels of the full transform, most
    // of all where a coefficient sits on a level's edge: flat blocks (the DC
    // steps), two-valued blocks and stripes (coefficients that are exact
    // multiples of halves), and the clamp at the finest quantisers.
    std::mt19937 rng(21);
    // kind picks the pattern and n varies the flat value, the edge and the slopes; the noisy kinds
    // draw from the generator. Its seed is fixed, so a failing set comes back on the next run.
    auto fill = [&](int32_t* set, int kind, int n) {
        for (int i = 0; i < 384; i++) {
            const int x = i % 8, y = i / 8 % 8;
            switch (kind) {
                case 0: set[i] = n % 256; break;                                   // flat
                case 1: set[i] = static_cast<int32_t>(rng() % 256); break;        // noise
                case 2: set[i] = 100 + static_cast<int32_t>(rng() % 9); break;    // low contrast
                case 3: set[i] = rng() % 2 ? 255 : 0; break;                      // two values
                case 4: set[i] = x < n % 8 ? 255 : n % 64; break;                 // a vertical edge
                default: set[i] = std::min(255, (x * (n % 37) + y * (n % 23)) % 300); break;  // ramps
            }
        }
    };
    // The estimate quantises by dividing; that is the level's definition
    // (the truncated product with the reciprocal) for all its coefficients.
    for (int quant = 1; quant <= 31; quant++)
        for (int t = -4096; t <= 4096; t++)
            ASSERT_EQ(static_cast<int>(t * (1.0 / (2 * quant))), t / (2 * quant)) << t << " at " << quant;
    for (int wide = 0; wide <= 2; wide++) {
        UseWideTransforms(wide);
        for (int quant = 1; quant <= 31; quant++)
            for (int n = 0; n < 240; n++) {
                int32_t set[384], copy[384], levels[384], expect[384];
                // The remainder picks one of six patterns and the quotient one of 40 variants.
                // Adding quant shifts the variants, so that each quantiser sees other flat values
                // and edges.
                fill(set, n % 6, n / 6 + quant);
                // IntraLevels must leave its samples alone, while TransformAndQuantize overwrites
                // them, so the full path works on a copy.
                std::memcpy(copy, set, sizeof set);
                IntraLevels(set, levels, quant);
                ASSERT_EQ(0, std::memcmp(set, copy, sizeof set)) << "the samples stay as they were";
                TransformAndQuantize(copy, expect, 1, quant);
                ASSERT_EQ(0, std::memcmp(levels, expect, sizeof levels))
                    << "width " << wide << " quantiser " << quant << " kind " << n % 6 << " set " << n;
            }
    }
    UseWideTransforms(2);
}

TEST(Transforms, InterLevelsMatchTheDefinitionForEveryQuantiser) {
    // Block sets of residuals through TransformAndQuantize (which tries the
    // single-precision estimate first) against the double definition, with
    // residuals that put values on a level's edge (flat and two-valued
    // blocks), and values beyond the estimate's range.
    std::mt19937 rng(33);
    auto fill = [&](int32_t* set, int kind, int n, int quant) {
        for (int i = 0; i < 384; i++) {
            switch (kind) {
                case 0: set[i] = n % 511 - 255; break;                                    // flat
                case 1: set[i] = static_cast<int32_t>(rng() % 511) - 255; break;          // noise
                case 2: set[i] = static_cast<int32_t>(rng() % 7) - 3; break;              // small noise
                case 3: set[i] = rng() % 2 ? 255 : -255; break;                           // two values
                case 4: set[i] = i % 8 < n % 8 ? n % 256 : -(n % 97); break;              // an edge
                case 5: set[i] = rng() % 9 ? 0 : static_cast<int32_t>(rng() % 8192) - 4096; break;  // wide
                // About the bounds that tell a block has no level without
                // its transform: a spike of 6 to 12 quant (the sum of |x|),
                // flat blocks of about 16 quant in all (the DC), and rows of
                // +-m in the sign pattern of one basis function, whose
                // coefficient 8m is all the energy and reaches 2 quant at
                // m = quant / 4 (the energy besides the DC).
                case 6: set[i] = i % 64 == n % 64 ? (n % 2 ? 1 : -1) * (quant * (6 + n % 7) + n % 3 - 1) : 0; break;
                case 7: set[i] = (n % 2 ? 1 : -1) * ((quant + n % 4) / 4); break;
                default: set[i] = (0x99 >> (i / 8 % 8) & 1 ? 1 : -1) * ((quant + n % 4) / 4); break;
            }
        }
    };
    for (int wide = 0; wide <= 2; wide++) {
        UseWideTransforms(wide);
        for (int quant = 1; quant <= 31; quant++)
            for (int n = 0; n < 240; n++) {
                int32_t set[384], levels[384], expect[384];
                fill(set, n % 9, n / 9 + quant, quant);
                for (int b = 0; b < 6; b++) {
                    ReferenceDctQuantize(set + b * 64, expect + b * 64, quant);
                    for (int i = 0; i < 64; i++) expect[b * 64 + i] = std::clamp(expect[b * 64 + i], -1023, 1023);
                }
                TransformAndQuantize(set, levels, 0, quant);
                ASSERT_EQ(0, std::memcmp(levels, expect, sizeof levels))
                    << "width " << wide << " quantiser " << quant << " kind " << n % 9 << " set " << n;
            }
    }
    UseWideTransforms(2);
}

// Runs check(width) at every vector width of the transforms, then goes back to the widest.
template <typename Check>
void AtEveryWidth(Check check) {
    for (int wide = 0; wide <= 2; wide++) {
        UseWideTransforms(wide);
        check(wide);
    }
    UseWideTransforms(2);
}

TEST(Transforms, ResidualSumsAtEveryWidth) {
    // Against plain loops: the extremes of the range, noise, and a block
    // whose values differ in every lane, so that a lane mixed up shows.
    std::mt19937 rng(46);
    AtEveryWidth([&](int wide) {
        for (int n = 0; n < 300; n++) {
            int32_t block[64];
            for (int i = 0; i < 64; i++)
                block[i] = n == 0 ? (i % 2 ? 2048 : -2048) : n == 1 ? i * 61 - 2000 : static_cast<int32_t>(rng() % 4097) - 2048;
            int absolute = 0, total = 0, squares = 0;
            for (int v : block) absolute += std::abs(v), total += v, squares += v * v;
            const ResidualSums sums = SumResidualInRange(block);
            EXPECT_EQ(sums.absolute, absolute) << "width " << wide << " block " << n;
            EXPECT_EQ(sums.total, total) << "width " << wide << " block " << n;
            EXPECT_EQ(sums.squares, squares) << "width " << wide << " block " << n;
        }
    });
}

TEST(Transforms, ResidualHalvesAreExactWhereTheyExceedTheBound) {
    // Against the double definition at quantiser 1: the values beyond the
    // bound to the unit, the others anything within it, at every width;
    // noise of several sizes so that many values sit near the bound, and
    // values beyond the estimate's range.
    std::mt19937 rng(45);
    AtEveryWidth([&](int wide) {
        for (int n = 0; n < 6000; n++) {
            const int small = n % 41, spread = n % 3 == 0 ? 511 : n % 3 == 1 ? 61 : 8191;
            int32_t src[64], got[64], expect[64];
            for (int i = 0; i < 64; i++) src[i] = static_cast<int32_t>(rng() % spread) - spread / 2;
            const bool big = ResidualHalves(src, got, small);
            ReferenceDctQuantize(src, expect, 1);  // scan order; the halves come in natural order
            bool beyond = false;
            for (int i = 0; i < 64; i++) {
                const int e = expect[zigzag[i]];
                beyond = beyond || std::abs(e) > small;
                if (std::abs(e) > small) ASSERT_EQ(got[i], e) << "width " << wide << " block " << n << " at " << i;
                else ASSERT_LE(std::abs(got[i]), small) << "width " << wide << " block " << n;
            }
            ASSERT_EQ(big, beyond) << "width " << wide << " block " << n;
        }
    });
}

TEST(Transforms, ZigzagIsTheStandardScan) {
    const int first[10] = {0, 1, 8, 16, 9, 2, 3, 10, 17, 24};
    // The table maps a position in the block to its place in the scan, not the other way round:
    // position 8, the start of the second row, is third, so zigzag[8] is 2.
    for (int s = 0; s < 10; s++) EXPECT_EQ(zigzag[first[s]], s);
    EXPECT_EQ(zigzag[63], 63);
    // 64 distinct values mean that no two coefficients land on the same scan place and overwrite
    // each other.
    std::set<int> seen(zigzag, zigzag + 64);
    EXPECT_EQ(seen.size(), 64u);
}

TEST(Transforms, UniformIntraBlocks) {
    struct Case {
        int sample, level, dequantised, rebuilt;
    } cases[] = {{128, 255, 1024, 128}, {0, 1, 8, 1}, {255, 254, 2032, 254}};
    // An intra DC level is the coefficient divided by 8, whatever the quantiser, with two values
    // avoided. Sample 128 gives 1024 / 8 = 128, which is coded as 255; so 255 itself is taken, and
    // sample 255 drops to 254. Sample 0 is raised to level 1 and comes back as 1.
    for (const Case& c : cases) {
        int32_t blocks[384], levels[384];
        for (int& v : blocks) v = c.sample;
        TransformAndQuantize(blocks, levels, 1, 13);
        for (int b = 0; b < 6; b++) {
            EXPECT_EQ(levels[b * 64], c.level);
            // With the intra flag set the DC does not count as a coefficient, so a uniform block
            // has nothing further to code.
            EXPECT_EQ(HasCoefficients(levels + b * 64, 1), 0);
        }
        EXPECT_EQ(DequantizeIntraDC(c.level), c.dequantised);
        // Rebuilding works in place and in this order: levels to coefficients, coefficients to
        // samples, then the clamp to the sample range.
        DequantizeBlocks(levels, 1, 13);
        EXPECT_EQ(levels[0], c.dequantised);
        InverseTransformBlocks(levels);
        ClampBlocks(levels);
        for (int v : levels) ASSERT_EQ(v, c.rebuilt);
    }
}

TEST(Transforms, QuantiseAndDequantise) {
    int32_t coef[64] = {}, lv[64];
    coef[0] = 100;
    coef[1] = 256;
    coef[2] = -300;
    coef[3] = 3;
    coef[4] = -3;
    coef[5] = 2100;
    // In intra mode entry 0 is divided by 8 (100 gives 12) and the rest by 2 * quant. At quantiser
    // 1 the entry 2100 would be 1050 and is held at 1023.
    QuantizeBlock(coef, lv, 1, 1);
    EXPECT_EQ(lv[0], 12);
    EXPECT_EQ(lv[1], 128) << "beyond 127: the wide escape holds it";
    EXPECT_EQ(lv[2], -150);
    EXPECT_EQ(lv[3], 1);
    EXPECT_EQ(lv[4], -1) << "truncates towards zero";
    EXPECT_EQ(lv[5], 1023) << "saturates at the 11-bit limit";
    struct Case {
        int level, quant, value;
    } cases[] = {{1, 1, 3}, {1, 2, 5}, {-1, 2, -5}, {127, 31, 2047}, {-127, 31, -2048}, {0, 7, 0}, {3, 13, 91}, {3, 12, 83}};
    // The size is quant * (2 * |level| + 1), less 1 for an even quantiser: level 3 gives 13 * 7 =
    // 91 at 13, and 12 * 7 - 1 = 83 at 12. The result is limited to -2048..2047, so level 127 at
    // 31 (7905) becomes 2047. Level 0 stays 0.
    for (const Case& c : cases) {
        int32_t b[64] = {};
        b[5] = c.level;
        DequantizeBlock(b, 0, c.quant);
        EXPECT_EQ(b[5], c.value) << c.level << " at quantiser " << c.quant;
    }
}

TEST(Transforms, InterPathFollowsTheCachedQuantiser) {
    int32_t res[384], a[384], b[384];
    for (int i = 0; i < 384; i++) res[i] = (i * 37) % 61 - 30;
    TransformAndQuantize(res, a, 0, 2);
    SetQuantScale(2);  // again: nothing changes
    TransformAndQuantize(res, b, 0, 2);
    EXPECT_EQ(0, std::memcmp(a, b, sizeof a));
    // The quantiser changes between two calls on the same residuals. If the stored scale were not
    // renewed, the levels would equal those of quantiser 2 and the sums below would be the same.
    TransformAndQuantize(res, b, 0, 8);
    int sumA = 0, sumB = 0;
    for (int i = 0; i < 384; i++) sumA += std::abs(a[i]), sumB += std::abs(b[i]);
    EXPECT_GT(sumA, sumB);
    int32_t zeros[384] = {}, out[384];
    TransformAndQuantize(zeros, out, 0, 5);
    for (int v : out) ASSERT_EQ(v, 0);
}

// ---- code tables ----

bool PrefixFree(const VlcCode* table, int count) {
    for (int i = 0; i < count; i++)
        for (int j = 0; j < count; j++)
            if (i != j && std::string(table[j].code).rfind(table[i].code, 0) == 0) return false;
    return true;
}

TEST(CodeTables, SamplesLengthsAndPrefixFreedom) {
    struct Table {
        const VlcCode* t;
        int count;
        std::vector<std::pair<int, const char*>> samples;
    } tables[] = {
        {mcbpc_intra.data(), 9, {{0, "1"}, {1, "001"}, {3, "011"}, {8, "000000001"}}},
        {mcbpc_inter.data(), 21, {{0, "1"}, {3, "000101"}, {12, "00011"}, {15, "0000011"}, {20, "000000001"}}},
        {cbpy_codes.data(), 16, {{0, "0011"}, {3, "1001"}, {12, "0100"}, {15, "11"}}},
        {mvd_codes.data(), 64, {{0, "0000000000101"}, {31, "011"}, {32, "1"}, {33, "010"}, {63, "0000000000110"}}},
        {tcoef_codes.data(), 103, {{0, "10"}, {1, "1111"}, {12, "110"}, {58, "0111"}, {101, "000001011111"}, {102, "0000011"}}},
    };
    for (const Table& t : tables) {
        for (auto [i, code] : t.samples) EXPECT_STREQ(t.t[i].code, code);
        for (int i = 0; i < t.count; i++) {
            EXPECT_EQ(t.t[i].index, i);
            EXPECT_EQ(static_cast<size_t>(t.t[i].len), std::strlen(t.t[i].code));
            uint32_t v = 0;
            // Rebuilds the number from the text, first character highest, so "011" must be stored
            // as the value 3 with length 3.
            for (const char* p = t.t[i].code; *p; p++) v = v << 1 | (*p == '1');
            EXPECT_EQ(t.t[i].value, v);
        }
        // Each table has one entry more than count, with a null code to mark its end.
        EXPECT_EQ(t.t[t.count].code, nullptr);
        EXPECT_TRUE(PrefixFree(t.t, t.count));
    }
    // Vector differences d and -d differ only in the sign bit.
    for (int d = 1; d < 32; d++) {
        // Entry 32 is the zero difference and the others lie around it: +1 is "010" and -1 is
        // "011". Entry 0, for -32, has no positive partner and is left out of the loop.
        std::string pos = mvd_codes[32 + d].code, neg = mvd_codes[32 - d].code;
        EXPECT_EQ(pos.substr(0, pos.size() - 1), neg.substr(0, neg.size() - 1));
        EXPECT_EQ(pos.back(), '0');
        EXPECT_EQ(neg.back(), '1');
    }
    EXPECT_EQ(tcoef_events[12].run, 1);
    EXPECT_EQ(tcoef_events[41].run, 10);
    EXPECT_EQ(tcoef_events[41].level, 2);
    EXPECT_EQ(tcoef_events[57].run, 26);
    // Entry 58 is the first whose event ends a block. Entry 102 is the escape, which stands for no
    // event of its own, so its last is -1.
    EXPECT_EQ(tcoef_events[58].last, 1);
    EXPECT_EQ(tcoef_events[101].run, 40);
    EXPECT_EQ(tcoef_events[102].index, 102);
    EXPECT_EQ(tcoef_events[102].last, -1);
}

TEST(CodeTables, PutCodeWritesTheText) {
    OwnedTag tag{ST_VIDEOFRAME};
    EXPECT_EQ(PutCode(&tag, mvd_codes.data(), 0), 13);
    EXPECT_EQ(PutCode(&tag, cbpy_codes.data(), 15), 2);
    // The two codes take 15 bits; the final 0 fills up the byte.
    EXPECT_EQ(tag.bits(), "0000000000101110");
}

// ---- picture header and layers ----

TEST(PictureHeader, SizeCodesFrameNumberAndLength) {
    struct Case {
        int w, h, frame, quant, type;
        const char* bits;  // after the 16-bit frame number; version 1 below quantiser 8
    } cases[] = {
        {640, 480, 5, 8, 1, "00000000000000001" "00000" "00000101" "001" "0000001010000000" "0000000111100000" "01" "0" "01000" "0"},
        {640, 480, 5, 7, 1, "00000000000000001" "00001" "00000101" "001" "0000001010000000" "0000000111100000" "01" "0" "00111" "0"},
        {320, 240, 0, 31, 0, "00000000000000001" "00000" "00000000" "101" "00" "0" "11111" "0"},
        {112, 80, 300, 1, 1, "00000000000000001" "00001" "00101100" "000" "01110000" "01010000" "01" "0" "00001" "0"},
        {400, 304, 1, 13, 1,
         "00000000000000001" "00000" "00000001" "001" "0000000110010000" "0000000100110000" "01" "0" "01101" "0"},
        {352, 288, 2, 2, 0, "00000000000000001" "00001" "00000010" "010" "00" "0" "00010" "0"},
        {176, 144, 0, 2, 0, "00000000000000001" "00001" "00000000" "011" "00" "0" "00010" "0"},
        {128, 96, 0, 2, 0, "00000000000000001" "00001" "00000000" "100" "00" "0" "00010" "0"},
        {160, 120, 0, 2, 0, "00000000000000001" "00001" "00000000" "110" "00" "0" "00010" "0"},
    };
    // The expected strings follow the header's order: 17-bit start code, 5-bit version, 8-bit
    // frame number, 3-bit size code, width and height for a custom size only, 2-bit picture type,
    // one flag, 5-bit quantiser and a closing 0.
    for (const Case& c : cases) {
        OwnedTag tag{ST_VIDEOFRAME};
        PutPictureHeader(&tag, c.w, c.h, c.frame, c.quant, c.type);
        ASSERT_GE(tag.length, 2u);
        // The tag keeps the whole 16-bit frame number in front of the header, while the header has
        // only its low 8 bits: frame 300 appears there as 44, 00101100.
        EXPECT_EQ(tag.data[0] | tag.data[1] << 8, c.frame);
        std::string bits = c.bits;
        EXPECT_EQ(tag.bits(2).substr(0, bits.size()), bits) << c.w << "x" << c.h;
        EXPECT_EQ(tag.length - 2, (bits.size() + 7) / 8);
        EXPECT_EQ(tag.bits(2).find('1', bits.size()), std::string::npos) << "filled with 0 bits";
    }
}

TEST(BlockLayer, EventsEscapesAndCounts) {
    struct Case {
        std::vector<std::pair<int, int>> levels;  // (scan position, level)
        int intra, wide;
        const char* bits;
    } cases[] = {
        {{{0, 1}}, 0, 0, "01110"},
        {{{5, -3}}, 0, 0, "0000011" "1" "000101" "11111101"},
        {{{0, 200}}, 1, 0, "11001000"},
        {{{0, 12}, {1, -1}, {3, 2}}, 1, 0, "00001100" "101" "000000001000"},
        {{{0, -1}, {63, 1}}, 0, 0, "101" "0000011" "1" "111110" "00000001"},
        // Version 1: a short form for -63..63, an 11-bit level beyond.
        {{{5, -3}}, 0, 1, "0000011" "0" "1" "000101" "1111101"},
        {{{5, 63}}, 0, 1, "0000011" "0" "1" "000101" "0111111"},
        {{{5, -64}}, 0, 1, "0000011" "1" "1" "000101" "11111000000"},
        {{{0, 1}, {1, 1023}, {2, 1}}, 1, 1, "00000001" "0000011" "1" "0" "000000" "01111111111" "01110"},
    };
    for (const Case& c : cases) {
        int32_t block[64] = {};
        for (auto [p, l] : c.levels) block[p] = l;
        OwnedTag tag{ST_VIDEOFRAME};
        const int coded = HasCoefficients(block, c.intra);
        const int n = PutBlock(&tag, block, c.intra, coded, c.wide);
        std::string bits = c.bits;
        EXPECT_EQ(n, static_cast<int>(bits.size()));
        EXPECT_EQ(CountBlockBits(block, c.intra, c.wide), n);
        EXPECT_EQ(tag.bits().substr(0, bits.size()), bits);
        // Within a partly written byte, and followed by more bits: the block
        // continues the bits before it, and SetBits those after it.
        OwnedTag mid{ST_VIDEOFRAME};
        SetBits(&mid, 5, 3);
        PutBlock(&mid, block, c.intra, coded, c.wide);
        SetBits(&mid, 1, 1);
        const std::string joined = "101" + bits + "1";
        EXPECT_EQ(mid.bits().substr(0, joined.size()), joined);
        EXPECT_EQ(mid.length, (joined.size() + 7) / 8);
    }
    // Counting and writing agree on arbitrary blocks.
    std::mt19937 rng(7);
    for (int n = 0; n < 3000; n++) {
        int32_t block[64] = {};
        for (int i = 0; i < 64; i++)
            if (rng() % 6 == 0) block[i] = static_cast<int32_t>(rng() % 255) - 127;
        const int intra = n & 1, wide = n >> 1 & 1;
        if (wide)
            for (int i = 0; i < 64; i++) block[i] *= 8;  // beyond 127 as well
        if (intra) block[0] = 1 + static_cast<int32_t>(rng() % 254);
        OwnedTag tag{ST_VIDEOFRAME};
        EXPECT_EQ(PutBlock(&tag, block, intra, HasCoefficients(block, intra), wide),
                  CountBlockBits(block, intra, wide));
        // The words a candidate keeps: the same bits, a word an event (and the DC).
        BlockWords words;
        const uint64_t mask = NonZeroMask(block);
        EXPECT_EQ(CodeBlockWords(block, mask, intra, wide, &words), CountBlockBits(block, intra, wide));
        EXPECT_EQ(words.count, __builtin_popcountll(intra ? mask & ~uint64_t{1} : mask) + intra);
    }
    // A level beyond an 8-bit escape: counted as clamped, its words not kept,
    // so that its warning comes when it is written.
    int32_t block[64] = {};
    block[3] = 200;
    BlockWords words;
    EXPECT_EQ(CodeBlockWords(block, NonZeroMask(block), 0, 0, &words), 22);
    EXPECT_EQ(words.count, -1);
}

TEST(BlockLayer, CodedPatternAndVectorDifferences) {
    int32_t levels[384] = {};
    levels[0] = 50;         // intra DC: not counted
    levels[64 + 3] = 1;     // block 1
    levels[256] = -2;       // block 4 position 0: counted only for inter
    levels[320 + 10] = 4;   // block 5
    int cbpy, cbpc;
    // Block 0 is the highest bit of the luma pattern, so block 1 alone gives 4. In the chroma
    // pattern block 4 counts 2 and block 5 counts 1. With intra 0 the entries at position 0 count
    // too, giving 8 + 4 = 12 and 2 + 1 = 3.
    ComputeCodedPattern(levels, &cbpy, &cbpc, 1);
    EXPECT_EQ(cbpy, 4);
    EXPECT_EQ(cbpc, 1);
    ComputeCodedPattern(levels, &cbpy, &cbpc, 0);
    EXPECT_EQ(cbpy, 12);
    EXPECT_EQ(cbpc, 3);
    // Differences wrap by 64 to fit the table, then 32 is added: 5 - (-30) = 35 becomes -29, index
    // 3, and -32 - 31 = -63 becomes 1, index 33.
    EXPECT_EQ(MvdIndex(5, -30), 3);
    EXPECT_EQ(MvdIndex(-32, 31), 33);
    EXPECT_EQ(MvdIndex(0, 0), 32);
    EXPECT_EQ(MvdIndex(-1, 0), 31);
}

// ---- frames ----

TEST(Frames, RepeatedImageSettlesIntoSkippedFrames) {
    ScopedStream st(100, 75);
    std::vector<uint8_t> rgba;
    videoseq::MakeFrame(rgba, 100, 75, 3);
    OwnedTag f0{ST_VIDEOFRAME};
    SetU16(&f0, 0xF00D);
    swf_WriteIntraFrame(&f0, &st.s, rgba.data(), 13);
    // Repeated, the image costs little: a few macroblocks refined where the
    // residual is worth its bits, the others skipped, until nothing is left
    // to refine and the frame is the header and 35 skipped macroblocks.
    size_t before = f0.length;
    for (int f = 1; f <= 4; f++) {
        OwnedTag p{ST_VIDEOFRAME};
        SetU16(&p, 0xF00D);
        swf_WritePredictedFrame(&p, &st.s, rgba.data(), 13);
        EXPECT_LT(p.length * 8, f0.length) << "frame " << f;
        EXPECT_LE(p.length, before) << "frame " << f;
        before = p.length;
        if (f == 4) {
            // id, frame number, 58 header bits, 35 skipped macroblocks.
            EXPECT_EQ(p.length, 2u + 2 + (58 + 35 + 7) / 8);
            EXPECT_EQ(p.bits(4).substr(58, 35), std::string(35, '1'));
        }
    }
    EXPECT_EQ(st.s.frame, 5);
}

// Reads the 5-bit quantiser of a picture header with an 8-bit custom size.
int HeaderQuant(const OwnedTag& tag) { return std::stoi(tag.bits(4).substr(17 + 5 + 8 + 3 + 16 + 2 + 1, 5), nullptr, 2); }

TEST(Frames, QuantiserIsClamped) {
    struct Case {
        int given, used;
    } cases[] = {{0, 1}, {-5, 1}, {40, 31}, {32, 31}, {13, 13}};
    auto rgba = Solid(32, 32, 10, 200, 30);
    for (const Case& c : cases) {
        ScopedStream st(32, 32);
        OwnedTag i{ST_VIDEOFRAME}, p{ST_VIDEOFRAME};
        // HeaderQuant skips four bytes, the id and the frame number, so the id has to be written
        // even though its value does not matter here.
        SetU16(&i, 1);
        SetU16(&p, 1);
        swf_WriteIntraFrame(&i, &st.s, rgba.data(), c.given);
        EXPECT_EQ(st.s.quant, c.used);
        EXPECT_EQ(HeaderQuant(i), c.used);
        swf_WritePredictedFrame(&p, &st.s, rgba.data(), c.given);
        EXPECT_EQ(HeaderQuant(p), c.used);
    }
}

TEST(Frames, VectorPredictionIsTheMedian) {
    ScopedStream st(64, 48);  // 4 x 3 macroblocks
    for (int i = 0; i < 12; i++) st.s.mvx[i] = st.s.mvy[i] = 0;
    int px, py;
    st.s.mvx[4] = 3, st.s.mvy[4] = 5;  // (0, 1)
    st.s.mvx[1] = -2, st.s.mvy[1] = 1;  // (1, 0): above
    st.s.mvx[2] = 7, st.s.mvy[2] = -4;  // (2, 0): above right
    // Each component takes its own median of left, above and above right: 3, -2, 7 give 3, and 5,
    // 1, -4 give 1. The result need not be the vector of any one neighbour.
    PredictVector(&st.s, 1, 1, &px, &py);
    EXPECT_EQ(px, 3);
    EXPECT_EQ(py, 1);
    PredictVector(&st.s, 2, 0, &px, &py);  // first row: the left neighbour
    EXPECT_EQ(px, -2);
    EXPECT_EQ(py, 1);
    st.s.mvx[3] = 9, st.s.mvy[3] = 9;
    st.s.mvx[6] = 4, st.s.mvy[6] = 4;
    // Left is 4, above is 9 and the missing above-right counts as 0, so the median is 4.
    PredictVector(&st.s, 3, 1, &px, &py);  // last column: above-right is (0, 0)
    EXPECT_EQ(px, 4);
    EXPECT_EQ(py, 4);
    PredictVector(&st.s, 0, 0, &px, &py);
    EXPECT_EQ(px, 0);
    EXPECT_EQ(py, 0);
}

// A reference plane as every reconstruction is: luma free, each chroma
// sample constant over its aligned 2x2 group.
void FillReference(uint8_t* p, int w, int h) {
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            uint8_t* q = p + (y * w + x) * 3;
            q[0] = static_cast<uint8_t>((x * 5 + y * 3 + x * y) & 255);
            for (int k = 1; k <= 2; k++) q[k] = static_cast<uint8_t>(((x / 2) * 7 + (y / 2) * 13 + k * 11 + x / 2 * (y / 2)) & 255);
        }
}

TEST(Frames, PredictionAtHalfPixelsRoundsAsDecoders) {
    ScopedStream st(48, 48);
    uint8_t* p = st.s.refpic;
    FillReference(p, 48, 48);
    auto P = [&](int x, int y, int k) { return static_cast<int>(p[(y * 48 + x) * 3 + k]); };
    int32_t b[384];
    FetchPrediction(b, p, 1, 1, -1, 0, 48);  // luma one pixel left with a half step; chroma two left, half
    EXPECT_EQ(b[0], (P(15, 16, 0) + P(16, 16, 0) + 1) >> 1);
    EXPECT_EQ(b[256], (P(14, 16, 1) + P(16, 16, 1) + 1) >> 1);
    FetchPrediction(b, p, 1, 1, 2, 0, 48);  // luma integer shift, chroma half position
    EXPECT_EQ(b[0], P(17, 16, 0));
    EXPECT_EQ(b[320 + 9], (P(18, 18, 2) + P(20, 18, 2) + 1) >> 1);
    FetchPrediction(b, p, 1, 1, 4, 0, 48);  // two pixels: chroma one whole sample
    EXPECT_EQ(b[256], P(18, 16, 1));
    FetchPrediction(b, p, 1, 1, -3, -3, 48);  // -1.5: chroma -0.75, taken as -0.5 from the sample at -1
    EXPECT_EQ(b[0], (P(14, 14, 0) + P(15, 14, 0) + P(14, 15, 0) + P(15, 15, 0) + 2) >> 2);
    EXPECT_EQ(b[256], (P(14, 14, 1) + P(16, 14, 1) + P(14, 16, 1) + P(16, 16, 1) + 2) >> 2);
    // The zero vector reads one chroma sample a group: the means of the four at every level.
    for (int level = 0; level <= 2; level++) {
        UseVectorPlanes(level);
        int32_t direct[384];
        FetchPrediction(b, p, 2, 0, 0, 0, 48);
        FetchMacroblock(direct, p, 2, 0, 48);
        EXPECT_EQ(0, std::memcmp(b, direct, sizeof b)) << "level " << level;
    }
    UseVectorPlanes(2);
}

// The search's own prediction (from its packed luma) is FetchPrediction's
// for every vector of every window, and so is its half-pixel luma.
TEST(Frames, SearchedPredictionEqualsTheReference) {
    ScopedStream st(64, 48);
    st.s.domotion = 1;
    FillReference(st.s.refpic, 64, 48);
    // At every plane level: each packs the luma copy and picks the chroma its own way.
    for (int level = 0; level < 3; level++) {
        UseVectorPlanes(level);
        BeginMotionFrame(&st.s);
        for (int mby = 0; mby < st.s.bby; mby++)
            for (int mbx = 0; mbx < st.s.bbx; mbx++) {
                const MotionWindow w = SearchWindow(&st.s, mbx, mby);
                for (int vy = w.y0; vy <= w.y1; vy++)
                    for (int vx = w.x0; vx <= w.x1; vx++) {
                        int32_t want[384], got[384];
                        FetchPrediction(want, st.s.refpic, mbx, mby, vx, vy, st.s.stride);
                        FetchSearchedPrediction(&st.s, got, mbx, mby, vx, vy);
                        ASSERT_EQ(0, std::memcmp(want, got, sizeof want))
                            << "level " << level << " " << mbx << "," << mby << " (" << vx << "," << vy << ")";
                    }
            }
    }
    UseVectorPlanes(2);
}

TEST(Frames, MotionSearchStaysInItsWindow) {
    // The image moves one and a half pixels right and down between frames.
    auto make = [](int shift) {
        std::vector<uint8_t> v(64 * 64 * 4);
        for (int y = 0; y < 64; y++)
            for (int x = 0; x < 64; x++) {
                uint8_t* q = &v[(y * 64 + x) * 4];
                // Coordinates count half pixels, so shift 3 makes pixel x show what lay 1.5 pixels
                // to its left, and no whole-pixel vector can match it.
                const int xs = 2 * x - shift, ys = 2 * y - shift;
                q[0] = 255;
                q[1] = static_cast<uint8_t>(((xs / 6) ^ (ys / 10)) & 1 ? 220 : 30);
                q[2] = static_cast<uint8_t>(xs + ys);
                q[3] = 90;
            }
        return v;
    };
    auto a = make(0), b = make(3);
    ScopedStream st(64, 64);
    st.s.domotion = 1;
    OwnedTag t0{ST_VIDEOFRAME}, t1{ST_VIDEOFRAME};
    swf_WriteIntraFrame(&t0, &st.s, a.data(), 4);
    swf_WritePredictedFrame(&t1, &st.s, b.data(), 4);
    bool moved = false;
    for (int mby = 0; mby < 4; mby++)
        for (int mbx = 0; mbx < 4; mbx++) {
            const int vx = st.s.mvx[mby * 4 + mbx], vy = st.s.mvy[mby * 4 + mbx];
            // A vector may not take the reference block outside the picture: the first column
            // cannot point left, the last cannot point right, and rows behave alike. Elsewhere the
            // limit is -32..31 half pixels, or -16 to 15.5 pixels.
            EXPECT_GE(vx, mbx == 0 ? 0 : -32);
            EXPECT_LE(vx, mbx == 3 ? 0 : 31);
            EXPECT_GE(vy, mby == 0 ? 0 : -32);
            EXPECT_LE(vy, mby == 3 ? 0 : 31);
            moved |= vx != 0 || vy != 0;
        }
    EXPECT_TRUE(moved) << "the search finds the displacement somewhere";
    ScopedStream one(16, 16);
    one.s.domotion = 1;
    OwnedTag u0{ST_VIDEOFRAME}, u1{ST_VIDEOFRAME};
    auto small = Solid(16, 16, 200, 10, 10), other = Solid(16, 16, 10, 10, 200);
    swf_WriteIntraFrame(&u0, &one.s, small.data(), 4);
    swf_WritePredictedFrame(&u1, &one.s, other.data(), 4);  // a single macroblock searches only (0, 0)
    EXPECT_EQ(one.s.mvx[0], 0);
    EXPECT_EQ(one.s.mvy[0], 0);
}

// An image moved by a whole number of pixels, and one moved by half a
// pixel (made as the decoders' half-pixel average), are found exactly by
// the macroblocks inside the picture, and the prediction then leaves no
// luma residual.
TEST(Frames, MotionSearchFindsTheDisplacement) {
    struct Case {
        int vx, vy;  // half pixels: the new frame at (x, y) shows the old one at (x + vx/2, y + vy/2)
    } cases[] = {{4, -2}, {-6, 0}, {3, 0}, {0, -1}, {5, 7}};
    std::vector<uint8_t> scene;
    // The scene is larger than the 96 x 96 frames cut from its middle, so a shifted crop shows
    // real picture content at its borders and never reads outside the scene.
    videoseq::MakePanFrame(scene, 160, 160, 0);
    for (const Case& c : cases) {
        ScopedStream st(96, 96);
        st.s.domotion = 1;
        auto crop = [&](int hx, int hy) {  // 96x96 from (32, 32) of the scene, moved by hx, hy half pixels
            std::vector<uint8_t> v(96 * 96 * 4);
            for (int y = 0; y < 96; y++)
                for (int x = 0; x < 96; x++)
                    for (int k = 0; k < 4; k++) {
                        auto at = [&](int dx, int dy) {
                            return scene[((32 + y + (hy >> 1) + dy) * 160 + 32 + x + (hx >> 1) + dx) * 4 + k];
                        };
                        // The shift takes the whole pixels, rounded down, and the low bit the
                        // half: -1 gives pixel -1 plus a half. For a whole-pixel move all four
                        // samples are the same one and come back unchanged; for a half in one
                        // direction this equals (a + b + 1) >> 1.
                        v[(y * 96 + x) * 4 + k] =
                            static_cast<uint8_t>((at(0, 0) + at(hx & 1, 0) + at(0, hy & 1) + at(hx & 1, hy & 1) + 2) >> 2);
                    }
            return v;
        };
        const auto before = crop(0, 0), after = crop(c.vx, c.vy);
        OwnedTag t0{ST_VIDEOFRAME}, t1{ST_VIDEOFRAME};
        // The fine quantiser keeps the reconstruction close to the source; the search compares
        // against the former, so a coarse one would blur the match.
        swf_WriteIntraFrame(&t0, &st.s, before.data(), 2);
        swf_WritePredictedFrame(&t1, &st.s, after.data(), 2);
        int found = 0;
        // Only the inner 4 x 4 of the 6 x 6 macroblocks are counted, since the windows of the
        // outer ones may leave out the true vector. At least 12 of these 16 must match in both
        // components.
        for (int mby = 1; mby < 5; mby++)
            for (int mbx = 1; mbx < 5; mbx++)
                found += st.s.mvx[mby * 6 + mbx] == c.vx && st.s.mvy[mby * 6 + mbx] == c.vy;
        // Colour conversion and rounding of the half-pixel source keep a
        // few macroblocks from an exact match.
        EXPECT_GE(found, 12) << "vector (" << c.vx << ", " << c.vy << ")";
    }
}

TEST(Frames, TestAndVectorFrames) {
    ScopedStream st(48, 32);
    OwnedTag t{ST_VIDEOFRAME};
    swf_WriteTestFrame(&t, &st.s);
    EXPECT_EQ(st.s.quant, 31);
    EXPECT_EQ(st.s.frame, 1);
    EXPECT_EQ(st.s.refpic[0], 64) << "the grey corner survives quantiser 31";
    EXPECT_EQ(st.s.refpic[16 * 3], 1) << "black codes as the intra DC level 1";
    EXPECT_EQ(st.s.refpic[16 * 3 + 1], 128);
    std::vector<uint8_t> before(st.s.refpic, st.s.refpic + 48 * 32 * 3);
    int8_t vx[6] = {0, 2, 0, 0, -1, 0}, vy[6] = {0, 0, 0, 0, 3, 0};
    auto pic = Solid(16, 16, 250, 250, 250);
    const uint8_t* pictures[6] = {nullptr, nullptr, pic.data(), nullptr, nullptr, nullptr};
    OwnedTag v{ST_VIDEOFRAME};
    // The arrays have one entry for each of the 3 x 2 macroblocks, row by row. A picture makes its
    // macroblock intra, a vector makes it inter, and neither leaves it skipped. Quantiser 40 is
    // brought down to 31.
    swf_WriteVectorFrame(&v, &st.s, vx, vy, pictures, 40);
    EXPECT_EQ(st.s.quant, 31);
    EXPECT_EQ(st.s.frame, 2);
    EXPECT_EQ(st.s.mvx[1], 2);
    EXPECT_EQ(st.s.mvy[4], 3);
    // swf_WriteVectorFrame records the vectors but does not rebuild the picture, so the reference
    // is still that of the frame before.
    EXPECT_EQ(0, std::memcmp(before.data(), st.s.refpic, before.size())) << "refpic unchanged";
    // After the frame number and 58 header bits: skipped; inter with vector
    // (2, 0) against the prediction (0, 0) and no blocks; intra from the
    // picture (Y 231, U = V 128: DC levels 231 and 255, no AC).
    const std::string expect = std::string("1") + "0" "1" "11" "0010" "1" + "0" "00011" "0011" +
                               "11100111" "11100111" "11100111" "11100111" "11111111" "11111111";
    // No id was written to this tag, so only the frame number comes before the header. An inter
    // macroblock codes its luma pattern inverted: no blocks is entry 15, "11", whereas the intra
    // one uses entry 0, "0011".
    EXPECT_EQ(v.bits().substr(16 + 58, expect.size()), expect);
}

// Two runs give the same bytes at every vector level, and the bytes stay
// those of this encoder: speed work must not move a single bit. With and
// without the motion search.
TEST(Frames, OutputIsDeterministicAndPinned) {
    struct Case {
        const char* name;
        int w, h, frames, quant, step;  // frames step, ... of the sequence
        bool motion;
        void (*make)(std::vector<uint8_t>&, int, int, int);
        uint64_t hash;  // FNV-1a of all the frames' tags
    } cases[] = {
        {"generated sequence", 96, 64, 24, 9, 1, false, videoseq::MakeFrame, 0x6e8eb41536115ba3ULL},
        {"pan, motion search", 128, 96, 22, 6, 3, true, videoseq::MakePanFrame, 0x16ed68e19f633e10ULL},
    };
    for (const Case& c : cases) {
        auto encode = [&c] {
            ScopedStream st(c.w, c.h);
            st.s.domotion = c.motion;
            std::vector<uint8_t> rgba, all;
            for (int f = 0; f < c.frames; f++) {
                c.make(rgba, c.w, c.h, f * c.step);
                OwnedTag t{ST_VIDEOFRAME};
                SetU16(&t, 0xF00D);
                if (f % 20 == 0) swf_WriteIntraFrame(&t, &st.s, rgba.data(), c.quant);
                else swf_WritePredictedFrame(&t, &st.s, rgba.data(), c.quant);
                all.insert(all.end(), t.data, t.data + t.length);
            }
            return all;
        };
        std::vector<uint8_t> levels[3];
        for (int level = 0; level < 3; level++) {
            UseWideTransforms(level);
            UseVectorPlanes(level);
            levels[level] = encode();
        }
        EXPECT_EQ(encode(), levels[2]) << c.name;
        EXPECT_EQ(levels[0], levels[2]) << c.name << ": the vector units change nothing";
        EXPECT_EQ(levels[1], levels[2]) << c.name << ": the vector units change nothing";
        uint64_t h = 1469598103934665603ULL;
        for (uint8_t byte : levels[2]) h = (h ^ byte) * 1099511628211ULL;
        std::printf("%s: encoded %zu bytes, FNV-1a %016llx\n", c.name, levels[2].size(),
                    static_cast<unsigned long long>(h));
        EXPECT_EQ(h, c.hash) << c.name;
    }
}

}  // namespace
