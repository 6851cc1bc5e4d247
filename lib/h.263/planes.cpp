#include "h.263/planes.h"

#include <tmmintrin.h>

#include <cstring>

namespace {

// Y, U and V of four ARGB pixels as 32-bit lanes: pmaddwd forms the (alpha,
// red) and (green, blue) products of each pixel, the pair sums are the
// integer formulas of ConvertRgbaToYuv.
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
    const __m128i bias = _mm_set1_epi32(32768);
    return {_mm_srai_epi32(sum(_mm_setr_epi16(0, 76, 150, 29, 0, 76, 150, 29)), 8),
            _mm_srai_epi32(_mm_add_epi32(sum(_mm_setr_epi16(0, -43, -84, 128, 0, -43, -84, 128)), bias), 8),
            _mm_srai_epi32(_mm_add_epi32(sum(_mm_setr_epi16(0, 128, -107, -20, 0, 128, -107, -20)), bias), 8)};
}

inline void ConvertPixel(const uint8_t* s, uint8_t* d) {
    const int r = s[1], g = s[2], b = s[3];
    // All three sums stay non-negative, so the shifts need no care.
    d[0] = static_cast<uint8_t>((76 * r + 150 * g + 29 * b) >> 8);
    d[1] = static_cast<uint8_t>((128 * b - 43 * r - 84 * g + 32768) >> 8);
    d[2] = static_cast<uint8_t>((128 * r - 107 * g - 20 * b + 32768) >> 8);
}

void ConvertRows(uint8_t* plane, const uint8_t* rgba, int stride, int srcstride, int srcwidth, int srcheight) {
    for (int y = 0; y < srcheight; y++) {
        const uint8_t* s = rgba + static_cast<size_t>(y) * srcstride * 4;
        uint8_t* d = plane + static_cast<size_t>(y) * stride * 3;
        int x = 0;
        for (; x + 4 <= srcwidth; x += 4, s += 16, d += 12) {
            const Yuv4 c = Convert4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)));
            alignas(16) int32_t Y[4], U[4], V[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(Y), c.y);
            _mm_store_si128(reinterpret_cast<__m128i*>(U), c.u);
            _mm_store_si128(reinterpret_cast<__m128i*>(V), c.v);
            for (int i = 0; i < 4; i++) {
                d[i * 3] = static_cast<uint8_t>(Y[i]);
                d[i * 3 + 1] = static_cast<uint8_t>(U[i]);
                d[i * 3 + 2] = static_cast<uint8_t>(V[i]);
            }
        }
        for (; x < srcwidth; x++, s += 4, d += 3) ConvertPixel(s, d);
    }
}

// The same with the twelve output bytes of four pixels put in order by one
// byte shuffle.
__attribute__((target("ssse3"))) void ConvertRowsShuffled(uint8_t* plane, const uint8_t* rgba, int stride,
                                                          int srcstride, int srcwidth, int srcheight) {
    const __m128i order = _mm_setr_epi8(0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11, -1, -1, -1, -1);
    for (int y = 0; y < srcheight; y++) {
        const uint8_t* s = rgba + static_cast<size_t>(y) * srcstride * 4;
        uint8_t* d = plane + static_cast<size_t>(y) * stride * 3;
        int x = 0;
        for (; x + 4 <= srcwidth; x += 4, s += 16, d += 12) {
            const Yuv4 c = Convert4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)));
            // Every value is 0..255, so the saturating packs keep it.
            const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(c.y, c.u), _mm_packs_epi32(c.v, c.v));
            const __m128i out = _mm_shuffle_epi8(bytes, order);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(d), out);
            const int32_t tail = _mm_cvtsi128_si32(_mm_srli_si128(out, 8));
            std::memcpy(d + 8, &tail, 4);
        }
        for (; x < srcwidth; x++, s += 4, d += 3) ConvertPixel(s, d);
    }
}

const bool gHaveSsse3 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3") != 0;
}();

}  // namespace

void ConvertRgbaToYuv(uint8_t* plane, const uint8_t* rgba, int stride, int srcstride, int srcwidth,
                      int srcheight) {
    (gHaveSsse3 ? ConvertRowsShuffled : ConvertRows)(plane, rgba, stride, srcstride, srcwidth, srcheight);
}

void FetchMacroblock(int32_t* blocks, const uint8_t* plane, int mbx, int mby, int stride) {
    const size_t rowBytes = static_cast<size_t>(stride) * 3;
    const uint8_t* base = plane + (static_cast<size_t>(mby) * 16 * stride + mbx * 16) * 3;
    for (int r = 0; r < 16; r++) {
        const uint8_t* p = base + r * rowBytes;
        int32_t* luma = blocks + (r >> 3) * 128 + (r & 7) * 8;
        for (int c = 0; c < 8; c++) luma[c] = p[c * 3];
        for (int c = 0; c < 8; c++) luma[64 + c] = p[(c + 8) * 3];
    }
    for (int r = 0; r < 8; r++) {
        const uint8_t* p0 = base + 2 * r * rowBytes;
        const uint8_t* p1 = p0 + rowBytes;
        for (int c = 0; c < 8; c++) {
            const int o = c * 6;
            blocks[256 + r * 8 + c] = (p0[o + 1] + p0[o + 4] + p1[o + 1] + p1[o + 4]) >> 2;
            blocks[320 + r * 8 + c] = (p0[o + 2] + p0[o + 5] + p1[o + 2] + p1[o + 5]) >> 2;
        }
    }
}

void StoreMacroblock(const VideoStream* stream, uint8_t* plane, const int32_t* blocks, int mbx, int mby) {
    const size_t rowBytes = static_cast<size_t>(stream->stride) * 3;
    uint8_t* base = plane + (static_cast<size_t>(mby) * 16 * stream->stride + mbx * 16) * 3;
    for (int r = 0; r < 16; r++) {
        uint8_t* p = base + r * rowBytes;
        const int32_t* left = blocks + (r >> 3) * 128 + (r & 7) * 8;
        const int32_t* right = left + 64;
        const int32_t* u = blocks + 256 + (r >> 1) * 8;
        const int32_t* v = blocks + 320 + (r >> 1) * 8;
        // Two pixels at a time: they share one chroma sample.
        for (int h = 0; h < 2; h++) {
            const int32_t* luma = h ? right : left;
            for (int c = 0; c < 4; c++) {
                uint8_t* q = p + (h * 4 + c) * 6;
                q[0] = static_cast<uint8_t>(luma[2 * c]);
                q[3] = static_cast<uint8_t>(luma[2 * c + 1]);
                q[1] = q[4] = static_cast<uint8_t>(u[h * 4 + c]);
                q[2] = q[5] = static_cast<uint8_t>(v[h * 4 + c]);
            }
        }
    }
}

void CopyMacroblock(const VideoStream* stream, uint8_t* dst, const uint8_t* src, int mbx, int mby) {
    const size_t rowBytes = static_cast<size_t>(stream->stride) * 3;
    const size_t start = (static_cast<size_t>(mby) * 16 * stream->stride + mbx * 16) * 3;
    for (int r = 0; r < 16; r++) std::memcpy(dst + start + r * rowBytes, src + start + r * rowBytes, 48);
}
