// Which of a block's 64 levels are non-zero, as one 64-bit mask (bit p for
// position p), so that the coders can visit only the levels that count.
#pragma once

#include <emmintrin.h>

#include <cstdint>

// Values must lie in -32768..32767 (levels and dequantised values do): the
// saturating packs keep every non-zero value non-zero.
inline uint64_t NonZeroMask(const int32_t* block) {
    const __m128i zero = _mm_setzero_si128();
    uint64_t mask = 0;
    for (int q = 0; q < 4; q++) {
        const __m128i* p = reinterpret_cast<const __m128i*>(block + 16 * q);
        const __m128i a = _mm_packs_epi32(_mm_loadu_si128(p), _mm_loadu_si128(p + 1));
        const __m128i b = _mm_packs_epi32(_mm_loadu_si128(p + 2), _mm_loadu_si128(p + 3));
        const __m128i bytes = _mm_packs_epi16(a, b);
        const unsigned zeros = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, zero)));
        mask |= static_cast<uint64_t>(~zeros & 0xFFFFu) << (16 * q);
    }
    return mask;
}
