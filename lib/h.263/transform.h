// Block transforms and quantisation of the video encoder.
//
// Two forward paths that are not interchangeable: intra blocks take the
// matrix DCT with rounding and a separate quantiser with the intra DC rule;
// inter residuals take a butterfly DCT with the quantiser folded into its
// second pass (no rounding, DC treated like any other coefficient). Levels
// leave both clamped to -kLevelLimit..kLevelLimit. All arithmetic is double precision in a
// fixed order; the library is built without contraction so that every
// machine gets the same bits, and the vector code computes each value with
// exactly the operations of the scalar definition.
#pragma once

#include <emmintrin.h>

#include <cstdint>

// The largest level magnitude, what the 11-bit escape form holds. A level
// is the coefficient over 2 * quant, truncated, and no coefficient of
// residuals within -255..255 exceeds 2040 (their DC; intra AC stay below
// 925), so only quantisers below 8 give levels beyond 127.
constexpr int kLevelLimit = 1023;

// zigzag[natural index] = scan position. In a namespace as the code tables
// are (bitstream.h).
namespace h263 {
extern const uint8_t zigzag[64];
}  // namespace h263
using h263::zigzag;

// Natural order in and out, in place; (0.25 * X + 0.5) truncated.
void ForwardDct(int32_t* block);
void InverseDct(int32_t* block);
// Natural order in, scan order out, in place.
void ZigzagBlock(int32_t* block);
// Makes the process-wide cache hold K[k] / (8 * quant); nothing when it already does.
void SetQuantScale(int quant);
// Residual in natural order to unclamped levels in scan order; needs
// SetQuantScale for the current quantiser first.
void ForwardDctQuantize(const int32_t* src, int32_t* dst);
// Coefficients in scan order to levels in scan order (intra: DC rule at 0).
void QuantizeBlock(const int32_t* src, int32_t* dst, int intra, int quant);
// 8 * level, 1024 for level 255.
int DequantizeIntraDC(int level);
// Levels to coefficient values, scan order, in place; clamped to -2048..2047.
void DequantizeBlock(int32_t* block, int intra, int quant);
// Block set of samples (intra) or residuals (inter) to levels in scan order.
// The intra path transforms `blocks` in place as a side effect.
void TransformAndQuantize(int32_t* blocks, int32_t* levels, int intra, int quant);
// Sums over a block of residuals that bound its coefficients: of |x|, of x
// and of x^2; inRange when every value lies in -2048..2048, where the sums
// hold them (beyond it they mean nothing).
struct ResidualSums {
    int absolute, total, squares;
    bool inRange;
};
inline int LaneSum(__m128i x) {  // the four 32-bit lanes' sum
    x = _mm_add_epi32(x, _mm_srli_si128(x, 8));
    return _mm_cvtsi128_si32(_mm_add_epi32(x, _mm_srli_si128(x, 4)));
}
// Inline: the coders call it for every block, right after the residual is formed.
inline ResidualSums SumResidual(const int32_t* block) {
    // Eight values a row in 16-bit lanes (saturated beyond the range, which
    // the range test still sees), their sums widened to 32 bits each row.
    const __m128i ones = _mm_set1_epi16(1), high = _mm_set1_epi16(2048), low = _mm_set1_epi16(-2048);
    __m128i absolute = _mm_setzero_si128(), total = absolute, squares = absolute, outside = absolute;
    for (int i = 0; i < 64; i += 8) {
        const __m128i v = _mm_packs_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + i)),
                                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + i + 4)));
        outside = _mm_or_si128(outside, _mm_or_si128(_mm_cmpgt_epi16(v, high), _mm_cmplt_epi16(v, low)));
        const __m128i sign = _mm_srai_epi16(v, 15);
        absolute = _mm_add_epi32(absolute, _mm_madd_epi16(_mm_sub_epi16(_mm_xor_si128(v, sign), sign), ones));
        total = _mm_add_epi32(total, _mm_madd_epi16(v, ones));
        squares = _mm_add_epi32(squares, _mm_madd_epi16(v, v));
    }
    return {LaneSum(absolute), LaneSum(total), LaneSum(squares), _mm_movemask_epi8(outside) == 0};
}
// SumResidual of a block known to lie within -2048..2048, with the widest
// vectors in force (the same sums).
ResidualSums SumResidualInRange(const int32_t* block);
// Whether the inter rule gives a residual block with these sums no level
// but zeros at quantiser `quant`: no coefficient reaches 2 * quant.
bool HasNoInterLevels(const ResidualSums& sums, int quant);
// ForwardDctQuantize at quantiser 1 (each coefficient / 2, truncated, in
// natural order: the caller reorders only the few levels it keeps) of residuals, exact for every value whose magnitude exceeds
// `small`; the others come out as some value of magnitude at most `small`.
// What a coder that needs only the larger values to the unit asks for: most
// blocks take a cheaper estimate. Returns whether some value exceeds
// `small` in magnitude (most blocks have none, and need nothing further).
bool ResidualHalves(const int32_t* src, int32_t* dst, int small);
// The levels TransformAndQuantize gives an intra block set of samples in
// 0..255, leaving `blocks` as it is; most blocks take a cheaper estimate of
// their coefficients that is exact where the levels depend on it.
void IntraLevels(const int32_t* blocks, int32_t* levels, int quant);
void DequantizeBlocks(int32_t* blocks, int intra, int quant);
// Scan order to natural order, then InverseDct, for each of the six blocks.
void InverseTransformBlocks(int32_t* blocks);
// For tests: the widest vectors the transforms may use, 0 (two lanes), 1
// (four, AVX2) or 2 (eight, AVX-512); by default the widest the processor
// has. Every width gives the same results.
void UseWideTransforms(int level);
// The level that H263_LEVEL asks for (0 SSE2, 1 AVX2, 2 AVX-512, the
// default), so that one machine can run the encoder as the smaller ones do;
// the transforms and the plane code start at it, as far as the processor
// has it.
int RequestedVectorLevel();
// DequantizeBlocks then InverseTransformBlocks, given NonZeroMask of each
// block of levels (blockmask.h), which the coder has already computed.
void RebuildBlocks(int32_t* blocks, const uint64_t* masks, int intra, int quant);
// Clamps all 384 values to 0..255.
void ClampBlocks(int32_t* blocks);
// a[i] -= b[i] for all 384 values.
void SubtractBlocks(int32_t* a, const int32_t* b);
// recon[i] + predict[i], clamped to 0..255, into recon for all 384 values.
void AddPredictionBlocks(int32_t* recon, const int32_t* predict);

// Sets `chunks` 16-byte chunks at p to copies of `value` with vector
// stores. The compiler turns a plain loop or a memset of a block's size
// into a string store, whose start-up costs more than the stores; the
// value hidden from it keeps them as they are.
inline void FillChunks(void* p, int chunks, int32_t value) {
    __m128i v = _mm_set1_epi32(value);
    __asm__("" : "+x"(v));
    for (int i = 0; i < chunks; i++) _mm_storeu_si128(static_cast<__m128i*>(p) + i, v);
}
