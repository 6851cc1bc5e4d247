#include "h.263/motion.h"

#include <emmintrin.h>
#include <tmmintrin.h>

#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "h.263/bitstream.h"
#include "h.263/planes.h"
#include "h.263/blockmask.h"
#include "h.263/transform.h"
#include <tagwright/mem.h>

// Only SSE2 (the x86-64 baseline) is used in the search, so every vector
// level of the encoder searches the same vectors; the luma copy takes SSSE3
// where the processor has it, which moves the same bytes.

namespace {

// The dead zone of QuantizeResidual, in 32nds of a quantiser step, and the
// price of a bit in the block decision, in quarters of quant^2 of squared
// error. Tuned together with the macroblock decision (frame.cpp) on the
// camera pan of bench/h263 at quantiser 13.
constexpr int kDeadZone32 = 6;
constexpr int kBitPrice4 = 3;
// Blocks whose sum of |residual| stays below kZeroSum (step + off) are sent
// without levels (QuantizeResidual); tuned on the same pan.
constexpr int kZeroSum = 8;

// The stream's `motion` buffer: the packed reference luma (width * height
// bytes, a multiple of 256, so the vectors after it stay aligned), then the
// previous frame's vectors, bbx * bby each, then the count of luma rows
// packed so far in this frame.
size_t LumaBytes(const VideoStream* stream) { return static_cast<size_t>(stream->width) * stream->height; }
size_t VectorCount(const VideoStream* stream) { return static_cast<size_t>(stream->bbx) * stream->bby; }
int32_t* LastX(const VideoStream* stream) { return reinterpret_cast<int32_t*>(stream->motion + LumaBytes(stream)); }
int32_t* LastY(const VideoStream* stream) { return LastX(stream) + VectorCount(stream); }
int32_t* PackedRows(const VideoStream* stream) { return LastY(stream) + VectorCount(stream); }

// Sad16 that may stop once the sum reaches `bound` (checked after eight
// rows; most whole-pixel candidates come close enough to the best that an
// earlier look rarely pays): the result is then some value of at least
// `bound`, which is all that a search needing less than `bound` has to know.
int Sad16Below(const uint8_t* source, const uint8_t* ref, int stride, int bound) {
    __m128i sum = _mm_setzero_si128(), odd = _mm_setzero_si128();  // two chains: even and odd rows
    auto rows = [&](int r) {
        for (int k = r; k < r + 8; k += 2, ref += 2 * stride) {
            const __m128i a = _mm_load_si128(reinterpret_cast<const __m128i*>(source + 16 * k));
            const __m128i b = _mm_load_si128(reinterpret_cast<const __m128i*>(source + 16 * k + 16));
            sum = _mm_add_epi64(sum, _mm_sad_epu8(a, _mm_loadu_si128(reinterpret_cast<const __m128i*>(ref))));
            odd = _mm_add_epi64(odd, _mm_sad_epu8(b, _mm_loadu_si128(reinterpret_cast<const __m128i*>(ref + stride))));
        }
    };
    auto total = [&] {
        const __m128i s = _mm_add_epi64(sum, odd);
        return _mm_cvtsi128_si32(s) + _mm_cvtsi128_si32(_mm_srli_si128(s, 8));
    };
    rows(0);
    const int partial = total();
    if (partial >= bound) return partial;
    rows(8);
    return total();
}

// The luma of a source block set (blocks 0..3, values 0..255) as 16 rows of 16 bytes.
void PackSourceLuma(uint8_t* out, const int32_t* source) {
    for (int j = 0; j < 16; j++) {
        const int32_t* left = source + (j >> 3) * 128 + (j & 7) * 8;
        const int32_t* right = left + 64;
        const __m128i l = _mm_packs_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(left)),
                                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(left + 4)));
        const __m128i r = _mm_packs_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(right)),
                                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(right + 4)));
        _mm_store_si128(reinterpret_cast<__m128i*>(out + 16 * j), _mm_packus_epi16(l, r));
    }
}

// (a + b + c + d + 2) >> 2 bytewise. Two averages in a row round up twice:
// with p = avg(a, b), q = avg(c, d), a + b + c + d = 2 (p + q) - s for s
// the number of odd pair sums, so the mean is avg(p, q) less one exactly
// when p + q is odd and some pair sum is odd.
inline __m128i Average4(__m128i a, __m128i b, __m128i c, __m128i d) {
    const __m128i ab = _mm_avg_epu8(a, b), cd = _mm_avg_epu8(c, d);
    const __m128i odd = _mm_and_si128(_mm_or_si128(_mm_xor_si128(a, b), _mm_xor_si128(c, d)), _mm_xor_si128(ab, cd));
    return _mm_sub_epi8(_mm_avg_epu8(ab, cd), _mm_and_si128(odd, _mm_set1_epi8(1)));
}

// The rows of the 16x16 luma prediction at half-pixel offset (hx, hy) from
// `ref` (its top-left whole pixel), one after the other: the decoders'
// rounding, (a + b + 1) >> 1 and (a + b + c + d + 2) >> 2. One kernel per
// offset; a vertical half keeps the row below for the next row's top.
template <int hx, int hy>
class PredictedRows {
public:
    PredictedRows(const uint8_t* ref, int stride) : p_(ref), stride_(stride) {
        if (hy) top_ = Load(p_), topRight_ = hx ? Load(p_ + 1) : top_;
    }
    __m128i Next() {
        __m128i row;
        if constexpr (!hy) {
            row = hx ? _mm_avg_epu8(Load(p_), Load(p_ + 1)) : Load(p_);  // avg is (a + b + 1) >> 1
        } else {
            const __m128i next = Load(p_ + stride_), nextRight = hx ? Load(p_ + stride_ + 1) : next;
            row = hx ? Average4(top_, topRight_, next, nextRight) : _mm_avg_epu8(top_, next);
            top_ = next, topRight_ = nextRight;
        }
        p_ += stride_;
        return row;
    }

private:
    static __m128i Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    const uint8_t* p_;
    ptrdiff_t stride_;
    __m128i top_ = _mm_setzero_si128(), topRight_ = top_;
};

// Sad16Below against the half-pixel prediction, without storing it.
template <int hx, int hy>
int HalfSadBelow(const uint8_t* source, const uint8_t* ref, int stride, int bound) {
    PredictedRows<hx, hy> rows(ref, stride);
    __m128i sum = _mm_setzero_si128();
    for (int r = 0; r < 16; r += 4) {
        for (int k = r; k < r + 4; k++) {
            const __m128i a = _mm_load_si128(reinterpret_cast<const __m128i*>(source + 16 * k));
            sum = _mm_add_epi64(sum, _mm_sad_epu8(a, rows.Next()));
        }
        const int partial = _mm_cvtsi128_si32(sum) + _mm_cvtsi128_si32(_mm_srli_si128(sum, 8));
        if (partial >= bound) return partial;
    }
    return _mm_cvtsi128_si32(sum) + _mm_cvtsi128_si32(_mm_srli_si128(sum, 8));
}

int HalfSad16Below(const uint8_t* source, const uint8_t* ref, int stride, int hx, int hy, int bound) {
    if (!hy) return (hx ? HalfSadBelow<1, 0> : HalfSadBelow<0, 0>)(source, ref, stride, bound);
    return (hx ? HalfSadBelow<1, 1> : HalfSadBelow<0, 1>)(source, ref, stride, bound);
}

// One macroblock's search. Costs are SAD + lambda * vector bits, the
// penalty real encoders use with SAD; lambda follows the quantiser, since
// a coarser quantiser makes the bits of a vector weigh more against the
// residual's.
class Search {
public:
    Search(const VideoStream* stream, const int32_t* source, int mbx, int mby, int px, int py)
        : stride_(stream->width), px_(px), py_(py), lambda_(stream->quant), w_(SearchWindow(stream, mbx, mby)) {
        PackSourceLuma(source_, source);
        FillChunks(visited_, 8, 0);
        base_ = stream->motion + static_cast<size_t>(mby) * 16 * stride_ + mbx * 16;
        // The whole-pixel window: half-pixel bounds halved towards the inside.
        fx0_ = -(-w_.x0 >> 1), fx1_ = w_.x1 >> 1, fy0_ = -(-w_.y0 >> 1), fy1_ = w_.y1 >> 1;
    }

    // Considers the whole-pixel vector (fx, fy), clamped into the window.
    void Candidate(int fx, int fy) {
        fx = fx < fx0_ ? fx0_ : fx > fx1_ ? fx1_ : fx;
        fy = fy < fy0_ ? fy0_ : fy > fy1_ ? fy1_ : fy;
        Visit(fx, fy);
    }

    // Small diamond steps from the best candidate until none improves.
    void Diamond() {
        static constexpr int kSteps[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
        for (int round = 0; round < 32; round++) {
            const int cx = bx_, cy = by_;
            for (const auto& s : kSteps) {
                const int x = cx + s[0], y = cy + s[1];
                if (x < fx0_ || x > fx1_ || y < fy0_ || y > fy1_) continue;
                Visit(x, y);
            }
            if (bx_ == cx && by_ == cy) return;
        }
    }

    // The half-pixel neighbours of the best whole-pixel vector, the result
    // in half pixels: the four on the axes, then only the diagonal between
    // the better of each pair, where the error surface slopes both ways,
    // and only once an axis neighbour has beaten the whole pixel. Returns the SAD there: the winner's cost is always summed in full.
    int RefineHalf(int* vx, int* vy) {
        const int cx = 2 * bx_, cy = 2 * by_;
        int best = cost_, hx = cx, hy = cy;
        int costs[4];  // left, right, up, down
        static constexpr int kAxes[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
        for (int k = 0; k < 4; k++) {
            costs[k] = HalfCost(cx + kAxes[k][0], cy + kAxes[k][1], best);
            if (costs[k] < best) best = costs[k], hx = cx + kAxes[k][0], hy = cy + kAxes[k][1];
        }
        const int dx = costs[0] <= costs[1] ? -1 : 1, dy = costs[2] <= costs[3] ? -1 : 1;
        if (hx != cx || hy != cy) {
            const int diagonal = HalfCost(cx + dx, cy + dy, best);
            if (diagonal < best) best = diagonal, hx = cx + dx, hy = cy + dy;
        }
        *vx = hx;
        *vy = hy;
        return best - lambda_ * VectorBits(hx, hy);
    }

private:
    // MvdIndex without its range check, inlined: vector and predictor both
    // lie in -32..31 here, and the difference wraps modulo 64 as there.
    int VectorBits(int vx, int vy) const {
        return mvd_codes[(vx - px_ + 32) & 63].len + mvd_codes[(vy - py_ + 32) & 63].len;
    }
    // The cost of half-pixel vector (x, y), or some value not below `bound`
    // when it cannot beat it; INT_MAX outside the window.
    int HalfCost(int x, int y, int bound) const {
        if (x < w_.x0 || x > w_.x1 || y < w_.y0 || y > w_.y1) return INT_MAX;
        const int penalty = lambda_ * VectorBits(x, y);
        if (penalty >= bound) return penalty;
        const uint8_t* ref = base_ + static_cast<ptrdiff_t>(y >> 1) * stride_ + (x >> 1);
        return HalfSad16Below(source_, ref, stride_, x & 1, y & 1, bound - penalty) + penalty;
    }
    // The cost of (fx, fy), or some value not below the best cost when it
    // cannot beat it.
    int FullCost(int fx, int fy) const {
        const int penalty = lambda_ * VectorBits(2 * fx, 2 * fy);
        if (penalty >= cost_) return penalty;
        return Sad16Below(source_, base_ + static_cast<ptrdiff_t>(fy) * stride_ + fx, stride_, cost_ - penalty) +
               penalty;
    }
    // A vector seen before cannot win again (the comparison is strict), so
    // its cost is not computed twice: candidates repeat each other where the
    // scene moves as one, and diamond steps come back to where they were.
    void Visit(int fx, int fy) {
        const unsigned bit = static_cast<unsigned>((fy + 16) * 32 + fx + 16);
        if (visited_[bit >> 6] >> (bit & 63) & 1) return;
        visited_[bit >> 6] |= uint64_t{1} << (bit & 63);
        const int cost = FullCost(fx, fy);
        if (cost < cost_) cost_ = cost, bx_ = fx, by_ = fy;
    }

    alignas(16) uint8_t source_[256];
    alignas(16) uint64_t visited_[16];  // whole-pixel vectors -16..15 each way, row-major
    const uint8_t* base_;  // the macroblock's top-left pixel in the packed reference
    int stride_, px_, py_, lambda_;
    MotionWindow w_;
    int fx0_, fx1_, fy0_, fy1_;
    int bx_ = 0, by_ = 0, cost_ = 1 << 30;
};

// luma[i] = plane[3 i]: every third byte, 16 at a time from 48 with SSSE3
// byte shuffles. The count is a multiple of 256 (whole macroblocks).
__attribute__((target("ssse3"))) void PackLumaShuffled(uint8_t* luma, const uint8_t* plane, size_t count) {
    const __m128i m0 = _mm_setr_epi8(0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i m1 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14, -1, -1, -1, -1, -1);
    const __m128i m2 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1, 4, 7, 10, 13);
    for (size_t i = 0; i < count; i += 16, plane += 48) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(plane));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(plane + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(plane + 32));
        const __m128i y = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, m0), _mm_shuffle_epi8(b, m1)),
                                       _mm_shuffle_epi8(c, m2));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(luma + i), y);
    }
}

// The same with SSE2 alone, 16 bytes from 48 in two merging steps. Words
// first: word j of the stream with its high byte taken from word j + 1
// holds bytes 2j and 2j + 3, so word 3m holds bytes 6m and 6m + 3, the
// pair wanted. Then dwords likewise: dword i with its high word from dword
// i + 1 holds words 2i and 2i + 3, so dwords 0, 3, 6 and 9 hold words 0, 3,
// ..., 21, which four dword shuffles put in order.
void PackLumaMerged(uint8_t* luma, const uint8_t* plane, size_t count) {
    const __m128i lowBytes = _mm_set1_epi16(0x00FF), lowWords = _mm_set1_epi32(0xFFFF);
    // (x & low) | (next & ~low): the low part of each lane from x, the high part from next.
    auto merge = [](__m128i x, __m128i next, __m128i low) {
        return _mm_or_si128(_mm_and_si128(x, low), _mm_andnot_si128(low, next));
    };
    for (size_t i = 0; i < count; i += 16, plane += 48) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(plane));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(plane + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(plane + 32));
        const __m128i za = merge(a, _mm_or_si128(_mm_srli_si128(a, 2), _mm_slli_si128(b, 14)), lowBytes);
        const __m128i zb = merge(b, _mm_or_si128(_mm_srli_si128(b, 2), _mm_slli_si128(c, 14)), lowBytes);
        const __m128i zc = merge(c, _mm_srli_si128(c, 2), lowBytes);
        const __m128i fa = merge(za, _mm_or_si128(_mm_srli_si128(za, 4), _mm_slli_si128(zb, 12)), lowWords);
        const __m128i fb = merge(zb, _mm_srli_si128(zb, 4), lowWords);
        const __m128i fc = merge(zc, _mm_srli_si128(zc, 4), lowWords);
        const __m128i first = _mm_shuffle_epi32(fa, _MM_SHUFFLE(0, 0, 3, 0));  // dwords 0, 3
        const __m128i second = _mm_unpacklo_epi32(_mm_shuffle_epi32(fb, _MM_SHUFFLE(0, 0, 0, 2)),
                                                  _mm_shuffle_epi32(fc, _MM_SHUFFLE(0, 0, 0, 1)));  // 6, 9
        _mm_storeu_si128(reinterpret_cast<__m128i*>(luma + i), _mm_unpacklo_epi64(first, second));
    }
}

void PackLuma(uint8_t* luma, const uint8_t* plane, size_t count) {
    (VectorPlanesLevel() >= 1 ? PackLumaShuffled : PackLumaMerged)(luma, plane, count);
}

// Chroma row r of a prediction from the row means of interleaved plane
// bytes (`mean`: bytes 0..15, 16..31 and 29..44 of them): U is bytes 6c + 1,
// V bytes 6c + 2, for c = 0..7.
__attribute__((target("ssse3"))) void PickChromaShuffled(int32_t* u, int32_t* v, const __m128i mean[3]) {
    const __m128i m0 = _mm_setr_epi8(1, 7, 13, -1, -1, -1, -1, -1, 2, 8, 14, -1, -1, -1, -1, -1);
    const __m128i m1 = _mm_setr_epi8(-1, -1, -1, 3, 9, 15, -1, -1, -1, -1, -1, 4, 10, -1, -1, -1);
    const __m128i m2 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, 8, 14, -1, -1, -1, -1, -1, 3, 9, 15);
    const __m128i uv = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(mean[0], m0), _mm_shuffle_epi8(mean[1], m1)),
                                    _mm_shuffle_epi8(mean[2], m2));
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo = _mm_unpacklo_epi8(uv, zero), hi = _mm_unpackhi_epi8(uv, zero);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(u), _mm_unpacklo_epi16(lo, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(u + 4), _mm_unpackhi_epi16(lo, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(v), _mm_unpacklo_epi16(hi, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(v + 4), _mm_unpackhi_epi16(hi, zero));
}

void PickChroma(int32_t* u, int32_t* v, const __m128i mean[3]) {
    alignas(16) uint8_t bytes[48];
    _mm_store_si128(reinterpret_cast<__m128i*>(bytes), mean[0]);
    _mm_store_si128(reinterpret_cast<__m128i*>(bytes + 16), mean[1]);
    _mm_store_si128(reinterpret_cast<__m128i*>(bytes + 32), _mm_srli_si128(mean[2], 3));
    for (int c = 0; c < 8; c++) u[c] = bytes[6 * c + 1], v[c] = bytes[6 * c + 2];
}

// Packs the reference luma down to where macroblock row mby's search and
// prediction read (32 half pixels below it, and the row a half position
// adds), a little ahead of the coder, which reads those refpic rows soon
// after: a whole-frame pass at the start would fetch the plane twice.
void PackRowsFor(const VideoStream* stream, int mby) {
    int32_t* packed = PackedRows(stream);
    const int rows = 16 * (mby + 3) < stream->height ? 16 * (mby + 3) : stream->height;
    if (*packed >= rows) return;
    const size_t start = static_cast<size_t>(*packed) * stream->width;
    PackLuma(stream->motion + start, stream->refpic + 3 * start, static_cast<size_t>(rows - *packed) * stream->width);
    *packed = rows;
}

}  // namespace

MotionWindow SearchWindow(const VideoStream* stream, int mbx, int mby) {
    return {mbx == 0 ? 0 : -32, mbx == stream->bbx - 1 ? 0 : 31, mby == 0 ? 0 : -32,
            mby == stream->bby - 1 ? 0 : 31};
}

void BeginMotionFrame(VideoStream* stream) {
    const size_t lumaBytes = LumaBytes(stream), vectors = VectorCount(stream);
    if (!vectors) return;
    if (!stream->motion) {
        // The vectors in mvx and mvy are not set before a stream's first
        // predicted frame: the first temporal candidates are zero.
        stream->motion = static_cast<uint8_t*>(swf_AllocZero(lumaBytes + (2 * vectors + 1) * sizeof(int32_t)));
    } else {
        // After an intra frame these are the vectors of the predicted frame
        // before it, which still say how the scene moves.
        std::memcpy(LastX(stream), stream->mvx, vectors * sizeof(int32_t));
        std::memcpy(LastY(stream), stream->mvy, vectors * sizeof(int32_t));
    }
    *PackedRows(stream) = 0;
}


int SearchMotion(const VideoStream* stream, const int32_t* source, int mbx, int mby, int px, int py, int* vx,
                 int* vy) {
    PackRowsFor(stream, mby);
    Search search(stream, source, mbx, mby, px, py);
    const int bbx = stream->bbx, bby = stream->bby, i = mby * bbx + mbx;
    // Candidates in half pixels, taken to whole pixels by rounding down: the
    // predictor, no motion, the neighbours already coded in this frame, and
    // this and the next macroblocks' vectors of the frame before.
    search.Candidate(px >> 1, py >> 1);
    search.Candidate(0, 0);
    if (mbx > 0) search.Candidate(stream->mvx[i - 1] >> 1, stream->mvy[i - 1] >> 1);
    if (mby > 0) {
        search.Candidate(stream->mvx[i - bbx] >> 1, stream->mvy[i - bbx] >> 1);
        if (mbx + 1 < bbx) search.Candidate(stream->mvx[i - bbx + 1] >> 1, stream->mvy[i - bbx + 1] >> 1);
    }
    const int32_t* lastx = LastX(stream);
    const int32_t* lasty = LastY(stream);
    search.Candidate(lastx[i] >> 1, lasty[i] >> 1);
    if (mbx + 1 < bbx) search.Candidate(lastx[i + 1] >> 1, lasty[i + 1] >> 1);
    if (mby + 1 < bby) search.Candidate(lastx[i + bbx] >> 1, lasty[i + bbx] >> 1);
    search.Diamond();
    return search.RefineHalf(vx, vy);
}

namespace {

// The luma prediction of a 16x16 area at half-pixel offset (hx, hy), each 0
// or 1, from `ref` (the area's top-left whole pixel, `stride` bytes per row)
// into 16x16 bytes: the decoders' rounding, (a + b + 1) >> 1 and
// (a + b + c + d + 2) >> 2.
template <int hx, int hy>
void Interpolate16(uint8_t* out, const uint8_t* ref, int stride) {
    PredictedRows<hx, hy> rows(ref, stride);
    for (int r = 0; r < 16; r++) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * r), rows.Next());
}

void InterpolateLuma16(uint8_t* out, const uint8_t* ref, int stride, int hx, int hy) {
    if (!hy) (hx ? Interpolate16<1, 0> : Interpolate16<0, 0>)(out, ref, stride);
    else (hx ? Interpolate16<1, 1> : Interpolate16<0, 1>)(out, ref, stride);
}

}  // namespace

void FetchSearchedPrediction(const VideoStream* stream, int32_t* blocks, int mbx, int mby, int vx, int vy) {
    PackRowsFor(stream, mby);
    const int stride = stream->width;
    alignas(16) uint8_t luma[256];
    const uint8_t* ref = stream->motion + static_cast<ptrdiff_t>(16 * mby + (vy >> 1)) * stride + 16 * mbx + (vx >> 1);
    InterpolateLuma16(luma, ref, stride, vx & 1, vy & 1);
    const __m128i zero = _mm_setzero_si128();
    for (int j = 0; j < 16; j++) {
        const __m128i row = _mm_load_si128(reinterpret_cast<const __m128i*>(luma + 16 * j));
        const __m128i lo = _mm_unpacklo_epi8(row, zero), hi = _mm_unpackhi_epi8(row, zero);
        int32_t* out = blocks + (j >> 3) * 128 + (j & 7) * 8;
        __m128i* left = reinterpret_cast<__m128i*>(out);
        __m128i* right = reinterpret_cast<__m128i*>(out + 64);
        _mm_storeu_si128(left, _mm_unpacklo_epi16(lo, zero));
        _mm_storeu_si128(left + 1, _mm_unpackhi_epi16(lo, zero));
        _mm_storeu_si128(right, _mm_unpacklo_epi16(hi, zero));
        _mm_storeu_si128(right + 1, _mm_unpackhi_epi16(hi, zero));
    }
    // Chroma as FetchPrediction forms it: one sample per 2x2 group of refpic,
    // the mean of four groups. The means are taken over whole rows of
    // interleaved bytes (48 of them: chunks at 0, 16 and 29, so that no read
    // goes past the last byte that a sample needs), then the U and V bytes,
    // 6c + 1 and 6c + 2, are picked out.
    const ptrdiff_t rowBytes = static_cast<ptrdiff_t>(stride) * 3;
    const int Xc = (16 * mbx + (vx >> 1)) & ~1, Yc = (16 * mby + (vy >> 1)) & ~1;
    const ptrdiff_t cdx = ((vx & 3) != 0) * 6, cdy = ((vy & 3) != 0) * 2 * rowBytes;
    const uint8_t* chroma = stream->refpic + (Yc * rowBytes + Xc * 3);
    auto load = [](const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    const bool ssse3 = VectorPlanesLevel() >= 1;
    for (int r = 0; r < 8; r++) {
        const uint8_t* p = chroma + 2 * r * rowBytes;
        __m128i mean[3];
        for (int k = 0; k < 3; k++) {
            const uint8_t* q = p + (k == 2 ? 29 : 16 * k);
            // Whole chroma samples need no mean, and a mean along one axis
            // is the average of two: Average4 gives the same bytes for both.
            if (!cdy) mean[k] = cdx ? _mm_avg_epu8(load(q), load(q + cdx)) : load(q);
            else if (!cdx) mean[k] = _mm_avg_epu8(load(q), load(q + cdy));
            else mean[k] = Average4(load(q), load(q + cdx), load(q + cdy), load(q + cdx + cdy));
        }
        (ssse3 ? PickChromaShuffled : PickChroma)(blocks + 256 + 8 * r, blocks + 320 + 8 * r, mean);
    }
}

int LumaSpread(const int32_t* blocks) {
    alignas(16) uint8_t luma[256];
    PackSourceLuma(luma, blocks);
    __m128i sum = _mm_setzero_si128();
    const __m128i zero = _mm_setzero_si128();
    for (int r = 0; r < 16; r++)
        sum = _mm_add_epi64(sum, _mm_sad_epu8(_mm_load_si128(reinterpret_cast<const __m128i*>(luma + 16 * r)), zero));
    const int mean = (_mm_cvtsi128_si32(sum) + _mm_cvtsi128_si32(_mm_srli_si128(sum, 8)) + 128) >> 8;
    const __m128i flat = _mm_set1_epi8(static_cast<char>(mean));
    __m128i spread = _mm_setzero_si128();
    for (int r = 0; r < 16; r++)
        spread = _mm_add_epi64(spread, _mm_sad_epu8(_mm_load_si128(reinterpret_cast<const __m128i*>(luma + 16 * r)), flat));
    return _mm_cvtsi128_si32(spread) + _mm_cvtsi128_si32(_mm_srli_si128(spread, 8));
}

void QuantizeResidual(int32_t* blocks, int32_t* levels, int quant, uint64_t* masks) {
    const int step = 2 * quant, off = (kDeadZone32 * step) / 32 - 1;
    const int limit = WideEscapes(quant) ? kLevelLimit : 127;
    const int wide = WideEscapes(quant);
    const int even = (quant & 1) == 0;  // dequantisation takes 1 off at even quantisers
    const int64_t lambda4 = static_cast<int64_t>(kBitPrice4) * quant * quant;
    // m / step rounded down as (m + 0.5) / step in single precision: the
    // quotient's fraction is a multiple of 1 / step, so the half keeps it
    // clear of every whole number by far more than the rounding error.
    const __m128 reciprocal = _mm_set1_ps(1.0f / static_cast<float>(step));
    const __m128i offset = _mm_set1_epi32(off), zero = _mm_setzero_si128(), top = _mm_set1_epi32(limit);
    const int small = (step + off + 1) / 2 - 1;  // |h| above it gives a level
    // The quantiser-folded transform at quantiser 1 gives |c| / 2 truncated,
    // c to within 2 in a step of 2 quant: enough to place the dead zone.
    // No coefficient exceeds a quarter of the block's sum of |residual|, so
    // a block whose sum stays below 4 (step + off) has only zero levels. The
    // zero-block test goes further, to kZeroSum (step + off): what levels
    // such a block might have are a few of size 1, worth less than their
    // bits nearly always, so it is sent without levels and untransformed.
    // Nor does a coefficient exceed the root of the sum of squares
    // (the transform keeps the energy), which is the tighter bound where the
    // residual is spread thin, as interpolation noise is: a nonzero level
    // needs |c| >= step + off - 2, so where neither the DC coefficient (the
    // sum / 8) nor the energy the DC leaves to the others reaches the square
    // of that, less a margin, the levels are zero too.
    const int64_t root = step + off - 4 > 0 ? step + off - 4 : 0;
    const int64_t energyBound = 64 * root * root;
    for (int b = 0; b < 6; b++) {
        const int32_t* block = blocks + 64 * b;
        int32_t* out = levels + 64 * b;
        masks[b] = 0;
        const ResidualSums sums = SumResidualInRange(block);  // residuals lie in -255..255
        const int64_t dc2 = static_cast<int64_t>(sums.total) * sums.total;  // (8 DC)^2
        if (sums.absolute < kZeroSum * (step + off) ||
            (dc2 < energyBound && 64 * static_cast<int64_t>(sums.squares) - dc2 < energyBound)) {
            FillChunks(out, 16, 0);
            continue;
        }
        int32_t halves[64];  // natural order, exact where they may give a level
        // A level needs 2 |h| >= step + off, which most blocks that get this
        // far still do not reach.
        if (!ResidualHalves(block, halves, small)) {
            FillChunks(out, 16, 0);
            continue;
        }
        alignas(16) int32_t natural[64];
        for (int i = 0; i < 64; i += 4) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(halves + i));
            const __m128i sign = _mm_srai_epi32(v, 31);
            const __m128i magnitude = _mm_sub_epi32(_mm_xor_si128(v, sign), sign);
            __m128i m = _mm_sub_epi32(_mm_add_epi32(magnitude, magnitude), offset);
            m = _mm_and_si128(m, _mm_cmpgt_epi32(m, zero));
            const __m128 q = _mm_mul_ps(_mm_add_ps(_mm_cvtepi32_ps(m), _mm_set1_ps(0.5f)), reciprocal);
            __m128i l = _mm_cvttps_epi32(q);
            const __m128i over = _mm_cmpgt_epi32(l, top);
            l = _mm_or_si128(_mm_and_si128(over, top), _mm_andnot_si128(over, l));
            _mm_store_si128(reinterpret_cast<__m128i*>(natural + i), _mm_sub_epi32(_mm_xor_si128(l, sign), sign));
        }
        // Only the non-zero levels go to their scan positions. Whether the
        // block is worth its bits: the squared error its levels remove (in
        // the transform domain, which the orthonormal transform keeps equal
        // to the pixels') against the price of its bits. Blocks of a few
        // scattered small levels, mostly grain and interpolation noise, cost
        // more than they mend.
        FillChunks(out, 16, 0);
        uint64_t mask = 0;
        int64_t gain = 0;
        for (uint64_t m = NonZeroMask(natural); m; m &= m - 1) {
            const int j = __builtin_ctzll(m);
            out[zigzag[j]] = natural[j];
            mask |= uint64_t{1} << zigzag[j];
            const int64_t c = 2 * std::abs(halves[j]) + 1;
            const int64_t r = quant * (2 * std::abs(natural[j]) + 1) - even;
            gain += c * c - (c - r) * (c - r);
        }
        if (!mask) continue;
        if (4 * gain < lambda4 * CountBlockBitsMasked(out, mask, 0, wide)) FillChunks(out, 16, 0);
        else masks[b] = mask;
    }
}

