#include "h.263/planes.h"

#include <immintrin.h>

#include <array>
#include <cstring>

#include "h.263/transform.h"

namespace {

// Studio-range BT.601 in 8.8 fixed point with rounding: Y 16..235, U and V
// 16..240, the levels H.263 decoders expect (full-range values would show
// with stretched contrast). Every sum is non-negative, so each shift is exact
// flooring and each result fits a byte without clamping.
constexpr int kYr = 66, kYg = 129, kYb = 25, kYBias = 16 * 256 + 128;
constexpr int kUr = -38, kUg = -74, kUb = 112, kVr = 112, kVg = -94, kVb = -18, kCBias = 128 * 256 + 128;

// Y, U and V of four ARGB pixels as 32-bit lanes: pmaddwd forms the (alpha,
// red) and (green, blue) products of each pixel, the pair sums are the
// integer formulas of ConvertPixel.
struct Yuv4 {
    __m128i y, u, v;
};
inline __attribute__((always_inline)) Yuv4 Convert4(__m128i px) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo = _mm_unpacklo_epi8(px, zero), hi = _mm_unpackhi_epi8(px, zero);
    auto sum = [&](__m128i coef) {
        const __m128 a = _mm_castsi128_ps(_mm_madd_epi16(lo, coef)), b = _mm_castsi128_ps(_mm_madd_epi16(hi, coef));
        return _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0))),
                             _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1))));
    };
    const __m128i ybias = _mm_set1_epi32(kYBias), cbias = _mm_set1_epi32(kCBias);
    return {_mm_srai_epi32(_mm_add_epi32(sum(_mm_setr_epi16(0, kYr, kYg, kYb, 0, kYr, kYg, kYb)), ybias), 8),
            _mm_srai_epi32(_mm_add_epi32(sum(_mm_setr_epi16(0, kUr, kUg, kUb, 0, kUr, kUg, kUb)), cbias), 8),
            _mm_srai_epi32(_mm_add_epi32(sum(_mm_setr_epi16(0, kVr, kVg, kVb, 0, kVr, kVg, kVb)), cbias), 8)};
}

inline void ConvertPixel(const uint8_t* s, uint8_t* d) {
    const int r = s[1], g = s[2], b = s[3];
    d[0] = static_cast<uint8_t>((kYr * r + kYg * g + kYb * b + kYBias) >> 8);
    d[1] = static_cast<uint8_t>((kUr * r + kUg * g + kUb * b + kCBias) >> 8);
    d[2] = static_cast<uint8_t>((kVr * r + kVg * g + kVb * b + kCBias) >> 8);
}

// The rows of an image, four pixels a step with `store` putting each step's
// twelve output bytes in place, the last pixels of a row one by one. Inlined
// into each caller, so the store compiles for the caller's vector level.
template <class Store>
inline __attribute__((always_inline)) void ConvertRowsWith(Store store, uint8_t* plane, const uint8_t* rgba,
                                                           int stride, int srcstride, int srcwidth, int srcheight) {
    for (int y = 0; y < srcheight; y++) {
        const uint8_t* s = rgba + static_cast<size_t>(y) * srcstride * 4;
        uint8_t* d = plane + static_cast<size_t>(y) * stride * 3;
        int x = 0;
        for (; x + 4 <= srcwidth; x += 4, s += 16, d += 12)
            store(Convert4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s))), d);
        for (; x < srcwidth; x++, s += 4, d += 3) ConvertPixel(s, d);
    }
}

// Four pixels as y | u << 8 | v << 16 in 32-bit lanes (each value's low byte)
// to their twelve plane bytes, with two 64-bit merges instead of a shuffle.
// Four pixels as y | u << 8 | v << 16 | junk << 24 in 32-bit lanes to their
// twelve plane bytes.
inline __attribute__((always_inline)) void StoreLanes4(__m128i p, uint8_t* d) {
    const uint64_t lo = static_cast<uint64_t>(_mm_cvtsi128_si64(p));
    const uint64_t hi = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(p, p)));
    const uint64_t a = (lo & 0xFFFFFF) | (lo >> 32 << 24), b = (hi & 0xFFFFFF) | (hi >> 32 << 24);
    const uint64_t first = a | b << 48;
    const uint32_t rest = static_cast<uint32_t>(b >> 16);
    std::memcpy(d, &first, 8);
    std::memcpy(d + 8, &rest, 4);
}
inline __attribute__((always_inline)) void StorePixels4(__m128i y, __m128i u, __m128i v, uint8_t* d) {
    const __m128i low = _mm_set1_epi32(0xFF);
    StoreLanes4(_mm_or_si128(_mm_and_si128(y, low),
                             _mm_or_si128(_mm_slli_epi32(_mm_and_si128(u, low), 8), _mm_slli_epi32(_mm_and_si128(v, low), 16))),
                d);
}

// SSE2 only: sixteen pixels' Y, U and V bytes joined into their 48 plane
// bytes by four rounds of taking even and odd bytes (the inverse of the
// interleaving rounds of SplitRowInterleaved).
inline __attribute__((always_inline)) void JoinRowInterleaved(__m128i y, __m128i u, __m128i v, uint8_t* d) {
    const __m128i low = _mm_set1_epi16(0xFF);
    for (int i = 0; i < 4; i++) {
        const __m128i t0 = _mm_packus_epi16(_mm_and_si128(y, low), _mm_and_si128(u, low));
        const __m128i t1 = _mm_packus_epi16(_mm_and_si128(v, low), _mm_srli_epi16(y, 8));
        const __m128i t2 = _mm_packus_epi16(_mm_srli_epi16(u, 8), _mm_srli_epi16(v, 8));
        y = t0, u = t1, v = t2;
    }
    __m128i* out = reinterpret_cast<__m128i*>(d);
    _mm_storeu_si128(out, y);
    _mm_storeu_si128(out + 1, u);
    _mm_storeu_si128(out + 2, v);
}

struct StoreLanes {
    inline __attribute__((always_inline)) void operator()(const Yuv4& c, uint8_t* d) const {
        StorePixels4(c.y, c.u, c.v, d);
    }
};

// The twelve output bytes of four pixels put in order by one byte shuffle.
struct StoreShuffled {
    __attribute__((target("ssse3"))) inline void operator()(const Yuv4& c, uint8_t* d) const {
        const __m128i order = _mm_setr_epi8(0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11, -1, -1, -1, -1);
        // Every value is 0..255, so the saturating packs keep it.
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(c.y, c.u), _mm_packs_epi32(c.v, c.v));
        const __m128i out = _mm_shuffle_epi8(bytes, order);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d), out);
        const int32_t tail = _mm_cvtsi128_si32(_mm_srli_si128(out, 8));
        std::memcpy(d + 8, &tail, 4);
    }
};

void ConvertRows(uint8_t* plane, const uint8_t* rgba, int stride, int srcstride, int srcwidth, int srcheight) {
    ConvertRowsWith(StoreLanes{}, plane, rgba, stride, srcstride, srcwidth, srcheight);
}

__attribute__((target("ssse3"))) void ConvertRowsShuffled(uint8_t* plane, const uint8_t* rgba, int stride,
                                                          int srcstride, int srcwidth, int srcheight) {
    ConvertRowsWith(StoreShuffled{}, plane, rgba, stride, srcstride, srcwidth, srcheight);
}

// pmaddwd of both halves with the coefficients, then the pair sums per pixel.
__attribute__((target("avx2"), always_inline)) inline __m256i PairSums(__m256i lo, __m256i hi, __m256i coef) {
    const __m256 a = _mm256_castsi256_ps(_mm256_madd_epi16(lo, coef));
    const __m256 b = _mm256_castsi256_ps(_mm256_madd_epi16(hi, coef));
    return _mm256_add_epi32(_mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0))),
                            _mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1))));
}

// The same for eight pixels in the two 128-bit lanes of AVX2 registers; every
// operation stays within its lane, so each lane is the four-pixel step above.
__attribute__((target("avx2"))) void ConvertRowsWide(uint8_t* plane, const uint8_t* rgba, int stride,
                                                     int srcstride, int srcwidth, int srcheight) {
    const __m256i order = _mm256_setr_epi8(0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11, -1, -1, -1, -1, 0, 4, 8, 1, 5, 9,
                                           2, 6, 10, 3, 7, 11, -1, -1, -1, -1);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i ybias = _mm256_set1_epi32(kYBias), cbias = _mm256_set1_epi32(kCBias);
    const __m256i coefY = _mm256_broadcastsi128_si256(_mm_setr_epi16(0, kYr, kYg, kYb, 0, kYr, kYg, kYb));
    const __m256i coefU = _mm256_broadcastsi128_si256(_mm_setr_epi16(0, kUr, kUg, kUb, 0, kUr, kUg, kUb));
    const __m256i coefV = _mm256_broadcastsi128_si256(_mm_setr_epi16(0, kVr, kVg, kVb, 0, kVr, kVg, kVb));
    for (int y = 0; y < srcheight; y++) {
        const uint8_t* s = rgba + static_cast<size_t>(y) * srcstride * 4;
        uint8_t* d = plane + static_cast<size_t>(y) * stride * 3;
        int x = 0;
        for (; x + 8 <= srcwidth; x += 8, s += 32, d += 24) {
            const __m256i px = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
            const __m256i lo = _mm256_unpacklo_epi8(px, zero), hi = _mm256_unpackhi_epi8(px, zero);
            const __m256i cy = _mm256_srai_epi32(_mm256_add_epi32(PairSums(lo, hi, coefY), ybias), 8);
            const __m256i cu = _mm256_srai_epi32(_mm256_add_epi32(PairSums(lo, hi, coefU), cbias), 8);
            const __m256i cv = _mm256_srai_epi32(_mm256_add_epi32(PairSums(lo, hi, coefV), cbias), 8);
            const __m256i bytes =
                _mm256_packus_epi16(_mm256_packs_epi32(cy, cu), _mm256_packs_epi32(cv, cv));
            const __m256i out = _mm256_shuffle_epi8(bytes, order);
            const __m128i first = _mm256_castsi256_si128(out), second = _mm256_extracti128_si256(out, 1);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(d), first);
            const int32_t t1 = _mm_cvtsi128_si32(_mm_srli_si128(first, 8));
            std::memcpy(d + 8, &t1, 4);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 12), second);
            const int32_t t2 = _mm_cvtsi128_si32(_mm_srli_si128(second, 8));
            std::memcpy(d + 20, &t2, 4);
        }
        for (; x < srcwidth; x++, s += 4, d += 3) ConvertPixel(s, d);
    }
}

// What the processor has: 0 SSE2 only, 1 SSSE3, 2 AVX2 as well.
const int gWidest = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? 2 : __builtin_cpu_supports("ssse3") ? 1 : 0;
}();
// A processor of the requested level: SSE2 only, or AVX2 (planes level 2).
int gLevel = RequestedVectorLevel() == 0 ? 0 : gWidest;

}  // namespace

void ConvertRgbaToYuv(uint8_t* plane, const uint8_t* rgba, int stride, int srcstride, int srcwidth,
                      int srcheight) {
    (gLevel >= 2 ? ConvertRowsWide : gLevel == 1 ? ConvertRowsShuffled : ConvertRows)(plane, rgba, stride, srcstride,
                                                                                  srcwidth, srcheight);
}

namespace {

// Full-range YCbCr samples (JPEG's) into the studio range of ConvertPixel,
// rounded: Y 16 + s 219 / 255, U and V 128 + (s - 128) 224 / 255, both as
// (s a + b) / 255 with the division by 255 done as (t + (t >> 8)) >> 8 on
// t = s a + b + 128, which every path computes alike in 16 bits.
constexpr int kYScale = 219, kYOffset = 16 * 255 + 128, kCScale = 224, kCOffset = 128 * 31 + 128;
constexpr uint8_t ScaleSample(int s, int a, int b) {
    const int t = s * a + b;
    return static_cast<uint8_t>((t + (t >> 8)) >> 8);
}
template <int kScale, int kOffset>
constexpr std::array<uint8_t, 256> kRangeTable = [] {
    std::array<uint8_t, 256> t{};
    for (int s = 0; s < 256; s++) t[s] = ScaleSample(s, kScale, kOffset);
    return t;
}();

// The luma, U and V samples of picture row y.
struct PlaneRows {
    const uint8_t *y, *u, *v;
};
inline PlaneRows PictureRow(const VideoPlanes& p, int y) {
    const size_t chroma = static_cast<size_t>(y >> p.chromaShift) * p.cstride;
    return {p.y + static_cast<size_t>(y) * p.ystride, p.u + chroma, p.v + chroma};
}

void ConvertPlaneRowsScalar(uint8_t* plane, const VideoPlanes& p, int firstRow, int rows, int stride, int srcwidth) {
    const auto& ty = kRangeTable<kYScale, kYOffset>;
    const auto& tc = kRangeTable<kCScale, kCOffset>;
    for (int r = 0; r < rows; r++) {
        const auto [ys, us, vs] = PictureRow(p, firstRow + r);
        uint8_t* d = plane + static_cast<size_t>(r) * stride * 3;
        for (int x = 0; x < srcwidth; x++, d += 3) {
            d[0] = ty[ys[x]];
            d[1] = tc[us[x >> p.chromaShift]];
            d[2] = tc[vs[x >> p.chromaShift]];
        }
    }
}

// The pixels of each row from `whole` on (a multiple of 16, so of the
// chroma step too): the same values from the tables.
void ConvertPlaneTails(uint8_t* plane, const VideoPlanes& p, int firstRow, int rows, int stride, int srcwidth,
                       int whole) {
    if (whole == srcwidth) return;
    VideoPlanes rest = p;
    rest.y += whole;
    rest.u += whole >> p.chromaShift;
    rest.v += whole >> p.chromaShift;
    ConvertPlaneRowsScalar(plane + static_cast<size_t>(whole) * 3, rest, firstRow, rows, stride, srcwidth - whole);
}

// Sixteen samples scaled as ScaleSample does, in 16-bit lanes.
inline __m128i ScaleSamples(__m128i s, __m128i a, __m128i b) {
    const __m128i zero = _mm_setzero_si128();
    auto half = [&](__m128i v) {
        const __m128i t = _mm_add_epi16(_mm_mullo_epi16(v, a), b);
        return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
    };
    return _mm_packus_epi16(half(_mm_unpacklo_epi8(s, zero)), half(_mm_unpackhi_epi8(s, zero)));
}

// Sixteen pixels of a row from x on, scaled: luma, and the U and V samples
// they use (the first eight of u and v for a 4:2:0 picture).
struct Samples16 {
    __m128i y, u, v;
};

// The rows of a picture sixteen pixels a step, `store` putting each step's
// 48 plane bytes in place, the last pixels from the tables. Inlined into
// each caller, so the store compiles for the caller's instruction set.
template <int kShift, class Store>
inline __attribute__((always_inline)) void ConvertPlaneRowsWith(Store store, uint8_t* plane, const VideoPlanes& p,
                                                                int firstRow, int rows, int stride, int srcwidth) {
    const __m128i ya = _mm_set1_epi16(kYScale), yb = _mm_set1_epi16(kYOffset);
    const __m128i ca = _mm_set1_epi16(kCScale), cb = _mm_set1_epi16(kCOffset);
    auto load = [](const uint8_t* at, bool half) {
        return half ? _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at))
                    : _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    };
    const int whole = srcwidth & ~15;
    const size_t rowBytes = static_cast<size_t>(stride) * 3;
    for (int r = 0; r < rows; r++) {
        const PlaneRows row = PictureRow(p, firstRow + r);
        const uint8_t *ys = row.y, *us = row.u, *vs = row.v;  // plain names: the lambda below takes them
        // Halved chroma: sixteen samples scaled at once serve 32 pixels of
        // both rows that share them (of one where the other is not converted).
        const bool pair = kShift && ((firstRow + r) & 1) == 0 && r + 1 < rows;
        const uint8_t* ys2 = pair ? ys + p.ystride : ys;
        auto put = [&](int x, __m128i u, __m128i v) __attribute__((always_inline)) {
            store(Samples16{ScaleSamples(load(ys + x, false), ya, yb), u, v}, kShift, plane + r * rowBytes + x * 3);
            if (pair)
                store(Samples16{ScaleSamples(load(ys2 + x, false), ya, yb), u, v}, kShift,
                      plane + (r + 1) * rowBytes + x * 3);
        };
        int x = 0;
        for (; kShift && x + 32 <= whole; x += 32) {
            const __m128i u = ScaleSamples(load(us + x / 2, false), ca, cb);
            const __m128i v = ScaleSamples(load(vs + x / 2, false), ca, cb);
            put(x, u, v);
            put(x + 16, _mm_srli_si128(u, 8), _mm_srli_si128(v, 8));
        }
        for (; x < whole; x += 16) {
            const int c = x >> kShift;
            put(x, ScaleSamples(load(us + c, kShift), ca, cb), ScaleSamples(load(vs + c, kShift), ca, cb));
        }
        r += pair;
    }
    ConvertPlaneTails(plane, p, firstRow, rows, stride, srcwidth, whole);
}

// SSE2 only: each chroma sample of a 4:2:0 picture doubled first.
struct StorePlaneLanes {
    inline __attribute__((always_inline)) void operator()(Samples16 s, int shift, uint8_t* d) const {
        if (shift) {
            s.u = _mm_unpacklo_epi8(s.u, s.u);
            s.v = _mm_unpacklo_epi8(s.v, s.v);
        }
        JoinRowInterleaved(s.y, s.u, s.v, d);
    }
};

// Byte shuffles that lay sixteen pixels out as their 48 plane bytes: for
// output vector k, the bytes taken from the luma, from the first and from
// the second vector of interleaved (U, V) pairs; -1 takes none.
struct PlaneOrder {
    int8_t luma[3][16], first[3][16], second[3][16];
};
constexpr PlaneOrder MakePlaneOrder(int shift) {
    PlaneOrder o{};
    for (int k = 0; k < 3; k++)
        for (int j = 0; j < 16; j++) {
            const int byte = 16 * k + j, pixel = byte / 3, part = byte % 3;
            const int pair = pixel >> shift;  // the (U, V) pair of the pixel
            o.luma[k][j] = static_cast<int8_t>(part == 0 ? pixel : -1);
            o.first[k][j] = static_cast<int8_t>(part != 0 && pair < 8 ? 2 * pair + part - 1 : -1);
            o.second[k][j] = static_cast<int8_t>(part != 0 && pair >= 8 ? 2 * (pair - 8) + part - 1 : -1);
        }
    return o;
}
constexpr PlaneOrder kPlaneOrders[2] = {MakePlaneOrder(0), MakePlaneOrder(1)};

struct StorePlaneShuffled {
    __attribute__((target("ssse3"))) inline void operator()(Samples16 s, int shift, uint8_t* d) const {
        const PlaneOrder& o = kPlaneOrders[shift];
        auto mask = [](const int8_t* m) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(m)); };
        const __m128i first = _mm_unpacklo_epi8(s.u, s.v), second = _mm_unpackhi_epi8(s.u, s.v);
        for (int k = 0; k < 3; k++) {
            const __m128i out = _mm_or_si128(_mm_shuffle_epi8(s.y, mask(o.luma[k])),
                                             _mm_or_si128(_mm_shuffle_epi8(first, mask(o.first[k])),
                                                          _mm_shuffle_epi8(second, mask(o.second[k]))));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16 * k), out);
        }
    }
};

void ConvertPlaneRowsLanes(uint8_t* plane, const VideoPlanes& p, int firstRow, int rows, int stride, int srcwidth) {
    if (p.chromaShift) ConvertPlaneRowsWith<1>(StorePlaneLanes{}, plane, p, firstRow, rows, stride, srcwidth);
    else ConvertPlaneRowsWith<0>(StorePlaneLanes{}, plane, p, firstRow, rows, stride, srcwidth);
}

__attribute__((target("ssse3"))) void ConvertPlaneRowsShuffled(uint8_t* plane, const VideoPlanes& p, int firstRow,
                                                               int rows, int stride, int srcwidth) {
    if (p.chromaShift) ConvertPlaneRowsWith<1>(StorePlaneShuffled{}, plane, p, firstRow, rows, stride, srcwidth);
    else ConvertPlaneRowsWith<0>(StorePlaneShuffled{}, plane, p, firstRow, rows, stride, srcwidth);
}

// Sixteen samples scaled as ScaleSamples does, in each 128-bit lane.
__attribute__((target("avx2"), always_inline)) inline __m256i ScaleSamplesWide(__m256i s, __m256i a, __m256i b) {
    const __m256i zero = _mm256_setzero_si256();
    auto half = [&](__m256i v) __attribute__((target("avx2"), always_inline)) {
        const __m256i t = _mm256_add_epi16(_mm256_mullo_epi16(v, a), b);
        return _mm256_srli_epi16(_mm256_add_epi16(t, _mm256_srli_epi16(t, 8)), 8);
    };
    return _mm256_packus_epi16(half(_mm256_unpacklo_epi8(s, zero)), half(_mm256_unpackhi_epi8(s, zero)));
}

// ConvertPlaneRowsShuffled for 4:2:0 pictures 32 pixels a step: each
// 128-bit lane lays out sixteen pixels as StorePlaneShuffled does, the
// (U, V) pairs of the first sixteen in the low lane and of the next in the
// high one. The pixels after the last whole step go to the SSSE3 rows.
__attribute__((target("avx2"))) void ConvertPlaneRowsWide(uint8_t* plane, const VideoPlanes& p, int firstRow,
                                                          int rows, int stride, int srcwidth) {
    if (!p.chromaShift) {
        ConvertPlaneRowsShuffled(plane, p, firstRow, rows, stride, srcwidth);
        return;
    }
    const __m256i ya = _mm256_set1_epi16(kYScale), yb = _mm256_set1_epi16(kYOffset);
    const __m128i ca = _mm_set1_epi16(kCScale), cb = _mm_set1_epi16(kCOffset);
    const PlaneOrder& o = kPlaneOrders[1];
    __m256i luma[3], pairs[3];
    for (int k = 0; k < 3; k++) {
        luma[k] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(o.luma[k])));
        pairs[k] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(o.first[k])));
    }
    const int whole = srcwidth & ~31;
    const size_t rowBytes = static_cast<size_t>(stride) * 3;
    for (int r = 0; r < rows; r++) {
        const PlaneRows row = PictureRow(p, firstRow + r);
        // A row pair shares its chroma row, as in ConvertPlaneRowsWith.
        const int count = ((firstRow + r) & 1) == 0 && r + 1 < rows ? 2 : 1;
        for (int x = 0; x < whole; x += 32) {
            const __m128i u = ScaleSamples(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row.u + x / 2)), ca, cb);
            const __m128i v = ScaleSamples(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row.v + x / 2)), ca, cb);
            const __m256i uv = _mm256_set_m128i(_mm_unpackhi_epi8(u, v), _mm_unpacklo_epi8(u, v));
            for (int i = 0; i < count; i++) {
                const __m256i y = ScaleSamplesWide(
                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row.y + i * p.ystride + x)), ya, yb);
                uint8_t* d = plane + (r + i) * rowBytes + x * 3;
                for (int k = 0; k < 3; k++) {
                    const __m256i out = _mm256_or_si256(_mm256_shuffle_epi8(y, luma[k]), _mm256_shuffle_epi8(uv, pairs[k]));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16 * k), _mm256_castsi256_si128(out));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 48 + 16 * k), _mm256_extracti128_si256(out, 1));
                }
            }
        }
        r += count - 1;
    }
    if (whole == srcwidth) return;
    VideoPlanes rest = p;
    rest.y += whole;
    rest.u += whole / 2;
    rest.v += whole / 2;
    ConvertPlaneRowsShuffled(plane + static_cast<size_t>(whole) * 3, rest, firstRow, rows, stride, srcwidth - whole);
}

}  // namespace

void ConvertPlanesToYuv(uint8_t* plane, const VideoPlanes* picture, int firstRow, int rows, int stride,
                        int srcwidth) {
    (gLevel >= 2   ? ConvertPlaneRowsWide
     : gLevel == 1 ? ConvertPlaneRowsShuffled
                   : ConvertPlaneRowsLanes)(plane, *picture, firstRow, rows, stride, srcwidth);
}

namespace {

// Byte offset of macroblock (mbx, mby) in a plane `stride` pixels wide, 3 bytes a pixel.
inline size_t MacroblockStart(int stride, int mbx, int mby) {
    return (static_cast<size_t>(mby) * 16 * stride + mbx * 16) * 3;
}

// Offset of pixel row r (0..15) of the macroblock's left luma block in the
// block array; the right block's row is 64 further on.
inline int LumaRow(int r) { return (r >> 3) * 128 + (r & 7) * 8; }

// The byte positions of Y, U and V in the 48 bytes of a macroblock row, as
// shuffle masks over its three 16-byte thirds (-1 selects nothing).
#define M(...) _mm_setr_epi8(__VA_ARGS__)
#define Z -1
struct Masks {
    __m128i y[3], u[3], v[3];
};
__attribute__((target("ssse3"))) inline Masks SplitMasks() {
    return {{M(0, 3, 6, 9, 12, 15, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z), M(Z, Z, Z, Z, Z, Z, 2, 5, 8, 11, 14, Z, Z, Z, Z, Z),
             M(Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, 1, 4, 7, 10, 13)},
            {M(1, 4, 7, 10, 13, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z), M(Z, Z, Z, Z, Z, 0, 3, 6, 9, 12, 15, Z, Z, Z, Z, Z),
             M(Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, 2, 5, 8, 11, 14)},
            {M(2, 5, 8, 11, 14, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z), M(Z, Z, Z, Z, Z, 1, 4, 7, 10, 13, Z, Z, Z, Z, Z, Z),
             M(Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, 0, 3, 6, 9, 12, 15)}};
}
// The inverse: which byte of the Y, U or V row goes to each byte of a third.
__attribute__((target("ssse3"))) inline Masks JoinMasks() {
    return {{M(0, Z, Z, 1, Z, Z, 2, Z, Z, 3, Z, Z, 4, Z, Z, 5), M(Z, Z, 6, Z, Z, 7, Z, Z, 8, Z, Z, 9, Z, Z, 10, Z),
             M(Z, 11, Z, Z, 12, Z, Z, 13, Z, Z, 14, Z, Z, 15, Z, Z)},
            {M(Z, 0, Z, Z, 1, Z, Z, 2, Z, Z, 3, Z, Z, 4, Z, Z), M(5, Z, Z, 6, Z, Z, 7, Z, Z, 8, Z, Z, 9, Z, Z, 10),
             M(Z, Z, 11, Z, Z, 12, Z, Z, 13, Z, Z, 14, Z, Z, 15, Z)},
            {M(Z, Z, 0, Z, Z, 1, Z, Z, 2, Z, Z, 3, Z, Z, 4, Z), M(Z, 5, Z, Z, 6, Z, Z, 7, Z, Z, 8, Z, Z, 9, Z, Z),
             M(10, Z, Z, 11, Z, Z, 12, Z, Z, 13, Z, Z, 14, Z, Z, 15)}};
}
#undef Z
#undef M

__attribute__((target("ssse3"))) inline __m128i Gather(const __m128i* third, const __m128i* mask) {
    return _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(third[0], mask[0]), _mm_shuffle_epi8(third[1], mask[1])),
                        _mm_shuffle_epi8(third[2], mask[2]));
}

struct RowBytes {
    __m128i y, u, v;
};
// The 16 Y, U and V bytes of one 48-byte macroblock row.
__attribute__((target("ssse3"), always_inline)) inline RowBytes SplitRow(const uint8_t* row, const Masks& m) {
    const __m128i* p = reinterpret_cast<const __m128i*>(row);
    const __m128i third[3] = {_mm_loadu_si128(p), _mm_loadu_si128(p + 1), _mm_loadu_si128(p + 2)};
    return {Gather(third, m.y), Gather(third, m.u), Gather(third, m.v)};
}

// SSE2 only: the same by four rounds of byte interleaving, which take the
// 48 bytes to every third byte from the first, second and third.
inline __attribute__((always_inline)) RowBytes SplitRowInterleaved(const uint8_t* row) {
    const __m128i* p = reinterpret_cast<const __m128i*>(row);
    __m128i t0 = _mm_loadu_si128(p), t1 = _mm_loadu_si128(p + 1), t2 = _mm_loadu_si128(p + 2);
    for (int i = 0; i < 4; i++) {
        const __m128i n0 = _mm_unpacklo_epi8(t0, _mm_unpackhi_epi64(t1, t1));
        const __m128i n1 = _mm_unpacklo_epi8(_mm_unpackhi_epi64(t0, t0), t2);
        const __m128i n2 = _mm_unpacklo_epi8(t1, _mm_unpackhi_epi64(t2, t2));
        t0 = n0, t1 = n1, t2 = n2;
    }
    return {t0, t1, t2};
}

struct SplitShuffled {
    Masks m;
    __attribute__((target("ssse3"))) inline RowBytes operator()(const uint8_t* row) const {
        return SplitRow(row, m);
    }
};
struct SplitInterleaved {
    inline __attribute__((always_inline)) RowBytes operator()(const uint8_t* row) const {
        return SplitRowInterleaved(row);
    }
};

inline void StoreWidened(int32_t* out, __m128i bytes8) {  // the low 8 bytes as 8 int32
    const __m128i w = _mm_unpacklo_epi8(bytes8, _mm_setzero_si128());
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi16(w, _mm_setzero_si128()));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4), _mm_unpackhi_epi16(w, _mm_setzero_si128()));
}

// Rows are taken in pairs: each pair gives one row of the 2x2 chroma sums.
// Where each chroma sample fills its 2x2 group (kGroups: a plane the stores
// wrote) the mean of the four is that sample, so the first of each pair is
// read instead. Inlined into each caller, so it compiles for the caller's
// vector level.
template <bool kGroups, class Split>
inline __attribute__((always_inline)) void FetchRows(int32_t* blocks, const uint8_t* plane, int mbx, int mby,
                                                     int stride, Split split) {
    const size_t rowBytes = static_cast<size_t>(stride) * 3;
    const uint8_t* base = plane + MacroblockStart(stride, mbx, mby);
    const __m128i ones = _mm_set1_epi16(1), zero = _mm_setzero_si128(), even = _mm_set1_epi16(0xFF);
    for (int r = 0; r < 16; r += 2) {
        const RowBytes top = split(base + r * rowBytes), bottom = split(base + (r + 1) * rowBytes);
        for (int i = 0; i < 2; i++) {
            const __m128i y = i ? bottom.y : top.y;
            StoreWidened(blocks + LumaRow(r + i), y);
            StoreWidened(blocks + LumaRow(r + i) + 64, _mm_srli_si128(y, 8));
        }
        for (int k = 0; k < 2; k++) {
            int32_t* out = blocks + 256 + 64 * k + (r >> 1) * 8;
            __m128i lo, hi;
            if constexpr (kGroups) {
                const __m128i c = _mm_and_si128(k ? top.v : top.u, even);
                lo = _mm_unpacklo_epi16(c, zero), hi = _mm_unpackhi_epi16(c, zero);
            } else {
                // Sums of each 2x2 group: the two rows added as 16-bit, then pairs.
                const __m128i a = k ? top.v : top.u, b = k ? bottom.v : bottom.u;
                lo = _mm_srli_epi32(_mm_madd_epi16(_mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero)), ones), 2);
                hi = _mm_srli_epi32(_mm_madd_epi16(_mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero)), ones), 2);
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), lo);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4), hi);
        }
    }
}

template <bool kGroups>
void FetchLanes(int32_t* blocks, const uint8_t* plane, int mbx, int mby, int stride) {
    FetchRows<kGroups>(blocks, plane, mbx, mby, stride, SplitInterleaved{});
}

template <bool kGroups>
__attribute__((target("ssse3"))) void FetchShuffled(int32_t* blocks, const uint8_t* plane, int mbx, int mby,
                                                    int stride) {
    FetchRows<kGroups>(blocks, plane, mbx, mby, stride, SplitShuffled{SplitMasks()});
}

// FetchShuffled with AVX2 widening: eight bytes to eight int32 in one step,
// and a row of chroma sums in one register. The same integer sums.
template <bool kGroups>
__attribute__((target("avx2"))) void FetchWide(int32_t* blocks, const uint8_t* plane, int mbx, int mby, int stride) {
    const size_t rowBytes = static_cast<size_t>(stride) * 3;
    const uint8_t* base = plane + MacroblockStart(stride, mbx, mby);
    const Masks m = SplitMasks();
    const __m256i ones = _mm256_set1_epi16(1);
    const __m128i even = _mm_set1_epi16(0xFF);
    for (int r = 0; r < 16; r += 2) {
        const RowBytes top = SplitRow(base + r * rowBytes, m), bottom = SplitRow(base + (r + 1) * rowBytes, m);
        for (int i = 0; i < 2; i++) {
            const __m128i y = i ? bottom.y : top.y;
            int32_t* luma = blocks + LumaRow(r + i);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(luma), _mm256_cvtepu8_epi32(y));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(luma + 64), _mm256_cvtepu8_epi32(_mm_srli_si128(y, 8)));
        }
        for (int k = 0; k < 2; k++) {
            __m256i c;
            if constexpr (kGroups) {
                c = _mm256_cvtepu16_epi32(_mm_and_si128(k ? top.v : top.u, even));
            } else {
                const __m256i sum = _mm256_add_epi16(_mm256_cvtepu8_epi16(k ? top.v : top.u),
                                                     _mm256_cvtepu8_epi16(k ? bottom.v : bottom.u));
                c = _mm256_srli_epi32(_mm256_madd_epi16(sum, ones), 2);
            }
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(blocks + 256 + 64 * k + (r >> 1) * 8), c);
        }
    }
}

// The values a store writes, four or eight from offset i of the block set:
// those of a block set, or the sums of two; the stores' saturating packs
// clamp them to 0..255, so that a reconstruction needs no pass of its own
// for that.
struct Values {
    const int32_t* blocks;
    __attribute__((always_inline)) __m128i at(int i) const {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + i));
    }
    __attribute__((target("avx2"), always_inline)) __m256i at8(int i) const {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(blocks + i));
    }
};
struct Sums {
    const int32_t* a;
    const int32_t* b;
    __attribute__((always_inline)) __m128i at(int i) const {
        return _mm_add_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i)),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i)));
    }
    __attribute__((target("avx2"), always_inline)) __m256i at8(int i) const {
        return _mm256_add_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i)),
                                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i)));
    }
};

// Eight values from offset i as bytes, in the low half.
template <class V>
__attribute__((always_inline)) inline __m128i LowBytes(const V& in, int i) {
    return _mm_packus_epi16(_mm_packs_epi32(in.at(i), in.at(i + 4)), _mm_setzero_si128());
}

// Sixteen values, eight from offset i and eight from offset j, as bytes.
template <class V>
__attribute__((always_inline)) inline __m128i Bytes16(const V& in, int i, int j) {
    return _mm_packus_epi16(_mm_packs_epi32(in.at(i), in.at(i + 4)), _mm_packs_epi32(in.at(j), in.at(j + 4)));
}

// SSE2 only: each row's bytes joined by JoinRowInterleaved, the rows in
// pairs that share their chroma bytes (packed once, U and V in one register).
template <class V>
void StoreLanesRow(uint8_t* base, size_t rowBytes, const V& in) {
    for (int r = 0; r < 16; r += 2) {
        const __m128i uv = Bytes16(in, 256 + (r >> 1) * 8, 320 + (r >> 1) * 8);
        const __m128i u = _mm_unpacklo_epi8(uv, uv), v = _mm_unpackhi_epi8(uv, uv);
        for (int i = 0; i < 2; i++) {
            const int left = LumaRow(r + i);
            JoinRowInterleaved(Bytes16(in, left, left + 64), u, v, base + (r + i) * rowBytes);
        }
    }
}

template <class V>
__attribute__((target("ssse3"))) void StoreShuffled(uint8_t* base, size_t rowBytes, const V& in) {
    const Masks m = JoinMasks();
    for (int r = 0; r < 16; r++) {
        const int left = LumaRow(r);
        const __m128i y = _mm_unpacklo_epi64(LowBytes(in, left), LowBytes(in, left + 64));
        const __m128i u8 = LowBytes(in, 256 + (r >> 1) * 8), v8 = LowBytes(in, 320 + (r >> 1) * 8);
        const __m128i u = _mm_unpacklo_epi8(u8, u8), v = _mm_unpacklo_epi8(v8, v8);
        __m128i* p = reinterpret_cast<__m128i*>(base + r * rowBytes);
        for (int t = 0; t < 3; t++)
            _mm_storeu_si128(p + t, _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(y, m.y[t]), _mm_shuffle_epi8(u, m.u[t])),
                                                 _mm_shuffle_epi8(v, m.v[t])));
    }
}

// StoreShuffled two rows at once, one in each 128-bit lane: a row pair
// shares its chroma row, and the byte shuffles stay within their lanes.
template <class V>
__attribute__((target("avx2"))) void StoreWide(uint8_t* base, size_t rowBytes, const V& in) {
    const Masks m = JoinMasks();
    // Row r's bytes from dwords 0, 4, 2, 6 of the packs below, row r + 1's from 1, 5, 3, 7.
    const __m256i rows = _mm256_setr_epi32(0, 4, 2, 6, 1, 5, 3, 7);
    __m256i my[3], mu[3], mv[3];
    for (int t = 0; t < 3; t++) {
        my[t] = _mm256_broadcastsi128_si256(m.y[t]);
        mu[t] = _mm256_broadcastsi128_si256(m.u[t]);
        mv[t] = _mm256_broadcastsi128_si256(m.v[t]);
    }
    for (int r = 0; r < 16; r += 2) {
        const int top = LumaRow(r), bottom = LumaRow(r + 1);
        const __m256i left = _mm256_packs_epi32(in.at8(top), in.at8(bottom));
        const __m256i right = _mm256_packs_epi32(in.at8(top + 64), in.at8(bottom + 64));
        const __m256i y = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(left, right), rows);
        const __m128i u8 = LowBytes(in, 256 + (r >> 1) * 8), v8 = LowBytes(in, 320 + (r >> 1) * 8);
        const __m256i u = _mm256_broadcastsi128_si256(_mm_unpacklo_epi8(u8, u8));
        const __m256i v = _mm256_broadcastsi128_si256(_mm_unpacklo_epi8(v8, v8));
        auto* p = reinterpret_cast<__m128i*>(base + r * rowBytes);
        auto* q = reinterpret_cast<__m128i*>(base + (r + 1) * rowBytes);
        for (int t = 0; t < 3; t++) {
            const __m256i out = _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(y, my[t]), _mm256_shuffle_epi8(u, mu[t])),
                                                _mm256_shuffle_epi8(v, mv[t]));
            _mm_storeu_si128(p + t, _mm256_castsi256_si128(out));
            _mm_storeu_si128(q + t, _mm256_extracti128_si256(out, 1));
        }
    }
}

}  // namespace

void FetchMacroblock(int32_t* blocks, const uint8_t* plane, int mbx, int mby, int stride) {
    (gLevel >= 2 ? FetchWide<false> : gLevel == 1 ? FetchShuffled<false> : FetchLanes<false>)(blocks, plane, mbx, mby,
                                                                                            stride);
}

void FetchReferenceMacroblock(int32_t* blocks, const uint8_t* plane, int mbx, int mby, int stride) {
    (gLevel >= 2 ? FetchWide<true> : gLevel == 1 ? FetchShuffled<true> : FetchLanes<true>)(blocks, plane, mbx, mby,
                                                                                         stride);
}

void StoreMacroblock(const VideoStream* stream, uint8_t* plane, const int32_t* blocks, int mbx, int mby) {
    const size_t rowBytes = static_cast<size_t>(stream->stride) * 3;
    StoreMacroblockAt(plane + MacroblockStart(stream->stride, mbx, mby), rowBytes, blocks);
}

void StoreMacroblockAt(uint8_t* base, size_t rowBytes, const int32_t* blocks) {
    const Values in{blocks};
    (gLevel >= 2   ? StoreWide<Values>
     : gLevel == 1 ? StoreShuffled<Values>
                   : StoreLanesRow<Values>)(base, rowBytes, in);
}

void LayOutSum(uint8_t* pixels, const int32_t* a, const int32_t* b) {
    const Sums in{a, b};
    (gLevel >= 2 ? StoreWide<Sums> : gLevel == 1 ? StoreShuffled<Sums> : StoreLanesRow<Sums>)(pixels, 48, in);
}

void CopyPixels(const VideoStream* stream, uint8_t* plane, const uint8_t* pixels, int mbx, int mby) {
    const size_t rowBytes = static_cast<size_t>(stream->stride) * 3;
    uint8_t* base = plane + MacroblockStart(stream->stride, mbx, mby);
    for (int r = 0; r < 16; r++) std::memcpy(base + r * rowBytes, pixels + 48 * r, 48);
}

void CopyMacroblock(const VideoStream* stream, uint8_t* dst, const uint8_t* src, int mbx, int mby) {
    const size_t rowBytes = static_cast<size_t>(stream->stride) * 3;
    const size_t start = MacroblockStart(stream->stride, mbx, mby);
    for (int r = 0; r < 16; r++) std::memcpy(dst + start + r * rowBytes, src + start + r * rowBytes, 48);
}

void UseVectorPlanes(int level) { gLevel = level < 0 ? 0 : level < gWidest ? level : gWidest; }

int VectorPlanesLevel() { return gLevel; }
