#include <tagwright/mem.h>
#include "h.263/frame.h"

#include <immintrin.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "h.263/blockmask.h"
#include "h.263/motion.h"
#include "h.263/planes.h"
#include "h.263/transform.h"
#include <tagwright/movie.h>

namespace {

int ClampQuant(int quant) { return quant <= 0 ? 1 : quant >= 32 ? 31 : quant; }

inline int Median(int a, int b, int c) {
    if (a > b) {
        const int t = a;
        a = b;
        b = t;
    }
    // a <= b now; the median is b clamped into [a, c] order.
    return c < a ? a : c > b ? b : c;
}

// dst[i] = a[i] - b[i] for all 384 values, in one pass.
inline void SubtractInto(int32_t* dst, const int32_t* a, const int32_t* b) {
    for (int i = 0; i < kBlockSetSize; i += 4)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i),
                         _mm_sub_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i)),
                                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i))));
}

// Whether some block of the set has a level, by its masks.
inline bool HasLevels(const uint64_t* masks) {
    return (masks[0] | masks[1] | masks[2] | masks[3] | masks[4] | masks[5]) != 0;
}

// What the candidates need of their levels, from one mask per block: the
// coded pattern (CBPY, CBPC) and the bits of the six blocks.
struct LevelSummary {
    uint64_t masks[6];
    int cbpy, cbpc, bits;
};
// With the blocks' masks known already (null: found here); each block's
// words kept.
LevelSummary Summarise(const int32_t* levels, int intra, int wide, BlockWords* words,
                       const uint64_t* masks = nullptr) {
    LevelSummary s{};
    for (int b = 0; b < 6; b++) {
        s.masks[b] = masks ? masks[b] : NonZeroMask(levels + b * 64);
        words[b].count = 0;
        if (s.masks[b] || intra) s.bits += CodeBlockWords(levels + b * 64, s.masks[b], intra, wide, &words[b]);
    }
    PatternOfMasks(s.masks, intra, &s.cbpy, &s.cbpc);
    return s;
}

void BeginFrame(Tag* tag, VideoStream* stream, int quant, int type) {
    stream->quant = ClampQuant(quant);
    // The image's own size: the decoder crops the coded margin away.
    PutPictureHeader(tag, stream->srcwidth, stream->srcheight, stream->frame, stream->quant, type);
}

// Fills the 16 plane rows of macroblock row mby with the source image. The
// coded margin beyond it (sizes not multiples of 16) repeats the image's last
// column and last row: the decoder crops it away, and a flat continuation
// costs few bits and leaves the edge blocks' colours alone. Done row by row
// just before the row is coded, so that the coder finds the new pixels in
// the cache; every decision reads only its own macroblock of curpic, so the
// order changes no result.
// The picture of a frame: an RGBA image, or planes of YCbCr.
struct Picture {
    const uint8_t* rgba;
    const VideoPlanes* planes;
};
void LoadSourceRow(VideoStream* stream, const Picture& picture, int mby) {
    const size_t rowBytes = static_cast<size_t>(stream->stride) * 3;
    const size_t imageBytes = static_cast<size_t>(stream->srcwidth) * 3;
    const int y0 = mby * 16;
    const int imageRows = stream->srcheight - y0 < 16 ? (stream->srcheight - y0 < 0 ? 0 : stream->srcheight - y0) : 16;
    uint8_t* rows = stream->curpic + y0 * rowBytes;
    if (picture.planes)
        ConvertPlanesToYuv(rows, picture.planes, y0, imageRows, stream->stride, stream->srcwidth);
    else
        ConvertRgbaToYuv(rows, picture.rgba + static_cast<size_t>(y0) * stream->srcstride * 4, stream->stride,
                         stream->srcstride, stream->srcwidth, imageRows);
    if (imageBytes == 0) return;  // no image columns: no macroblocks either
    if (imageBytes < rowBytes)
        for (int y = 0; y < imageRows; y++) {
            uint8_t* row = rows + y * rowBytes;
            for (size_t x = imageBytes; x < rowBytes; x += 3) std::memcpy(row + x, row + imageBytes - 3, 3);
        }
    // Rows below the image copy the image's last row, taken from the plane:
    // it lies in this macroblock row or, when none of the image does, above.
    const uint8_t* last = stream->curpic + (static_cast<size_t>(stream->srcheight) - 1) * rowBytes;
    for (int y = imageRows; y < 16 && stream->srcheight > 0; y++) std::memcpy(rows + y * rowBytes, last, rowBytes);
}

// Asks for what the next steps read while macroblock (mbx, mby) is coded: the
// reference rows of the next macroblock (predicted frames), and this
// column's share of the image rows that the next macroblock row converts.
void Prefetch(const VideoStream* stream, const uint8_t* rgba, int mbx, int mby, bool reference) {
    const size_t rowBytes = static_cast<size_t>(stream->stride) * 3;
    if (reference && mbx + 1 < stream->bbx) {
        const uint8_t* next = stream->refpic + (static_cast<size_t>(mby) * 16 * stream->stride + (mbx + 1) * 16) * 3;
        for (int r = 0; r < 16; r++) {
            __builtin_prefetch(next + r * rowBytes);
            __builtin_prefetch(next + r * rowBytes + 47);
        }
    }
    const int x = mbx * 16;
    if (!rgba || x >= stream->srcwidth) return;
    const size_t srcRowBytes = static_cast<size_t>(stream->srcstride) * 4;
    for (int y = (mby + 1) * 16; y < (mby + 2) * 16 && y < stream->srcheight; y++)
        __builtin_prefetch(rgba + y * srcRowBytes + x * 4);  // 16 pixels = one 64-byte line
}

void ClearVectors(VideoStream* stream) {
    const size_t n = static_cast<size_t>(stream->bbx) * stream->bby;
    if (n) {
        std::memset(stream->mvx, 0, n * sizeof(int32_t));
        std::memset(stream->mvy, 0, n * sizeof(int32_t));
    }
}

// The finished picture becomes the reference by exchanging the planes rather
// than copying one: the next frame writes every byte of curpic (each
// macroblock row is loaded before it is coded) before anything reads it.
void EndFrame(VideoStream* stream) {
    stream->frame++;
    std::swap(stream->refpic, stream->curpic);
}

// Sum of absolute differences over 16 rows of 16 pixels: luma + chroma / 4;
// the luma part alone into *lumaSum.
int PlaneDifference(const uint8_t* a, size_t strideA, const uint8_t* b, size_t strideB, int* lumaSum) {
    // Luma bytes are every third byte of a row's 48.
    const __m128i lumaMask0 = _mm_setr_epi8(-1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1);
    const __m128i lumaMask1 = _mm_setr_epi8(0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0);
    const __m128i lumaMask2 = _mm_setr_epi8(0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0);
    __m128i all = _mm_setzero_si128(), luma = _mm_setzero_si128();
    const __m128i zero = _mm_setzero_si128();
    for (int r = 0; r < 16; r++, a += strideA, b += strideB) {
        for (int q = 0; q < 3; q++) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 16 * q));
            const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 16 * q));
            const __m128i d = _mm_or_si128(_mm_subs_epu8(x, y), _mm_subs_epu8(y, x));
            const __m128i mask = q == 0 ? lumaMask0 : q == 1 ? lumaMask1 : lumaMask2;
            all = _mm_add_epi64(all, _mm_sad_epu8(d, zero));
            luma = _mm_add_epi64(luma, _mm_sad_epu8(_mm_and_si128(d, mask), zero));
        }
    }
    const int sumAll = _mm_cvtsi128_si32(all) + _mm_cvtsi128_si32(_mm_srli_si128(all, 8));
    const int sumY = _mm_cvtsi128_si32(luma) + _mm_cvtsi128_si32(_mm_srli_si128(luma, 8));
    *lumaSum = sumY;
    return sumY + (sumAll - sumY) / 4;
}

// PlaneDifference with AVX2: each row as 32 bytes and 16, the luma masks
// repeating every three bytes. The same integer sums.
__attribute__((target("avx2"))) int PlaneDifferenceWide(const uint8_t* a, size_t strideA, const uint8_t* b,
                                                        size_t strideB, int* lumaSum) {
    const __m256i lumaMask0 = _mm256_setr_epi8(-1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0,
                                               -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0);
    const __m128i lumaMask2 = _mm_setr_epi8(0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0);
    const __m256i zero = _mm256_setzero_si256();
    __m256i all = zero, luma = zero;
    __m128i all2 = _mm_setzero_si128(), luma2 = _mm_setzero_si128();
    for (int r = 0; r < 16; r++, a += strideA, b += strideB) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a));
        const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b));
        const __m256i d = _mm256_or_si256(_mm256_subs_epu8(x, y), _mm256_subs_epu8(y, x));
        all = _mm256_add_epi64(all, _mm256_sad_epu8(d, zero));
        luma = _mm256_add_epi64(luma, _mm256_sad_epu8(_mm256_and_si256(d, lumaMask0), zero));
        const __m128i x2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 32));
        const __m128i y2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 32));
        const __m128i d2 = _mm_or_si128(_mm_subs_epu8(x2, y2), _mm_subs_epu8(y2, x2));
        all2 = _mm_add_epi64(all2, _mm_sad_epu8(d2, _mm_setzero_si128()));
        luma2 = _mm_add_epi64(luma2, _mm_sad_epu8(_mm_and_si128(d2, lumaMask2), _mm_setzero_si128()));
    }
    auto total = [](__m256i v, __m128i w) __attribute__((target("avx2"))) {
        const __m128i s = _mm_add_epi64(_mm_add_epi64(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1)), w);
        return _mm_cvtsi128_si32(s) + _mm_cvtsi128_si32(_mm_srli_si128(s, 8));
    };
    const int sumAll = total(all, all2), sumY = total(luma, luma2);
    *lumaSum = sumY;
    return sumY + (sumAll - sumY) / 4;
}

// The difference measure at the planes' vector level.
int PlaneDifferenceAt(const uint8_t* a, size_t strideA, const uint8_t* b, size_t strideB, int* lumaSum = nullptr) {
    int luma;
    return (VectorPlanesLevel() >= 2 ? PlaneDifferenceWide : PlaneDifference)(a, strideA, b, strideB,
                                                                               lumaSum ? lumaSum : &luma);
}

void Fail(const char* check) {
    std::fprintf(swf_MessageStream(), "swf_CheckVideoMetrics: Assertion `%s' failed.\n", check);
    std::abort();
}

}  // namespace

int MacroblockDifference(const VideoStream* stream, const uint8_t* a, const uint8_t* b, int mbx, int mby,
                         int* lumaSum) {
    const size_t rowBytes = static_cast<size_t>(stream->width) * 3;
    const size_t start = (static_cast<size_t>(mby) * 16 * stream->width + mbx * 16) * 3;
    return PlaneDifferenceAt(a + start, rowBytes, b + start, rowBytes, lumaSum);
}

int ReconstructionDifference(const VideoStream* stream, const int32_t* blocks, const uint8_t* plane, int mbx,
                             int mby) {
    // The block set laid out as plane pixels, so that the same byte-wise sums apply.
    uint8_t pixels[16 * 48];
    LayOutMacroblock(pixels, blocks);
    return PixelsDifference(stream, pixels, plane, mbx, mby);
}

void LayOutMacroblock(uint8_t* pixels, const int32_t* blocks) { StoreMacroblockAt(pixels, 48, blocks); }

int PixelsDifference(const VideoStream* stream, const uint8_t* pixels, const uint8_t* plane, int mbx, int mby) {
    const size_t rowBytes = static_cast<size_t>(stream->width) * 3;
    const uint8_t* base = plane + (static_cast<size_t>(mby) * 16 * stream->width + mbx * 16) * 3;
    return PlaneDifferenceAt(pixels, 48, base, rowBytes);
}

void FetchPrediction(int32_t* blocks, const uint8_t* plane, int mbx, int mby, int vx, int vy, int stride) {
    if (vx == 0 && vy == 0) {
        FetchReferenceMacroblock(blocks, plane, mbx, mby, stride);
        return;
    }
    // Half positions round halves up, as decoders interpolate: any other
    // rounding would make the reference drift from the player's picture.
    // With the half flags as offsets of 0 or 1 sample, one four-sample mean
    // serves all four cases: (4a + 2) >> 2 = a, (2a + 2b + 2) >> 2 =
    // (a + b + 1) >> 1.
    const ptrdiff_t rowBytes = static_cast<ptrdiff_t>(stride) * 3;
    const int X = 16 * mbx + (vx >> 1), Y = 16 * mby + (vy >> 1);
    const ptrdiff_t dx = (vx & 1) * 3, dy = (vy & 1) * rowBytes;
    const uint8_t* luma = plane + (Y * rowBytes + X * 3);
    for (int j = 0; j < 16; j++) {
        const uint8_t* p = luma + j * rowBytes;
        int32_t* out = blocks + (j >> 3) * 128 + (j & 7) * 8;
        for (int i = 0; i < 16; i++, p += 3) out[(i >> 3) * 64 + (i & 7)] = (p[0] + p[dx] + p[dy] + p[dx + dy] + 2) >> 2;
    }
    // Chroma: the luma vector halved, every fractional position taken as a
    // half position (the H.263 chroma rounding); the base (X, Y) rounded
    // down to the 2x2 group. refpic holds each chroma sample over its whole
    // group, so a sample is read from the group's first pixel.
    const int Xc = X & ~1, Yc = Y & ~1;
    const ptrdiff_t cdx = ((vx & 3) != 0) * 6, cdy = ((vy & 3) != 0) * 2 * rowBytes;
    for (int k = 1; k <= 2; k++) {
        const uint8_t* chroma = plane + (Yc * rowBytes + Xc * 3) + k;
        int32_t* out = blocks + 192 + 64 * k;
        for (int r = 0; r < 8; r++) {
            const uint8_t* p = chroma + 2 * r * rowBytes;
            for (int c = 0; c < 8; c++, p += 6) out[r * 8 + c] = (p[0] + p[cdx] + p[cdy] + p[cdx + cdy] + 2) >> 2;
        }
    }
}

void PredictVector(const VideoStream* stream, int mbx, int mby, int* px, int* py) {
    const int bbx = stream->bbx;
    const int i = mby * bbx + mbx;
    const int x1 = mbx > 0 ? stream->mvx[i - 1] : 0, y1 = mbx > 0 ? stream->mvy[i - 1] : 0;
    int x2 = x1, y2 = y1, x3 = x1, y3 = y1;
    if (mby > 0) {
        x2 = stream->mvx[i - bbx];
        y2 = stream->mvy[i - bbx];
        x3 = mbx < bbx - 1 ? stream->mvx[i - bbx + 1] : 0;
        y3 = mbx < bbx - 1 ? stream->mvy[i - bbx + 1] : 0;
    }
    *px = Median(x1, x2, x3);
    *py = Median(y1, y2, y3);
}

void TryIntra(const VideoStream* stream, IntraMacroblockData* data, int mbx, int mby, const int32_t* source,
              int iframe) {
    data->x = mbx;
    data->y = mby;
    data->iframe = iframe;
    data->mcbpc = iframe ? mcbpc_intra.data() : mcbpc_inter.data() + 12;
    IntraLevels(source, data->coef, stream->quant);
    const LevelSummary s = Summarise(data->coef, 1, WideEscapes(stream->quant), data->words);
    data->bits = (iframe ? 0 : 1) + data->mcbpc[s.cbpc].len + cbpy_codes[s.cbpy].len + s.bits;
    std::memcpy(data->masks, s.masks, sizeof data->masks);
    std::memcpy(data->recon, data->coef, sizeof data->recon);
    RebuildBlocks(data->recon, s.masks, 1, stream->quant);  // DequantizeBlocks, InverseTransformBlocks
}

int TryInter(const VideoStream* stream, InterMacroblockData* data, int mbx, int mby, const int32_t* source) {
    data->x = mbx;
    data->y = mby;
    int px, py;
    PredictVector(stream, mbx, mby, &px, &py);
    data->bits = 65535;
    data->movex = data->movey = 0;
    int sad = -1;
    if (stream->domotion) {
        sad = SearchMotion(stream, source, mbx, mby, px, py, &data->movex, &data->movey);
        FetchSearchedPrediction(stream, data->predict, mbx, mby, data->movex, data->movey);
    } else {
        FetchPrediction(data->predict, stream->refpic, mbx, mby, data->movex, data->movey, stream->stride);
    }
    int32_t residual[384];
    SubtractInto(residual, source, data->predict);
    uint64_t masks[6];
    if (stream->domotion) QuantizeResidual(residual, data->coef, stream->quant, masks);
    else TransformAndQuantize(residual, data->coef, 0, stream->quant);
    const LevelSummary s =
        Summarise(data->coef, 0, WideEscapes(stream->quant), data->words, stream->domotion ? masks : nullptr);
    std::memcpy(data->masks, s.masks, sizeof data->masks);
    data->mvdx = MvdIndex(data->movex, px);
    data->mvdy = MvdIndex(data->movey, py);
    data->bits = 1 + mcbpc_inter[s.cbpc].len + cbpy_codes[s.cbpy ^ 15].len + mvd_codes[data->mvdx].len +
                 mvd_codes[data->mvdy].len + s.bits;
    if (HasLevels(s.masks)) {
        std::memcpy(data->recon, data->coef, sizeof data->recon);
        RebuildBlocks(data->recon, s.masks, 0, stream->quant);  // DequantizeBlocks, InverseTransformBlocks
    }
    return sad;
}

void EncodeIntraMacroblock(Tag* tag, VideoStream* stream, int mbx, int mby) {
    int32_t source[384];
    FetchMacroblock(source, stream->curpic, mbx, mby, stream->stride);
    IntraMacroblockData intra;
    TryIntra(stream, &intra, mbx, mby, source, 1);
    PutIntraMacroblock(stream, tag, &intra);
}

namespace {

// A predicted macroblock, with or without the search. The inter candidate
// (its vector searched, or the zero vector) is the one to beat: the skip is
// taken where its distortion beats the inter candidate's by less than the
// bits saved are worth, and the costly intra candidate is only formed where
// the residual holds more than the macroblock itself (its spread about its
// mean), the test real encoders make; intra then wins on distortion plus
// bits. Costs weigh a bit as kLambda16 / 16 quantisers of SAD; without the
// search (-m) a bit weighs less, which keeps the quality of deciding on
// distortion first (a scene that does not move is refined where the zero
// vector leaves a residual, not skipped).
constexpr int kLambda16 = 7, kLambda16Still = 4;

// The coded candidates of a predicted macroblock, one written unless the
// skip wins: false then, with nothing written. lumaSkip: the luma part of
// dskip.
bool CodeMacroblock(Tag* tag, VideoStream* stream, int mbx, int mby, int dskip, int lumaSkip) {
    int32_t source[384];
    FetchMacroblock(source, stream->curpic, mbx, mby, stream->stride);
    InterMacroblockData inter;
    int sad = TryInter(stream, &inter, mbx, mby, source);
    // An inter candidate of the zero vector with no levels rebuilds the
    // reference itself: it cannot beat the skip, which shows the same.
    const int uncoded =
        1 + mcbpc_inter[0].len + cbpy_codes[15].len + mvd_codes[inter.mvdx].len + mvd_codes[inter.mvdy].len;
    if (inter.movex == 0 && inter.movey == 0 && inter.bits == uncoded) return false;
    // Without the search the prediction is the reference's own macroblock,
    // whose luma SAD the skip's difference has summed already.
    if (sad < 0) sad = lumaSkip;
    const int lambda16 = (stream->domotion ? kLambda16 : kLambda16Still) * stream->quant;
    // The inter reconstruction, kept for the store: the prediction plus what
    // the levels rebuild, clamped as it is laid out.
    uint8_t pixels[16 * 48];
    if (HasLevels(inter.masks)) LayOutSum(pixels, inter.recon, inter.predict);
    else LayOutMacroblock(pixels, inter.predict);
    const int dinter = PixelsDifference(stream, pixels, stream->curpic, mbx, mby);
    const int jinter = 16 * dinter + lambda16 * inter.bits;
    if (16 * dskip + lambda16 <= jinter) return false;
    if (LumaSpread(source) < sad) {
        IntraMacroblockData intra;
        TryIntra(stream, &intra, mbx, mby, source, 0);
        uint8_t intraPixels[16 * 48];
        LayOutMacroblock(intraPixels, intra.recon);
        const int dintra = PixelsDifference(stream, intraPixels, stream->curpic, mbx, mby);
        if (16 * dintra + lambda16 * intra.bits <= jinter) {
            PutIntraMacroblock(stream, tag, &intra, intraPixels);
            return true;
        }
    }
    PutInterMacroblock(stream, tag, &inter, pixels);
    return true;
}

}  // namespace

void EncodePredictedMacroblock(Tag* tag, VideoStream* stream, int mbx, int mby) {
    int lumaSkip;
    const int dskip = MacroblockDifference(stream, stream->curpic, stream->refpic, mbx, mby, &lumaSkip);
    // Without the search the inter candidate has the zero vector, and one
    // with no levels cannot beat the skip. dskip bounds every block's
    // residual sum (a chroma sample's by the mean of its four), so a small
    // one tells so without a transform.
    if (dskip > 0 && (stream->domotion || dskip >= 8 * stream->quant) &&
        CodeMacroblock(tag, stream, mbx, mby, dskip, lumaSkip))
        return;
    SetBits(tag, 1, 1);
    CopyMacroblock(stream, stream->curpic, stream->refpic, mbx, mby);
}

namespace {

// One picture of the image: intra (type 0) or predicted (type 1).
void EncodeFrame(Tag* tag, VideoStream* stream, const Picture& picture, int quant, int type) {
    BeginFrame(tag, stream, quant, type);
    if (type && stream->domotion) BeginMotionFrame(stream);
    if (type) ClearVectors(stream);
    for (int mby = 0; mby < stream->bby; mby++) {
        LoadSourceRow(stream, picture, mby);
        for (int mbx = 0; mbx < stream->bbx; mbx++) {
            Prefetch(stream, picture.rgba, mbx, mby, type == 1);
            if (type) EncodePredictedMacroblock(tag, stream, mbx, mby);
            else EncodeIntraMacroblock(tag, stream, mbx, mby);
        }
    }
    EndFrame(stream);
}

}  // namespace

void swf_WriteIntraFrame(Tag* tag, VideoStream* stream, const uint8_t* rgba, int quant) {
    EncodeFrame(tag, stream, {rgba, nullptr}, quant, 0);
}

void swf_WritePredictedFrame(Tag* tag, VideoStream* stream, const uint8_t* rgba, int quant) {
    EncodeFrame(tag, stream, {rgba, nullptr}, quant, 1);
}

void swf_WriteIntraFramePlanes(Tag* tag, VideoStream* stream, const VideoPlanes* picture, int quant) {
    EncodeFrame(tag, stream, {nullptr, picture}, quant, 0);
}

void swf_WritePredictedFramePlanes(Tag* tag, VideoStream* stream, const VideoPlanes* picture, int quant) {
    EncodeFrame(tag, stream, {nullptr, picture}, quant, 1);
}

void swf_WriteTestFrame(Tag* tag, VideoStream* stream) {
    BeginFrame(tag, stream, 31, 0);
    const size_t pixels = static_cast<size_t>(stream->stride) * stream->height;
    for (size_t i = 0; i < pixels; i++) {
        stream->curpic[i * 3] = 0;
        stream->curpic[i * 3 + 1] = stream->curpic[i * 3 + 2] = 128;
    }
    for (int y = 0; y < 16 && y < stream->height; y++)
        for (int x = 0; x < 16 && x < stream->width; x++)
            stream->curpic[(static_cast<size_t>(y) * stream->stride + x) * 3] = 64;
    for (int mby = 0; mby < stream->bby; mby++)
        for (int mbx = 0; mbx < stream->bbx; mbx++) EncodeIntraMacroblock(tag, stream, mbx, mby);
    EndFrame(stream);
}

void swf_WriteVectorFrame(Tag* tag, VideoStream* stream, const int8_t* vx, const int8_t* vy,
                          const uint8_t* const* pictures, int quant) {
    BeginFrame(tag, stream, quant, 1);
    ClearVectors(stream);
    uint8_t plane[16 * 16 * 3];
    for (int mby = 0; mby < stream->bby; mby++) {
        for (int mbx = 0; mbx < stream->bbx; mbx++) {
            const int i = mby * stream->bbx + mbx;
            int x = vx[i], y = vy[i];
            x = x < -32 ? -32 : x > 31 ? 31 : x;
            y = y < -32 ? -32 : y > 31 ? 31 : y;
            const uint8_t* picture = pictures ? pictures[i] : nullptr;
            if (x == 0 && y == 0 && !picture) {
                SetBits(tag, 1, 1);
                continue;
            }
            SetBits(tag, 0, 1);
            const int intra = x == 0 && y == 0;
            int32_t levels[384] = {};
            int cbpy = 0, cbpc = 0;
            if (picture) {
                ConvertRgbaToYuv(plane, picture, 16, 16, 16, 16);
                int32_t blocks[384];
                FetchMacroblock(blocks, plane, 0, 0, 16);
                TransformAndQuantize(blocks, levels, 1, stream->quant);
                ComputeCodedPattern(levels, &cbpy, &cbpc, 1);
            }
            PutCode(tag, mcbpc_inter.data(), (intra ? 12 : 0) + cbpc);
            PutCode(tag, cbpy_codes.data(), intra ? cbpy : cbpy ^ 15);
            if (!intra) {
                int px, py;
                PredictVector(stream, mbx, mby, &px, &py);
                PutCode(tag, mvd_codes.data(), MvdIndex(x, px));
                PutCode(tag, mvd_codes.data(), MvdIndex(y, py));
                stream->mvx[i] = x;
                stream->mvy[i] = y;
            }
            if (intra || cbpy || cbpc) {
                for (int b = 0; b < 6; b++) {
                    const int coded = b < 4 ? cbpy >> (3 - b) & 1 : b == 4 ? cbpc >> 1 : cbpc & 1;
                    PutBlock(tag, levels + b * 64, intra, coded, WideEscapes(stream->quant));
                }
            }
        }
    }
    stream->frame++;
}

void swf_CheckVideoMetrics() {
    constexpr int kSize = 256;
    std::vector<uint8_t> rgba(static_cast<size_t>(kSize) * kSize * 4);
    for (int j = 0; j < kSize; j++)
        for (int i = 0; i < kSize; i++) {
            uint8_t* p = &rgba[(static_cast<size_t>(j) * kSize + i) * 4];
            p[0] = 255;
            p[1] = static_cast<uint8_t>((i * j) & 255);
            p[2] = static_cast<uint8_t>((i + j) & 255);
            p[3] = static_cast<uint8_t>((i + 1) % (j + 1));
        }
    Tag* tag = swf_AddTag(nullptr, ST_DEFINEVIDEOSTREAM);
    SetU16(tag, 33);
    VideoStream stream;
    swf_BeginVideoStream(tag, &stream, 10, kSize, kSize);
    ConvertRgbaToYuv(stream.curpic, rgba.data(), stream.stride, stream.srcstride, stream.srcwidth,
                     stream.srcheight);
    int32_t blocks[384];
    for (int mby = 0; mby < stream.bby; mby++)
        for (int mbx = 0; mbx < stream.bbx; mbx++) {
            if (MacroblockDifference(&stream, stream.curpic, stream.curpic, mbx, mby)) Fail("!diff1");
            FetchMacroblock(blocks, stream.curpic, mbx, mby, stream.stride);
            StoreMacroblock(&stream, stream.refpic, blocks, mbx, mby);
            if (ReconstructionDifference(&stream, blocks, stream.refpic, mbx, mby)) Fail("!diff1");
            FetchMacroblock(blocks, stream.curpic, 15 - mbx, 15 - mby, stream.stride);
            StoreMacroblock(&stream, stream.refpic, blocks, mbx, mby);
            const int diff1 = ReconstructionDifference(&stream, blocks, stream.curpic, mbx, mby);
            const int diff2 = MacroblockDifference(&stream, stream.curpic, stream.refpic, mbx, mby);
            if (diff1 != diff2) Fail("diff1 == diff2");
        }
    swf_FreeVideoStream(&stream);
    swf_DeleteTag(tag);
}
