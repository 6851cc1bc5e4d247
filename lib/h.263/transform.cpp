#include "h.263/transform.h"

#include <immintrin.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "h.263/blockmask.h"

#pragma GCC diagnostic ignored "-Wpsabi"  // vector values never cross this file's functions

namespace {

// Vectors of two doubles (the SSE2 width every x86-64 machine has), four
// (AVX2) or eight (AVX-512), chosen at run time. Each lane runs exactly the
// operations of the scalar definition, in the same order, without
// contraction, so every width gives the same bits.
typedef double v2d __attribute__((vector_size(16)));
typedef double v4d __attribute__((vector_size(32)));
typedef double v8d __attribute__((vector_size(64)));

#define TW_INLINE inline __attribute__((always_inline))

// The intra DC level of a block whose DC coefficient is `dc`: dc / 8, with 0
// and 128 written as 1 and 255 and nothing above 254 otherwise.
TW_INLINE int32_t IntraDcLevel(int32_t dc) {
    const int32_t d = dc / 8;
    return d == 0 ? 1 : d == 128 ? 255 : d > 254 ? 254 : d;
}

template <typename V>
TW_INLINE V Load(const double* p) {
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <typename V>
TW_INLINE void Store(double* p, V v) {
    std::memcpy(p, &v, sizeof v);
}

constexpr std::array<uint8_t, 64> MakeZigzag() {
    std::array<uint8_t, 64> z{};
    int pos = 0;
    for (int s = 0; s < 15; s++) {
        // Odd diagonals run down-left, even ones up-right, as in JPEG.
        for (int i = 0; i < 8; i++) {
            int r = (s & 1) ? i : s - i;
            int c = s - r;
            if (r < 0 || r > 7 || c < 0 || c > 7) continue;
            z[r * 8 + c] = static_cast<uint8_t>(pos++);
        }
    }
    return z;
}
constexpr std::array<uint8_t, 64> kZigzag = MakeZigzag();
constexpr std::array<uint8_t, 64> Invert(const std::array<uint8_t, 64>& z) {
    std::array<uint8_t, 64> n{};
    for (int i = 0; i < 64; i++) n[z[i]] = static_cast<uint8_t>(i);
    return n;
}
constexpr std::array<uint8_t, 64> kNatural = Invert(kZigzag);  // scan position -> natural index

// T[u][x] = C(u) * cos((2x + 1) * u * pi / 16), C(0) = 1/sqrt(2), correctly
// rounded: literals rather than cos() so that no libm difference can move a
// rounding boundary.
alignas(32) constexpr double kBasis[64] = {
    0x1.6a09e667f3bcdp-1,  0x1.6a09e667f3bcdp-1,  0x1.6a09e667f3bcdp-1,  0x1.6a09e667f3bcdp-1,
    0x1.6a09e667f3bcdp-1,  0x1.6a09e667f3bcdp-1,  0x1.6a09e667f3bcdp-1,  0x1.6a09e667f3bcdp-1,
    0x1.f6297cff75cb0p-1,  0x1.a9b66290ea1a3p-1,  0x1.1c73b39ae68c8p-1,  0x1.8f8b83c69a60bp-3,
    -0x1.8f8b83c69a60bp-3, -0x1.1c73b39ae68c8p-1, -0x1.a9b66290ea1a3p-1, -0x1.f6297cff75cb0p-1,
    0x1.d906bcf328d46p-1,  0x1.87de2a6aea963p-2,  -0x1.87de2a6aea963p-2, -0x1.d906bcf328d46p-1,
    -0x1.d906bcf328d46p-1, -0x1.87de2a6aea963p-2, 0x1.87de2a6aea963p-2,  0x1.d906bcf328d46p-1,
    0x1.a9b66290ea1a3p-1,  -0x1.8f8b83c69a60bp-3, -0x1.f6297cff75cb0p-1, -0x1.1c73b39ae68c8p-1,
    0x1.1c73b39ae68c8p-1,  0x1.f6297cff75cb0p-1,  0x1.8f8b83c69a60bp-3,  -0x1.a9b66290ea1a3p-1,
    0x1.6a09e667f3bcdp-1,  -0x1.6a09e667f3bcdp-1, -0x1.6a09e667f3bcdp-1, 0x1.6a09e667f3bcdp-1,
    0x1.6a09e667f3bcdp-1,  -0x1.6a09e667f3bcdp-1, -0x1.6a09e667f3bcdp-1, 0x1.6a09e667f3bcdp-1,
    0x1.1c73b39ae68c8p-1,  -0x1.f6297cff75cb0p-1, 0x1.8f8b83c69a60bp-3,  0x1.a9b66290ea1a3p-1,
    -0x1.a9b66290ea1a3p-1, -0x1.8f8b83c69a60bp-3, 0x1.f6297cff75cb0p-1,  -0x1.1c73b39ae68c8p-1,
    0x1.87de2a6aea963p-2,  -0x1.d906bcf328d46p-1, 0x1.d906bcf328d46p-1,  -0x1.87de2a6aea963p-2,
    -0x1.87de2a6aea963p-2, 0x1.d906bcf328d46p-1,  -0x1.d906bcf328d46p-1, 0x1.87de2a6aea963p-2,
    0x1.8f8b83c69a60bp-3,  -0x1.1c73b39ae68c8p-1, 0x1.a9b66290ea1a3p-1,  -0x1.f6297cff75cb0p-1,
    0x1.f6297cff75cb0p-1,  -0x1.a9b66290ea1a3p-1, 0x1.1c73b39ae68c8p-1,  -0x1.8f8b83c69a60bp-3,
};

constexpr std::array<double, 64> Transpose(const double* m) {
    std::array<double, 64> t{};
    for (int i = 0; i < 64; i++) t[(i & 7) * 8 + (i >> 3)] = m[i];
    return t;
}
alignas(32) constexpr std::array<double, 64> kBasisT = Transpose(kBasis);

// K[k] = cos(k * pi / 16), correctly rounded.
constexpr double kCos[8] = {
    0x1.0000000000000p+0,  0x1.f6297cff75cb0p-1, 0x1.d906bcf328d46p-1, 0x1.a9b66290ea1a3p-1,
    0x1.6a09e667f3bcdp-1, 0x1.1c73b39ae68c8p-1, 0x1.87de2a6aea963p-2, 0x1.8f8b83c69a60bp-3,
};

// Per thread, so that encoders on several threads each keep the constants of
// the quantiser they last asked for.
thread_local double gQuantScale[8];
thread_local int gQuantCached = -1;

// One separable pass of the 8-term sums: out row u = sum over k, in order, of
// coefficient(u, k) times row k of `in` (eight columns at once). Terms whose
// row of `in` is all zero are left out: they add only zeros, which changes no
// value (at most the sign of a zero, which the rounding below ignores).
// rowsUsed: bit k set when row k of `in` may be non-zero.
// With `dense` (every row used), each sum starts at its first term instead
// of at 0 + first term: the two differ only in the sign of an exact zero,
// which no later term or the rounding below can see.
template <typename V, bool dense = false>
TW_INLINE void SumPass(const double* coef, const double* in, double* out, unsigned rowsUsed, int rows) {
    constexpr int W = sizeof(V) / sizeof(double), N = 8 / W;
    for (int u = 0; u < rows; u++) {
        V acc[N] = {};
        for (int k = 0; k < 8; k++) {
            if (!dense && !(rowsUsed >> k & 1)) continue;
            const double c = coef[u * 8 + k];
            for (int q = 0; q < N; q++) {
                const V term = c * Load<V>(in + k * 8 + W * q);
                acc[q] = dense && k == 0 ? term : acc[q] + term;
            }
        }
        for (int q = 0; q < N; q++) Store<V>(out + u * 8 + W * q, acc[q]);
    }
}

// Two passes of the matrix transform. first(i, j) = sum_k in[i][k] * A[k][j]
// (A given row-major as rowBasis); then X[u][v] = sum_k B[u][k] * S[k][v]
// (B given row-major as colBasis); out = (0.25 X + 0.5) truncated towards
// zero (forward), or rounded down (inverse, see InverseDct).
template <typename V, bool inverse>
TW_INLINE void MatrixTransform(int32_t* block, const double* rowBasis, const double* colBasis) {
    constexpr int W = sizeof(V) / sizeof(double), N = 8 / W;
    alignas(64) double S[64];
    unsigned rowsUsed = 0;
    if constexpr (!inverse) {
        // Samples: all terms count. The block as doubles first, so that each
        // term multiplies by a value straight from memory.
        alignas(64) double in[64];
        for (int i = 0; i < 64; i++) in[i] = block[i];
        // Each sum starts at its first term, as in SumPass<V, true>.
        for (int i = 0; i < 8; i++) {
            V acc[N];
            for (int q = 0; q < N; q++) acc[q] = in[i * 8] * Load<V>(rowBasis + W * q);
            for (int k = 1; k < 8; k++)
                for (int q = 0; q < N; q++) acc[q] += in[i * 8 + k] * Load<V>(rowBasis + k * 8 + W * q);
            for (int q = 0; q < N; q++) Store<V>(S + i * 8 + W * q, acc[q]);
        }
        rowsUsed = 0xFF;
    } else {
        // Coefficients: only rows with a non-zero one are summed (the column
        // pass leaves the others out, see SumPass). Four and eight lanes sum
        // such a row over all eight terms: its zero terms add only zeros to
        // sums that start at +0, which changes no value, and that is cheaper
        // than a branch per coefficient, which mispredicts often. Two lanes,
        // where a term costs four operations, visit the non-zero terms only.
        const uint64_t nonZero = NonZeroMask(block);
        for (int i = 0; i < 8; i++) rowsUsed |= ((nonZero >> (8 * i) & 0xFF) != 0) << i;
        for (unsigned rows = rowsUsed; rows; rows &= rows - 1) {
            const int i = __builtin_ctz(rows);
            V acc[N] = {};
            const unsigned terms = W == 2 ? static_cast<unsigned>(nonZero >> (8 * i) & 0xFF) : 0xFF;
            for (unsigned t = terms; t; t &= t - 1) {
                const int k = __builtin_ctz(t);
                const double a = block[i * 8 + k];
                for (int q = 0; q < N; q++) acc[q] += a * Load<V>(rowBasis + k * 8 + W * q);
            }
            for (int q = 0; q < N; q++) Store<V>(S + i * 8 + W * q, acc[q]);
        }
    }
    alignas(32) double X[64];
    int count = 64;
    if (inverse && rowsUsed <= 1) {
        // Only row 0 is used and the inverse basis weighs it equally for
        // every u: all eight output rows are the same sum, done once.
        SumPass<V>(colBasis, S, X, rowsUsed, 1);
        count = 8;
    } else if (!inverse) {
        SumPass<V, true>(colBasis, S, X, rowsUsed, 8);
    } else {
        SumPass<V>(colBasis, S, X, rowsUsed, 8);
    }
    if constexpr (W >= 4 && !inverse) {
        // W lanes at a time: the same multiply, add and truncation per lane.
        typedef int32_t IntV __attribute__((vector_size(W * 4)));
        for (int i = 0; i < count; i += W) {
            const IntV t = __builtin_convertvector(Load<V>(X + i) * 0.25 + 0.5, IntV);
            std::memcpy(block + i, &t, sizeof t);
        }
    } else {
        for (int i = 0; i < count; i++) {
            const double x = X[i] * 0.25 + 0.5;
            int t = static_cast<int>(x);
            if (inverse) t -= t > x;  // truncation moved a negative non-integer up by one
            block[i] = t;
        }
    }
    for (int i = count; i < 64; i++) block[i] = block[i - 8];
}

// One 1-D butterfly over eight inputs; V is double or a vector of doubles
// (or of floats, with float constants, for the inter estimate).
template <typename V, typename C>
TW_INLINE void Butterfly(const V* p, V* X, const C* c) {
    const V s07 = p[0] + p[7], s16 = p[1] + p[6], s25 = p[2] + p[5], s34 = p[3] + p[4];
    const V a = (s07 + s34) * c[4], b = (s16 + s25) * c[4];
    X[0] = a + b;
    X[4] = a - b;
    X[2] = (s07 - s34) * c[2] + (s16 - s25) * c[6];
    X[6] = (s07 - s34) * c[6] + (s25 - s16) * c[2];
    const V d07 = p[0] - p[7], d16 = p[1] - p[6], d25 = p[2] - p[5], d34 = p[3] - p[4];
    X[1] = d07 * c[1] + d16 * c[3] + d25 * c[5] + d34 * c[7];
    X[3] = d07 * c[3] - d16 * c[7] - d25 * c[1] - d34 * c[5];
    X[5] = d07 * c[5] - d16 * c[1] + d25 * c[7] + d34 * c[3];
    X[7] = d07 * c[7] - d16 * c[5] + d25 * c[3] - d34 * c[1];
}

// Runs the butterfly over the eight rows of `in` given transposed
// (inT[i * 8 + r] = element i of row r), several rows per step, and writes
// output k of row r to out[k * 8 + r].
template <typename V>
TW_INLINE void ButterflyPass(const double* inT, double* out, const double* c) {
    constexpr int W = sizeof(V) / sizeof(double);
    for (int h = 0; h < 8; h += W) {
        V p[8], X[8];
        for (int i = 0; i < 8; i++) p[i] = Load<V>(inT + i * 8 + h);
        Butterfly(p, X, c);
        for (int k = 0; k < 8; k++) Store<V>(out + k * 8 + h, X[k]);
    }
}

// Transposes eight rows of eight doubles in place (three rounds of two-input shuffles).
template <typename V>
TW_INLINE void Transpose8(V* r) {
    V t[8], u[8];
    for (int i = 0; i < 8; i += 2) {
        t[i] = __builtin_shufflevector(r[i], r[i + 1], 0, 8, 2, 10, 4, 12, 6, 14);
        t[i + 1] = __builtin_shufflevector(r[i], r[i + 1], 1, 9, 3, 11, 5, 13, 7, 15);
    }
    for (int i = 0; i < 8; i += 4)
        for (int j = 0; j < 2; j++) {
            u[i + j] = __builtin_shufflevector(t[i + j], t[i + j + 2], 0, 1, 8, 9, 4, 5, 12, 13);
            u[i + j + 2] = __builtin_shufflevector(t[i + j], t[i + j + 2], 2, 3, 10, 11, 6, 7, 14, 15);
        }
    // u[0..3] hold columns (0|4), (1|5), (2|6), (3|7) of rows 0-3; u[4..7] of rows 4-7.
    for (int c = 0; c < 4; c++) {
        r[c] = __builtin_shufflevector(u[c], u[c + 4], 0, 1, 2, 3, 8, 9, 10, 11);
        r[c + 4] = __builtin_shufflevector(u[c], u[c + 4], 4, 5, 6, 7, 12, 13, 14, 15);
    }
}

// The scan order as AVX2 permutes: scan group g (positions 8g..8g+7) takes
// position l from column column[g][l] of natural row natural[8g + l] / 8;
// lanes[g][r] has bit l set for the positions that row r supplies (3 to 6 of
// the 8 rows supply any).
struct ScanPermutes {
    alignas(32) int32_t column[8][8];
    uint8_t lanes[8][8];
};
constexpr ScanPermutes MakeScanPermutes() {
    ScanPermutes p{};
    for (int s = 0; s < 64; s++) {
        const int g = s / 8, l = s % 8, n = kNatural[s];
        p.column[g][l] = n % 8;
        p.lanes[g][n / 8] = static_cast<uint8_t>(p.lanes[g][n / 8] | 1 << l);
    }
    return p;
}
constexpr ScanPermutes kScanPermutes = MakeScanPermutes();
constexpr int FirstRow(int g) {
    int r = 0;
    while (!kScanPermutes.lanes[g][r]) r++;
    return r;
}

// Scan group g, row r's part: the group's first row's permute as it is (its
// other lanes are all overwritten by later rows), later rows blended in.
template <int g, int r>
__attribute__((target("avx2"), always_inline)) inline __m256i TakeRow(__m256i c, const __m256i* rows, __m256i column) {
    constexpr int mask = kScanPermutes.lanes[g][r];
    if constexpr (mask == 0) return c;
    else if constexpr (r == FirstRow(g)) return _mm256_permutevar8x32_epi32(rows[r], column);
    else return _mm256_blend_epi32(c, _mm256_permutevar8x32_epi32(rows[r], column), mask);
}
template <int g, int... r>
__attribute__((target("avx2"), always_inline)) inline __m256i ScanGroup(const __m256i* rows,
                                                                          std::integer_sequence<int, r...>) {
    const __m256i column = _mm256_load_si256(reinterpret_cast<const __m256i*>(kScanPermutes.column[g]));
    __m256i c = _mm256_setzero_si256();
    ((c = TakeRow<g, r>(c, rows, column)), ...);
    return c;
}
template <int... g>
__attribute__((target("avx2"), always_inline)) inline void ScanGroups(const __m256i* rows, __m256i* groups,
                                                                        std::integer_sequence<int, g...>) {
    ((groups[g] = ScanGroup<g>(rows, std::make_integer_sequence<int, 8>{})), ...);
}

// Natural order (eight rows of eight) to scan order (eight groups of eight).
__attribute__((target("avx2"), always_inline)) inline void ScanOrder4(const __m256i* rows, __m256i* groups) {
    ScanGroups(rows, groups, std::make_integer_sequence<int, 8>{});
}

// Transposes a 4 x 4 block of doubles held as four rows (two-input shuffles).
TW_INLINE void TransposeSquare(v4d* r) {
    const v4d t0 = __builtin_shufflevector(r[0], r[1], 0, 4, 2, 6), t1 = __builtin_shufflevector(r[0], r[1], 1, 5, 3, 7);
    const v4d t2 = __builtin_shufflevector(r[2], r[3], 0, 4, 2, 6), t3 = __builtin_shufflevector(r[2], r[3], 1, 5, 3, 7);
    r[0] = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
    r[1] = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
    r[2] = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
    r[3] = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
}

// Transposes an 8 x 8 matrix of doubles held as m[row][chunk of W columns],
// one W x W block at a time.
template <typename V>
TW_INLINE void TransposeRows(V (*m)[8 / (sizeof(V) / sizeof(double))]) {
    constexpr int W = sizeof(V) / sizeof(double), N = 8 / W;
    V t[8][N];
    for (int R = 0; R < N; R++)
        for (int C = 0; C < N; C++) {
            V square[W];
            for (int i = 0; i < W; i++) square[i] = m[R * W + i][C];
            TransposeSquare(square);
            for (int i = 0; i < W; i++) t[C * W + i][R] = square[i];
        }
    for (int r = 0; r < 8; r++)
        for (int q = 0; q < N; q++) m[r][q] = t[r][q];
}

// Each lane truncated towards zero; with `clamp` limited to +-kLevelLimit first,
// which gives the same level as clamping the truncated value.
template <typename V, typename IntV>
TW_INLINE IntV Truncate(V x, bool clamp) {
    if (clamp) {
        const V hi = V{} + kLevelLimit, lo = V{} - kLevelLimit;
        x = x < lo ? lo : x > hi ? hi : x;
    }
    return __builtin_convertvector(x, IntV);
}

// Truncate from memory into memory, for functions with a target of their own:
// clang refuses to pass wide vectors by value to a function without that
// target, even one that is always inlined.
template <typename V, typename IntV>
TW_INLINE void TruncateStored(const double* p, bool clamp, IntV* out) {
    *out = Truncate<V, IntV>(Load<V>(p), clamp);
}

// The integers at `in` times `factor`, truncated and clamped into `out`, a
// vector's width of them (memory to memory, as TruncateStored).
template <typename V>
TW_INLINE void ScaleAndTruncate(const int32_t* in, double factor, int32_t* out) {
    typedef int32_t IntV __attribute__((vector_size(sizeof(V) / 2)));
    IntV c;
    std::memcpy(&c, in, sizeof c);
    const IntV t = Truncate<V, IntV>(__builtin_convertvector(c, V) * factor, true);
    std::memcpy(out, &t, sizeof t);
}

// The quantiser-folded butterfly transform up to its unrounded values:
// b[m * 8 + k] in natural order.
template <typename V>
TW_INLINE void DctValues(const int32_t* src, double* b, const double* cos, const double* scale) {
    constexpr int W = sizeof(V) / sizeof(double);
    if constexpr (W == 8) {
        // Whole rows in registers; the two transpositions are register shuffles.
        typedef int32_t v8i __attribute__((vector_size(32)));
        V p[8], X[8];
        for (int r = 0; r < 8; r++) {
            v8i row;
            std::memcpy(&row, src + r * 8, sizeof row);
            p[r] = __builtin_convertvector(row, V);
        }
        Transpose8(p);  // p[i]: element i of every row
        Butterfly(p, X, cos);  // X[k]: output k of every input row
        Transpose8(X);  // X[i]: element i of every row of the first pass
        Butterfly(X, p, scale);  // p[m]: output m of every row of the first pass
        for (int m = 0; m < 8; m++) Store<V>(b + m * 8, p[m]);
    } else if constexpr (W == 2) {
        // Transposed through memory: two-lane registers could not hold the block.
        alignas(64) double a[64];
        for (int r = 0; r < 8; r++)
            for (int i = 0; i < 8; i++) a[i * 8 + r] = src[r * 8 + i];
        ButterflyPass<V>(a, b, cos);  // b[k][r]: output k of input row r
        for (int k = 0; k < 8; k++)
            for (int i = 0; i < 8; i++) a[i * 8 + k] = b[k * 8 + i];
        ButterflyPass<V>(a, b, scale);  // b[m][k]: output m of row k of the first pass
    } else {
        // Rows in registers as well, each in two chunks; the transpositions
        // are 4 x 4 register shuffles.
        constexpr int N = 8 / W;
        typedef int32_t IntW __attribute__((vector_size(W * 4)));
        V m[8][N];
        for (int r = 0; r < 8; r++)
            for (int q = 0; q < N; q++) {
                IntW chunk;
                std::memcpy(&chunk, src + r * 8 + W * q, sizeof chunk);
                m[r][q] = __builtin_convertvector(chunk, V);
            }
        TransposeRows<V>(m);  // m[i][h]: element i of rows hW..hW+W-1
        for (int h = 0; h < N; h++) {
            V p[8], X[8];
            for (int i = 0; i < 8; i++) p[i] = m[i][h];
            Butterfly(p, X, cos);
            for (int k = 0; k < 8; k++) m[k][h] = X[k];  // output k of those rows
        }
        TransposeRows<V>(m);  // m[r][h]: outputs hW.. of row r of the first pass
        for (int h = 0; h < N; h++) {
            V p[8], X[8];
            for (int i = 0; i < 8; i++) p[i] = m[i][h];
            Butterfly(p, X, scale);
            for (int k = 0; k < 8; k++) Store<V>(b + k * 8 + W * h, X[k]);  // b[m][k]
        }
    }
}

// The levels of those values in scan order; with `clamp` limited to
// +-kLevelLimit (clamping the value before truncating it gives the same level as
// clamping the truncated level).
template <typename V, bool clamp>
TW_INLINE void StoreLevels(const double* b, int32_t* dst, const uint8_t* scan) {
    constexpr int W = sizeof(V) / sizeof(double);
    alignas(64) int32_t n[64];
    if constexpr (W >= 4) {
        typedef int32_t IntV __attribute__((vector_size(W * 4)));
        for (int j = 0; j < 64; j += W) {
            const IntV t = Truncate<V, IntV>(Load<V>(b + j), clamp);
            std::memcpy(n + j, &t, sizeof t);
        }
    } else {
        for (int j = 0; j < 64; j++) {
            const int t = static_cast<int32_t>(b[j]);
            n[j] = !clamp ? t : t < -kLevelLimit ? -kLevelLimit : t > kLevelLimit ? kLevelLimit : t;
        }
    }
    for (int j = 0; j < 64; j++) dst[scan[j]] = n[j];
}

// StoreLevels<v4d> with the scan reordering done by permutes, for the
// zigzag scan that kScanPermutes holds (the only one the callers use).
template <bool clamp>
__attribute__((target("avx2"), always_inline)) inline void StoreLevelsScanned4(const double* b, int32_t* dst) {
    typedef int32_t v4i __attribute__((vector_size(16)));
    __m256i rows[8], groups[8];
    for (int r = 0; r < 8; r++) {
        v4i lo, hi;
        TruncateStored<v4d, v4i>(b + r * 8, clamp, &lo);
        TruncateStored<v4d, v4i>(b + r * 8 + 4, clamp, &hi);
        rows[r] = _mm256_setr_m128i(reinterpret_cast<const __m128i&>(lo), reinterpret_cast<const __m128i&>(hi));
    }
    ScanOrder4(rows, groups);
    for (int g = 0; g < 8; g++) _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 8 * g), groups[g]);
}

template <typename V, bool clamp>
TW_INLINE void DctQuantize(const int32_t* src, int32_t* dst, const uint8_t* scan, const double* cos,
                           const double* scale) {
    alignas(64) double b[64];
    DctValues<V>(src, b, cos, scale);
    StoreLevels<V, clamp>(b, dst, scan);
}

// ForwardDct, ZigzagBlock and QuantizeBlock (intra) of one block.
template <typename V>
TW_INLINE void IntraBlock(int32_t* block, int32_t* out, double reciprocal) {
    constexpr int W = sizeof(V) / sizeof(double);
    MatrixTransform<V, false>(block, kBasisT.data(), kBasis);
    alignas(64) int32_t scan[64];
    for (int s = 0; s < 64; s++) scan[s] = block[kNatural[s]];
    std::memcpy(block, scan, sizeof scan);
    if constexpr (W >= 4) {
        for (int s = 0; s < 64; s += W) ScaleAndTruncate<V>(scan + s, reciprocal, out + s);
    } else {
        for (int s = 0; s < 64; s++) {
            const int l = static_cast<int>(scan[s] * reciprocal);
            out[s] = l < -kLevelLimit ? -kLevelLimit : l > kLevelLimit ? kLevelLimit : l;
        }
    }
    out[0] = IntraDcLevel(scan[0]);
}

// One entry per vector width: 2, 4 and 8 lanes.
typedef void TransformFn(int32_t* block);
typedef void DctQuantizeFn(const int32_t* src, int32_t* dst, const uint8_t* scan, const double* cos,
                           const double* scale);
typedef void IntraBlockFn(int32_t* block, int32_t* out, double reciprocal);

#define TW_WIDTH(N, V, TARGET)                                                                                \
    TARGET void Forward##N(int32_t* block) { MatrixTransform<V, false>(block, kBasisT.data(), kBasis); }     \
    TARGET void Inverse##N(int32_t* block) { MatrixTransform<V, true>(block, kBasis, kBasisT.data()); }      \
    TARGET void DctQuantize##N(const int32_t* src, int32_t* dst, const uint8_t* scan, const double* cos,   \
                               const double* scale) {                                                      \
        DctQuantize<V, false>(src, dst, scan, cos, scale);                                                 \
    }                                                                                                      \
    TARGET void DctQuantizeClamped##N(const int32_t* src, int32_t* dst, const uint8_t* scan,               \
                                      const double* cos, const double* scale) {                            \
        DctQuantize<V, true>(src, dst, scan, cos, scale);                                                  \
    }
TW_WIDTH(2, v2d, )
TW_WIDTH(8, v8d, __attribute__((target("avx512f"))))
#undef TW_WIDTH

__attribute__((target("avx2"))) void Forward4(int32_t* block) { MatrixTransform<v4d, false>(block, kBasisT.data(), kBasis); }
__attribute__((target("avx2"))) void Inverse4(int32_t* block) { MatrixTransform<v4d, true>(block, kBasis, kBasisT.data()); }
__attribute__((target("avx2"))) void DctQuantize4(const int32_t* src, int32_t* dst, const uint8_t*, const double* cos,
                                                  const double* scale) {
    alignas(64) double b[64];
    DctValues<v4d>(src, b, cos, scale);
    StoreLevelsScanned4<false>(b, dst);
}
__attribute__((target("avx2"))) void DctQuantizeClamped4(const int32_t* src, int32_t* dst, const uint8_t*,
                                                         const double* cos, const double* scale) {
    alignas(64) double b[64];
    DctValues<v4d>(src, b, cos, scale);
    StoreLevelsScanned4<true>(b, dst);
}

void IntraBlock2(int32_t* block, int32_t* out, double reciprocal) { IntraBlock<v2d>(block, out, reciprocal); }

constexpr std::array<int32_t, 64> Widen(const std::array<uint8_t, 64>& a) {
    std::array<int32_t, 64> w{};
    for (int i = 0; i < 64; i++) w[i] = a[i];
    return w;
}
alignas(64) constexpr std::array<int32_t, 64> kNatural32 = Widen(kNatural);

// IntraBlock with eight lanes, the scan reordering done by two-source
// permutes over the four registers that hold the block: the same integers
// and the same per-lane quantiser arithmetic as IntraBlock<v8d>.
__attribute__((target("avx512f"))) void IntraBlockPermuted8(int32_t* block, int32_t* out, double reciprocal) {
    MatrixTransform<v8d, false>(block, kBasisT.data(), kBasis);
    alignas(64) int32_t natural[64];
    for (int i = 0; i < 64; i += 8) ScaleAndTruncate<v8d>(block + i, reciprocal, natural + i);
    __m512i coef[4], level[4];
    for (int q = 0; q < 4; q++) {
        coef[q] = _mm512_loadu_si512(block + 16 * q);
        level[q] = _mm512_load_si512(natural + 16 * q);
    }
    const __m512i upper = _mm512_set1_epi32(32);
    for (int c = 0; c < 4; c++) {
        const __m512i idx = _mm512_load_si512(kNatural32.data() + 16 * c);
        const __mmask16 high = _mm512_cmpge_epi32_mask(idx, upper);
        const __m512i cs = _mm512_mask_blend_epi32(high, _mm512_permutex2var_epi32(coef[0], idx, coef[1]),
                                                   _mm512_permutex2var_epi32(coef[2], idx, coef[3]));
        const __m512i ls = _mm512_mask_blend_epi32(high, _mm512_permutex2var_epi32(level[0], idx, level[1]),
                                                   _mm512_permutex2var_epi32(level[2], idx, level[3]));
        _mm512_storeu_si512(block + 16 * c, cs);
        _mm512_storeu_si512(out + 16 * c, ls);
    }
    out[0] = IntraDcLevel(block[0]);
}


// The scan reordering and quantisation of IntraBlock<v4d> in registers, from
// the coefficients in natural order in `block`: a permute and a blend per row
// that a group of eight scan positions draws on, the levels quantised from
// the reordered registers with the same per-lane arithmetic (clamping with
// min and max, which agree with Truncate's comparisons for every number).
// `block` ends in scan order.
__attribute__((target("avx2"), always_inline)) inline void ScanAndQuantize4(int32_t* block, int32_t* out,
                                                                             double reciprocal) {
    __m256i rows[8], groups[8];
    for (int r = 0; r < 8; r++) rows[r] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 8 * r));
    ScanOrder4(rows, groups);
    const __m256d scale = _mm256_set1_pd(reciprocal), hi = _mm256_set1_pd(kLevelLimit),
                  lo = _mm256_set1_pd(-kLevelLimit);
    for (int g = 0; g < 8; g++) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(block + 8 * g), groups[g]);
        __m128i level[2];
        for (int h = 0; h < 2; h++) {
            const __m128i half = h ? _mm256_extracti128_si256(groups[g], 1) : _mm256_castsi256_si128(groups[g]);
            const __m256d x = _mm256_mul_pd(_mm256_cvtepi32_pd(half), scale);
            level[h] = _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_max_pd(x, lo), hi));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8 * g), _mm256_setr_m128i(level[0], level[1]));
    }
    out[0] = IntraDcLevel(block[0]);
}

__attribute__((target("avx2"))) void IntraBlockPermuted4(int32_t* block, int32_t* out, double reciprocal) {
    MatrixTransform<v4d, false>(block, kBasisT.data(), kBasis);
    ScanAndQuantize4(block, out, reciprocal);
}

// --- Intra levels from an estimate ------------------------------------------
//
// The levels of an intra block need its coefficients only to within the
// steps of the quantiser. The inter path's butterfly in single precision,
// with the unscaled constants in both passes (which gives X), estimates
// each value y = 0.25 X + 0.5 whose truncation is the coefficient. For
// samples in 0..255 every |X| stays below 8161 and the estimate's error
// below 0.005 in y: a first-pass output sums at most four products of exact
// pair sums (each of its eleven roundings, the constants' own included,
// adds at most 2^-24 of a magnitude below 2040), and a second-pass output
// takes those errors times constants whose magnitudes sum to at most 5.66,
// with eleven roundings of its own of magnitudes below 16322. So the coefficient
// lies between the truncations of y - kMargin and y + kMargin, and where
// those give the same level (the same DC step) it is the exact block's
// level; where they do not, the block takes the exact path. Levels change
// only every 2 * quant coefficient steps, so that is rare.
constexpr float kMargin = 1.0f / 64;

typedef float v8f __attribute__((vector_size(32)));
typedef int32_t v8i __attribute__((vector_size(32)));

constexpr std::array<float, 64> ToFloat(const double* m) {
    std::array<float, 64> f{};
    for (int i = 0; i < 64; i++) f[i] = static_cast<float>(m[i]);
    return f;
}
alignas(32) constexpr std::array<float, 64> kBasisF = ToFloat(kBasis);

// Transposes eight rows of eight floats in registers.
__attribute__((target("avx2"), always_inline)) inline void Transpose8f(v8f* r) {
    __m256 t[8], u[8];
    for (int i = 0; i < 8; i += 2) {
        t[i] = _mm256_unpacklo_ps(r[i], r[i + 1]);
        t[i + 1] = _mm256_unpackhi_ps(r[i], r[i + 1]);
    }
    for (int i = 0; i < 8; i += 4)
        for (int j = 0; j < 2; j++) {
            u[i + j] = _mm256_shuffle_ps(t[i + j], t[i + j + 2], _MM_SHUFFLE(1, 0, 1, 0));
            u[i + j + 2] = _mm256_shuffle_ps(t[i + j], t[i + j + 2], _MM_SHUFFLE(3, 2, 3, 2));
        }
    // u[0], u[2], u[1], u[3]: columns (0|4), (1|5), (2|6), (3|7) of rows 0-3; u[4..7] the same of rows 4-7.
    constexpr int order[4] = {0, 2, 1, 3};
    for (int c = 0; c < 4; c++) {
        r[c] = _mm256_permute2f128_ps(u[order[c]], u[order[c] + 4], 0x20);
        r[c + 4] = _mm256_permute2f128_ps(u[order[c]], u[order[c] + 4], 0x31);
    }
}

// The level of coefficient `t` at scan position `s` (0 the DC), before the
// DC's remapping: the DC step t / 8, or the clamped quotient.
inline int LevelOf(int t, int s, double reciprocal) {
    if (s == 0) return t / 8;
    const int l = static_cast<int>(t * reciprocal);
    return l < -kLevelLimit ? -kLevelLimit : l > kLevelLimit ? kLevelLimit : l;
}

// The levels of the estimate's coefficients come from a float division by
// 2 * quant: for |t| below 2^24 the correctly rounded quotient of two exact
// integers truncates to t / (2 * quant), since a quotient that is no
// integer lies at least 1 / (2 * quant) from one, and for the quantisers and
// coefficients here that equals the truncated product with the double
// reciprocal that defines a level (true for every |t| <= 4096, which the
// tests check).

// Whether the two truncations give the same level wherever they differ
// (bit i of `differ` set for natural index i).
inline bool Decided(const int32_t* low, const int32_t* high, uint64_t differ, double reciprocal) {
    for (; differ; differ &= differ - 1) {
        const int i = __builtin_ctzll(differ);
        if (LevelOf(low[i], kZigzag[i], reciprocal) != LevelOf(high[i], kZigzag[i], reciprocal)) return false;
    }
    return true;
}

// Levels in natural order to scan order: zeros, then the non-zero ones one
// by one (most levels are zero; two lanes have no permute to do it whole).
inline void ScatterToScan(const int32_t* natural, int32_t* out) {
    FillChunks(out, 16, 0);
    for (uint64_t m = NonZeroMask(natural); m; m &= m - 1) {
        const int j = __builtin_ctzll(m);
        out[kZigzag[j]] = natural[j];
    }
}

// The basis with each value in all four lanes, so that SSE2 multiplies by it
// straight from memory instead of spreading a scalar first (the inverse
// estimate).
struct SpreadBasis {
    alignas(16) float v[64][4];
};
constexpr SpreadBasis Spread(const std::array<float, 64>& b) {
    SpreadBasis s{};
    for (int i = 0; i < 64; i++)
        for (int l = 0; l < 4; l++) s.v[i][l] = b[i];
    return s;
}
constexpr SpreadBasis kBasisF4 = Spread(kBasisF);

// Transposes eight rows of eight floats held in halves, four 4 x 4 blocks.
inline void TransposeHalves(__m128 (*m)[2]) {
    __m128 t[8][2];
    for (int R = 0; R < 2; R++)
        for (int C = 0; C < 2; C++) {
            __m128 a = m[4 * R][C], b = m[4 * R + 1][C], c = m[4 * R + 2][C], d = m[4 * R + 3][C];
            _MM_TRANSPOSE4_PS(a, b, c, d);
            t[4 * C][R] = a;
            t[4 * C + 1][R] = b;
            t[4 * C + 2][R] = c;
            t[4 * C + 3][R] = d;
        }
    for (int r = 0; r < 8; r++)
        for (int h = 0; h < 2; h++) m[r][h] = t[r][h];
}

// The single-precision butterfly both estimates use, for values within
// -kEstimateRange..kEstimateRange (see the inter levels below).
constexpr int kEstimateRange = 2048;

constexpr std::array<float, 8> ToFloat8(const double* m) {
    std::array<float, 8> f{};
    for (int i = 0; i < 8; i++) f[i] = static_cast<float>(m[i]);
    return f;
}
constexpr std::array<float, 8> kCosF = ToFloat8(kCos);

TW_INLINE bool NoInterLevels(const ResidualSums& sums, int quant) {
    // A level needs |b| >= 1, where b is the orthonormal coefficient over
    // 2 quant. No coefficient exceeds a quarter of the sum of |x|; the DC is
    // sum x / 8, and the others hold the energy the DC leaves (the transform
    // keeps sum x^2). Integer sums one below each bound keep b at least
    // 1 / (512 quant^2) under 1, far beyond the double path's rounding.
    if (!sums.inRange) return false;
    if (sums.absolute < 8 * quant) return true;
    const int64_t total = sums.total, q2 = static_cast<int64_t>(quant) * quant;
    return std::abs(sums.total) < 16 * quant && 64 * static_cast<int64_t>(sums.squares) - total * total < 256 * q2;
}

// Loads eight rows of values; false when one leaves the estimate's range.
__attribute__((target("avx2"), always_inline)) inline bool LoadInRange(const int32_t* src, __m256i* rows) {
    __m256i outside = _mm256_setzero_si256();
    const __m256i range = _mm256_set1_epi32(kEstimateRange);
    for (int r = 0; r < 8; r++) {
        rows[r] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 8 * r));
        outside = _mm256_or_si256(outside, _mm256_cmpgt_epi32(_mm256_abs_epi32(rows[r]), range));
    }
    return _mm256_testz_si256(outside, outside);
}

// SumResidual and the range check from the same 16-bit values: packing
// saturates, so a value outside the range stays outside it, and the
// unsigned excess over the range also catches -32768, whose absolute
// value does not fit. False when one is outside (the sums then mean nothing).
__attribute__((target("avx2"), always_inline)) inline bool SumsInRange(const int32_t* block, ResidualSums* sums) {
    const __m256i ones = _mm256_set1_epi16(1), range = _mm256_set1_epi16(kEstimateRange);
    __m256i absolute = _mm256_setzero_si256(), total = absolute, squares = absolute, outside = absolute;
    for (int i = 0; i < 64; i += 16) {
        const __m256i v = _mm256_packs_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + i)),
                                             _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + i + 8)));
        const __m256i a = _mm256_abs_epi16(v);
        outside = _mm256_or_si256(outside, _mm256_subs_epu16(a, range));
        absolute = _mm256_add_epi32(absolute, _mm256_madd_epi16(a, ones));  // lanes out of order: sums only
        total = _mm256_add_epi32(total, _mm256_madd_epi16(v, ones));
        squares = _mm256_add_epi32(squares, _mm256_madd_epi16(v, v));
    }
    __m128i half[3];
    const __m256i all[3] = {absolute, total, squares};
    for (int i = 0; i < 3; i++) half[i] = _mm_add_epi32(_mm256_castsi256_si128(all[i]), _mm256_extracti128_si256(all[i], 1));
    *sums = {LaneSum(half[0]), LaneSum(half[1]), LaneSum(half[2]), true};
    return _mm256_testz_si256(outside, outside);
}

// SumResidual of a block known to lie in range.
__attribute__((target("avx2"))) ResidualSums SumsWide(const int32_t* block) {
    ResidualSums sums;
    SumsInRange(block, &sums);
    return sums;
}

// The float butterfly of eight rows: p[m] holds the estimates of b[m * 8 + k].
__attribute__((target("avx2"), always_inline)) inline void InterEstimate8(const __m256i* rows, const float* scale,
                                                                          v8f* p) {
    v8f X[8];
    for (int r = 0; r < 8; r++) p[r] = _mm256_cvtepi32_ps(rows[r]);
    Transpose8f(p);  // p[i]: element i of every row
    Butterfly(p, X, kCosF.data());  // X[k]: output k of every row
    Transpose8f(X);  // X[r]: the outputs of row r
    Butterfly(X, p, scale);  // p[m]: b[m * 8 + k]
}

// The same with four lanes (SSE2), each row in two halves: m[k][h] holds
// the estimates of b[k * 8 + 4h ..]. False when a value leaves the range.
inline bool InterEstimate4(const int32_t* src, const float* scale, __m128 (*m)[2]) {
    __m128i outside = _mm_setzero_si128();
    const __m128i high = _mm_set1_epi32(kEstimateRange), low = _mm_set1_epi32(-kEstimateRange);
    for (int r = 0; r < 8; r++)
        for (int h = 0; h < 2; h++) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 8 * r + 4 * h));
            outside = _mm_or_si128(outside, _mm_or_si128(_mm_cmpgt_epi32(v, high), _mm_cmplt_epi32(v, low)));
            m[r][h] = _mm_cvtepi32_ps(v);
        }
    if (_mm_movemask_epi8(outside)) return false;
    TransposeHalves(m);  // m[i][h]: element i of rows 4h..4h+3
    for (int pass = 0; pass < 2; pass++) {
        for (int h = 0; h < 2; h++) {
            __m128 p[8], X[8];
            for (int i = 0; i < 8; i++) p[i] = m[i][h];
            Butterfly(p, X, pass ? scale : kCosF.data());
            for (int k = 0; k < 8; k++) m[k][h] = X[k];  // output k of those rows
        }
        if (!pass) TransposeHalves(m);  // m[r][h]: outputs 4h.. of row r of the first pass
    }
    return true;
}

// Levels of a block of samples 0..255 through the estimate; false, with
// `out` undefined, when the estimate cannot decide one of them.
__attribute__((target("avx2"))) bool EstimatedIntraBlock(const int32_t* block, int32_t* out, int quant) {
    const double reciprocal = 1.0 / (2 * quant);
    __m256i rows[8];
    LoadInRange(block, rows);  // samples 0..255 always are
    v8f x[8];
    InterEstimate8(rows, kCosF.data(), x);  // the butterfly with the unscaled constants gives X
    alignas(32) int32_t low[64], high[64];
    uint64_t differ = 0;  // bit i: the two truncations differ at natural index i
    for (int r = 0; r < 8; r++) {
        const v8f y = x[r] * 0.25f + 0.5f;
        const v8i a = __builtin_convertvector(y - kMargin, v8i), b = __builtin_convertvector(y + kMargin, v8i);
        std::memcpy(low + 8 * r, &a, sizeof a);
        std::memcpy(high + 8 * r, &b, sizeof b);
        const v8i ne = a != b;
        differ |= static_cast<uint64_t>(_mm256_movemask_ps(reinterpret_cast<const __m256&>(ne))) << (8 * r);
    }
    if (!Decided(low, high, differ, reciprocal)) return false;
    const __m256 divisor = _mm256_set1_ps(static_cast<float>(2 * quant));
    const __m256i top = _mm256_set1_epi32(kLevelLimit), bottom = _mm256_set1_epi32(-kLevelLimit);
    __m256i groups[8];
    for (int r = 0; r < 8; r++) {
        const __m256 t = _mm256_cvtepi32_ps(_mm256_load_si256(reinterpret_cast<const __m256i*>(low + 8 * r)));
        const __m256i level = _mm256_cvttps_epi32(_mm256_div_ps(t, divisor));
        rows[r] = _mm256_min_epi32(_mm256_max_epi32(level, bottom), top);
    }
    ScanOrder4(rows, groups);
    for (int g = 0; g < 8; g++) _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8 * g), groups[g]);
    out[0] = IntraDcLevel(low[0]);
    return true;
}

// The same with four lanes (SSE2), each row in two halves; the levels are
// quantised one by one as IntraBlock<v2d> does.
bool EstimatedIntraBlock2(const int32_t* block, int32_t* out, int quant) {
    const double reciprocal = 1.0 / (2 * quant);
    __m128 x[8][2];
    InterEstimate4(block, kCosF.data(), x);  // samples 0..255 are in range
    alignas(16) int32_t low[64], high[64];
    uint64_t differ = 0;
    const __m128 quarter = _mm_set1_ps(0.25f), half = _mm_set1_ps(0.5f), margin = _mm_set1_ps(kMargin);
    for (int r = 0; r < 8; r++)
        for (int h = 0; h < 2; h++) {
            const __m128 y = _mm_add_ps(_mm_mul_ps(x[r][h], quarter), half);
            const __m128i a = _mm_cvttps_epi32(_mm_sub_ps(y, margin)), b = _mm_cvttps_epi32(_mm_add_ps(y, margin));
            _mm_store_si128(reinterpret_cast<__m128i*>(low + 8 * r + 4 * h), a);
            _mm_store_si128(reinterpret_cast<__m128i*>(high + 8 * r + 4 * h), b);
            const int ne = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(a, b))) ^ 15;
            differ |= static_cast<uint64_t>(ne) << (8 * r + 4 * h);
        }
    if (!Decided(low, high, differ, reciprocal)) return false;
    // Quantised in natural order (clamped, then truncated: the same level as
    // the other way round), then put in scan order.
    alignas(16) int32_t natural[64];
    const __m128 divisor = _mm_set1_ps(static_cast<float>(2 * quant)), top = _mm_set1_ps(kLevelLimit),
                 bottom = _mm_set1_ps(-kLevelLimit);
    for (int i = 0; i < 64; i += 4) {
        const __m128 q = _mm_div_ps(_mm_cvtepi32_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(low + i))), divisor);
        _mm_store_si128(reinterpret_cast<__m128i*>(natural + i), _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(q, bottom), top)));
    }
    ScatterToScan(natural, out);
    out[0] = IntraDcLevel(low[0]);
    return true;
}

// --- Inter levels from an estimate ------------------------------------------
//
// The inter path's level is its quantiser-folded value b truncated and
// clamped. The same butterfly in single precision (float constants, any
// lane width) estimates b for residuals within -2048..2048 with an error
// below 0.0045: each pass's outputs are sums of at most four products of
// pair sums that are exact, so each adds at most about 25 roundings of
// 2^-24 times 255 * 8 per unit of input magnitude, scaled by 1 / (8 quant)
// in the second. Where b - kMargin and b + kMargin give the same level that
// is the exact level; a block where some value does not, or whose residuals
// leave that range, takes the double-precision path. Before all that, a
// block whose sums prove that it has no level (most residuals of a still
// scene, many of a moving one) is given zeros without a transform.
__attribute__((target("avx2"))) bool EstimatedInterBlock(const int32_t* src, int32_t* dst, const float* scale,
                                                         int quant) {
    ResidualSums sums;
    if (!SumsInRange(src, &sums)) return false;
    if (NoInterLevels(sums, quant)) {
        FillChunks(dst, 16, 0);
        return true;
    }
    __m256i rows[8];
    for (int r = 0; r < 8; r++) rows[r] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 8 * r));
    v8f p[8];
    InterEstimate8(rows, scale, p);
    const __m256i top = _mm256_set1_epi32(kLevelLimit), bottom = _mm256_set1_epi32(-kLevelLimit);
    const __m256 margin = _mm256_set1_ps(kMargin);
    __m256i groups[8], differ = _mm256_setzero_si256();
    for (int m = 0; m < 8; m++) {
        const __m256i a = _mm256_min_epi32(_mm256_max_epi32(_mm256_cvttps_epi32(p[m] - margin), bottom), top);
        const __m256i b = _mm256_min_epi32(_mm256_max_epi32(_mm256_cvttps_epi32(p[m] + margin), bottom), top);
        differ = _mm256_or_si256(differ, _mm256_xor_si256(a, b));
        rows[m] = a;
    }
    if (!_mm256_testz_si256(differ, differ)) return false;
    ScanOrder4(rows, groups);
    for (int g = 0; g < 8; g++) _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 8 * g), groups[g]);
    return true;
}

bool EstimatedInterBlock2(const int32_t* src, int32_t* dst, const float* scale, int quant) {
    if (NoInterLevels(SumResidual(src), quant)) {
        FillChunks(dst, 16, 0);
        return true;
    }
    __m128 m[8][2];
    if (!InterEstimate4(src, scale, m)) return false;
    alignas(16) int32_t natural[64];
    const __m128 margin = _mm_set1_ps(kMargin), top = _mm_set1_ps(kLevelLimit), bottom = _mm_set1_ps(-kLevelLimit);
    __m128i differ = _mm_setzero_si128();
    for (int k = 0; k < 8; k++)
        for (int h = 0; h < 2; h++) {
            // Clamped before truncation: the same level as the other way round.
            const __m128i a = _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(_mm_sub_ps(m[k][h], margin), bottom), top));
            const __m128i b = _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(_mm_add_ps(m[k][h], margin), bottom), top));
            differ = _mm_or_si128(differ, _mm_xor_si128(a, b));
            _mm_store_si128(reinterpret_cast<__m128i*>(natural + k * 8 + 4 * h), a);
        }
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(differ, _mm_setzero_si128())) != 0xFFFF) return false;
    ScatterToScan(natural, dst);
    return true;
}

// The quantiser-folded constants at quantiser 1, as SetQuantScale(1) makes them.
constexpr std::array<double, 8> HalfScale() {
    std::array<double, 8> h{};
    for (int k = 0; k < 8; k++) h[k] = kCos[k] / 8.0;
    return h;
}
constexpr std::array<double, 8> kHalfScale = HalfScale();
constexpr std::array<float, 8> kHalfScaleF = ToFloat8(kHalfScale.data());

// ResidualHalves from the estimate: where the truncations of b - kMargin
// and b + kMargin differ, both must stay within `small`; false otherwise.
// *big: whether some value exceeds `small` in size (where the two agree,
// b - kMargin's truncation, the value given, is the one that does).
__attribute__((target("avx2"))) bool EstimatedHalves(const int32_t* src, int32_t* dst, int small, bool* big) {
    __m256i rows[8];
    if (!LoadInRange(src, rows)) return false;
    v8f p[8];
    InterEstimate8(rows, kHalfScaleF.data(), p);
    const __m256 margin = _mm256_set1_ps(kMargin);
    const __m256i bound = _mm256_set1_epi32(small);
    __m256i unsure = _mm256_setzero_si256(), beyond = unsure;
    for (int m = 0; m < 8; m++) {
        const __m256i a = _mm256_cvttps_epi32(p[m] - margin), b = _mm256_cvttps_epi32(p[m] + margin);
        const __m256i big = _mm256_cmpgt_epi32(_mm256_max_epi32(_mm256_abs_epi32(a), _mm256_abs_epi32(b)), bound);
        unsure = _mm256_or_si256(unsure, _mm256_andnot_si256(_mm256_cmpeq_epi32(a, b), big));
        beyond = _mm256_or_si256(beyond, big);
        rows[m] = a;
    }
    if (!_mm256_testz_si256(unsure, unsure)) return false;
    for (int m = 0; m < 8; m++) _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 8 * m), rows[m]);
    *big = !_mm256_testz_si256(beyond, beyond);
    return true;
}

bool EstimatedHalves2(const int32_t* src, int32_t* dst, int small, bool* big) {
    __m128 m[8][2];
    if (!InterEstimate4(src, kHalfScaleF.data(), m)) return false;
    const __m128 margin = _mm_set1_ps(kMargin);
    const __m128i bound = _mm_set1_epi32(small), below = _mm_set1_epi32(-small);
    __m128i unsure = _mm_setzero_si128(), beyond = unsure;
    for (int k = 0; k < 8; k++)
        for (int h = 0; h < 2; h++) {
            const __m128i a = _mm_cvttps_epi32(_mm_sub_ps(m[k][h], margin));
            const __m128i b = _mm_cvttps_epi32(_mm_add_ps(m[k][h], margin));
            // a <= b, so one of them exceeds `small` in size exactly when b > small or a < -small.
            const __m128i large = _mm_or_si128(_mm_cmpgt_epi32(b, bound), _mm_cmplt_epi32(a, below));
            unsure = _mm_or_si128(unsure, _mm_andnot_si128(_mm_cmpeq_epi32(a, b), large));
            beyond = _mm_or_si128(beyond, large);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + k * 8 + 4 * h), a);
        }
    *big = _mm_movemask_epi8(beyond) != 0;
    return _mm_movemask_epi8(unsure) == 0;
}

// --- The inverse transform from an estimate ----------------------------------
//
// InverseDct gives floor(z + 0.5) for z = 0.25 X. The same two passes in
// single precision (the basis rounded to float, the terms in any order)
// put z within 5 L 2^-24 of the exact value, L the sum of the block's
// |values|: every output of a pass is a sum of eight products whose each
// rounding, the basis' own included, adds at most 2^-24 of the magnitudes
// summed, and the basis (entries below 1) keeps those below L in both
// passes; the double sums' own error is far smaller. Where the estimate
// lies nearer to an integer r than half a unit less (L + 1) 2^-21, the
// exact z + 0.5 lies strictly between r and r + 1 and r is the result; a
// block where some value does not takes the double path.

// The block's values (scan order, non-zero where `mask` says) as floats in
// natural order; returns the bound 0.5 - (L + 1) 2^-21 and the natural
// indices used (bit n for index n), so that the first pass takes only the
// products of non-zero values (zero products leave its sums as they are).
inline float ScatterFloats(const int32_t* block, uint64_t mask, float* c, uint64_t* used) {
    int sum = 0;
    uint64_t natural = 0;
    for (uint64_t m = mask; m; m &= m - 1) {
        const int p = __builtin_ctzll(m), n = kNatural[p];
        c[n] = static_cast<float>(block[p]);
        sum += std::abs(block[p]);
        natural |= uint64_t{1} << n;
    }
    *used = natural;
    return 0.5f - static_cast<float>(sum + 1) * 0x1p-21f;
}
// Bit i: row i of `used` has a value.
inline unsigned RowsOf(uint64_t used) {
    used |= used >> 4;
    used |= used >> 2;
    used |= used >> 1;  // bit 8i: some bit of byte i
    return static_cast<unsigned>(((used & 0x0101010101010101) * 0x0102040810204080) >> 56);  // bit 8i to bit i
}

// The first pass of a row of values from those of `columns` (not empty).
__attribute__((target("avx2"), always_inline)) inline v8f FirstPassRow(const float* c, unsigned columns) {
    int k = __builtin_ctz(columns);
    v8f S = c[k] * _mm256_load_ps(kBasisF.data() + 8 * k);
    for (columns &= columns - 1; columns; columns &= columns - 1) {
        k = __builtin_ctz(columns);
        S += c[k] * _mm256_load_ps(kBasisF.data() + 8 * k);
    }
    return S;
}

__attribute__((target("avx2"))) bool EstimatedInverse8(int32_t* block, uint64_t mask) {
    alignas(32) float c[64];
    uint64_t used;
    const float limit = ScatterFloats(block, mask, c, &used);
    // Row i of the first pass from its non-zero values, then its share of
    // every output row: the first row used sets the outputs (zeroing them
    // first costs a string store).
    unsigned rows = RowsOf(used);  // not empty: the caller takes blocks of only the DC itself
    v8f X[8];
    int i = __builtin_ctz(rows);
    const v8f first = FirstPassRow(c + 8 * i, used >> (8 * i) & 0xFF);
    for (int u = 0; u < 8; u++) X[u] = kBasisF[8 * i + u] * first;
    for (rows &= rows - 1; rows; rows &= rows - 1) {
        i = __builtin_ctz(rows);
        const v8f S = FirstPassRow(c + 8 * i, used >> (8 * i) & 0xFF);
        for (int u = 0; u < 8; u++) X[u] += kBasisF[8 * i + u] * S;
    }
    const __m256 bound = _mm256_set1_ps(limit), magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    __m256i out[8], unsure = _mm256_setzero_si256();
    for (int u = 0; u < 8; u++) {
        const __m256 z = X[u] * 0.25f;
        out[u] = _mm256_cvtps_epi32(z);  // the nearest integer
        const __m256 d = _mm256_and_ps(_mm256_sub_ps(z, _mm256_cvtepi32_ps(out[u])), magnitude);
        unsure = _mm256_or_si256(unsure, _mm256_castps_si256(_mm256_cmp_ps(d, bound, _CMP_NLT_UQ)));
    }
    if (!_mm256_testz_si256(unsure, unsure)) return false;
    for (int u = 0; u < 8; u++) _mm256_storeu_si256(reinterpret_cast<__m256i*>(block + 8 * u), out[u]);
    return true;
}

// The same with four lanes (SSE2), each row in two halves.
inline void FirstPassRow4(const float* c, unsigned columns, __m128* S) {
    int k = __builtin_ctz(columns);
    __m128 value = _mm_set1_ps(c[k]);
    for (int h = 0; h < 2; h++) S[h] = _mm_mul_ps(value, _mm_load_ps(kBasisF.data() + 8 * k + 4 * h));
    for (columns &= columns - 1; columns; columns &= columns - 1) {
        k = __builtin_ctz(columns);
        value = _mm_set1_ps(c[k]);
        for (int h = 0; h < 2; h++) S[h] = _mm_add_ps(S[h], _mm_mul_ps(value, _mm_load_ps(kBasisF.data() + 8 * k + 4 * h)));
    }
}

bool EstimatedInverse4(int32_t* block, uint64_t mask) {
    alignas(16) float c[64];
    uint64_t used;
    const float limit = ScatterFloats(block, mask, c, &used);
    unsigned rows = RowsOf(used);
    __m128 X[8][2], S[2];
    int i = __builtin_ctz(rows);
    FirstPassRow4(c + 8 * i, used >> (8 * i) & 0xFF, S);
    for (int u = 0; u < 8; u++)
        for (int h = 0; h < 2; h++) X[u][h] = _mm_mul_ps(_mm_load_ps(kBasisF4.v[8 * i + u]), S[h]);
    for (rows &= rows - 1; rows; rows &= rows - 1) {
        i = __builtin_ctz(rows);
        FirstPassRow4(c + 8 * i, used >> (8 * i) & 0xFF, S);
        for (int u = 0; u < 8; u++)
            for (int h = 0; h < 2; h++) X[u][h] = _mm_add_ps(X[u][h], _mm_mul_ps(_mm_load_ps(kBasisF4.v[8 * i + u]), S[h]));
    }
    const __m128 bound = _mm_set1_ps(limit), magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const __m128 quarter = _mm_set1_ps(0.25f);
    __m128i out[8][2], unsure = _mm_setzero_si128();
    for (int u = 0; u < 8; u++)
        for (int h = 0; h < 2; h++) {
            const __m128 z = _mm_mul_ps(X[u][h], quarter);
            out[u][h] = _mm_cvtps_epi32(z);  // the nearest integer
            const __m128 d = _mm_and_ps(_mm_sub_ps(z, _mm_cvtepi32_ps(out[u][h])), magnitude);
            unsure = _mm_or_si128(unsure, _mm_castps_si128(_mm_cmpnlt_ps(d, bound)));
        }
    if (_mm_movemask_epi8(unsure)) return false;
    for (int u = 0; u < 8; u++)
        for (int h = 0; h < 2; h++) _mm_storeu_si128(reinterpret_cast<__m128i*>(block + 8 * u + 4 * h), out[u][h]);
    return true;
}

// DctQuantize with the levels left in natural order (the scan given is
// the identity; the four-lane one reorders by permutes, so it has its own).
__attribute__((target("avx2"))) void DctNatural4(const int32_t* src, int32_t* dst, const uint8_t* scan,
                                                 const double* cos, const double* scale) {
    DctQuantize<v4d, false>(src, dst, scan, cos, scale);
}
constexpr std::array<uint8_t, 64> Identity() {
    std::array<uint8_t, 64> a{};
    for (int i = 0; i < 64; i++) a[i] = static_cast<uint8_t>(i);
    return a;
}
constexpr std::array<uint8_t, 64> kIdentity = Identity();
constexpr DctQuantizeFn* kDctNatural[] = {DctQuantize2, DctNatural4, DctQuantize8};

constexpr DctQuantizeFn* kDctQuantizeClamped[] = {DctQuantizeClamped2, DctQuantizeClamped4, DctQuantizeClamped8};
constexpr IntraBlockFn* kIntraBlock[] = {IntraBlock2, IntraBlockPermuted4, IntraBlockPermuted8};
constexpr TransformFn* kForward[] = {Forward2, Forward4, Forward8};
constexpr TransformFn* kInverse[] = {Inverse2, Inverse4, Inverse8};
constexpr DctQuantizeFn* kDctQuantize[] = {DctQuantize2, DctQuantize4, DctQuantize8};

// The widest vectors this processor has: 0 (two lanes), 1 (four), 2 (eight).
const int gWidest = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") ? 2 : __builtin_cpu_supports("avx2") ? 1 : 0;
}();
int gWidth = RequestedVectorLevel() < gWidest ? RequestedVectorLevel() : gWidest;

}  // namespace

namespace h263 {
const uint8_t zigzag[64] = {
#define Z(i) kZigzag[i]
    Z(0),  Z(1),  Z(2),  Z(3),  Z(4),  Z(5),  Z(6),  Z(7),  Z(8),  Z(9),  Z(10), Z(11), Z(12),
    Z(13), Z(14), Z(15), Z(16), Z(17), Z(18), Z(19), Z(20), Z(21), Z(22), Z(23), Z(24), Z(25),
    Z(26), Z(27), Z(28), Z(29), Z(30), Z(31), Z(32), Z(33), Z(34), Z(35), Z(36), Z(37), Z(38),
    Z(39), Z(40), Z(41), Z(42), Z(43), Z(44), Z(45), Z(46), Z(47), Z(48), Z(49), Z(50), Z(51),
    Z(52), Z(53), Z(54), Z(55), Z(56), Z(57), Z(58), Z(59), Z(60), Z(61), Z(62), Z(63),
#undef Z
};
}  // namespace h263

// Row pass S[i][j] = sum_k in[i][k] T[j][k]; column pass X = sum_k T[u][k] S[k][v].
void ForwardDct(int32_t* block) { kForward[gWidth](block); }

// Row pass S[i][j] = sum_k in[i][k] T[k][j]; column pass X = sum_k T[k][u] S[k][v].
// Rounds half up for negative values too: truncating them towards zero would
// lift every negative inter residual against what a decoder rebuilds, and
// the reference picture would drift away from the player's picture frame by
// frame until the next intra frame. Non-negative results, and so every intra
// reconstruction after clamping, are those of truncation.
void InverseDct(int32_t* block) { kInverse[gWidth](block); }

int RequestedVectorLevel() {
    const char* text = std::getenv("H263_LEVEL");
    if (!text || !*text) return 2;
    const int level = std::atoi(text);
    return level < 0 ? 0 : level > 2 ? 2 : level;
}

void UseWideTransforms(int level) { gWidth = level < 0 ? 0 : level < gWidest ? level : gWidest; }

void ZigzagBlock(int32_t* block) {
    int32_t tmp[64];
    for (int i = 0; i < 64; i++) tmp[kZigzag[i]] = block[i];
    std::memcpy(block, tmp, sizeof tmp);
}

void SetQuantScale(int quant) {
    if (gQuantCached == quant) return;
    const double divisor = 8.0 * quant;
    for (int k = 0; k < 8; k++) gQuantScale[k] = kCos[k] / divisor;
    gQuantCached = quant;
}

void ForwardDctQuantize(const int32_t* src, int32_t* dst) {
    kDctQuantize[gWidth](src, dst, kZigzag.data(), kCos, gQuantScale);
}

void QuantizeBlock(const int32_t* src, int32_t* dst, int intra, int quant) {
    int start = 0;
    if (intra) {
        int d = src[0] / 8;
        if (d == 0) d = 1;
        else if (d == 128) d = 255;
        else if (d > 254) d = 254;
        dst[0] = d;
        start = 1;
    }
    const double reciprocal = 1.0 / (2 * quant);
    for (int i = start; i < 64; i++) {
        int level = static_cast<int>(src[i] * reciprocal);
        dst[i] = level < -kLevelLimit ? -kLevelLimit : level > kLevelLimit ? kLevelLimit : level;
    }
}

int DequantizeIntraDC(int level) { return level == 255 ? 1024 : level * 8; }

namespace {

// DequantizeBlock with the block's NonZeroMask known.
void DequantizeMasked(int32_t* block, uint64_t mask, int intra, int quant) {
    if (intra) {
        block[0] = DequantizeIntraDC(block[0]);
        mask &= ~uint64_t{1};
    }
    const int evenFix = (quant & 1) ? 0 : 1;
    for (; mask; mask &= mask - 1) {  // zero levels stay zero
        const int i = __builtin_ctzll(mask);
        const int level = block[i];
        const int magnitude = level < 0 ? -level : level;
        int value = quant * (2 * magnitude + 1) - evenFix;
        if (level < 0) value = -value;
        block[i] = value < -2048 ? -2048 : value > 2047 ? 2047 : value;
    }
}

// Scan order to natural order and InverseDct, with the block's NonZeroMask known.
void InverseMasked(int32_t* block, uint64_t mask) {
    if (mask <= 1) {
        // Nothing or only the DC: every output is the same sum, computed
        // here with the very operations InverseDct would use.
        const double x = (0.0 + kBasisT[0] * (0.0 + block[0] * kBasis[0])) * 0.25 + 0.5;
        int t = static_cast<int>(x);
        t -= t > x;
        FillChunks(block, 16, t);
        return;
    }
    if ((gWidth > 0 ? EstimatedInverse8 : EstimatedInverse4)(block, mask)) return;
    alignas(16) int32_t natural[64];
    FillChunks(natural, 16, 0);
    for (uint64_t m = mask; m; m &= m - 1) {
        const int p = __builtin_ctzll(m);
        natural[kNatural[p]] = block[p];
    }
    std::memcpy(block, natural, sizeof natural);
    InverseDct(block);
}

}  // namespace

void DequantizeBlock(int32_t* block, int intra, int quant) { DequantizeMasked(block, NonZeroMask(block), intra, quant); }

void RebuildBlocks(int32_t* blocks, const uint64_t* masks, int intra, int quant) {
    // Dequantisation keeps zero levels zero and makes no other level zero
    // (intra DC 8..2040 or 1024, others at least quant * 3 - 1 in size), so
    // the masks of the levels are those of the values too.
    for (int b = 0; b < 6; b++) {
        DequantizeMasked(blocks + b * 64, masks[b], intra, quant);
        InverseMasked(blocks + b * 64, masks[b]);
    }
}

bool HasNoInterLevels(const ResidualSums& sums, int quant) { return NoInterLevels(sums, quant); }

ResidualSums SumResidualInRange(const int32_t* block) {
    if (gWidth > 0) return SumsWide(block);
    ResidualSums sums = SumResidual(block);
    sums.inRange = true;  // known, and so not tested
    return sums;
}

bool ResidualHalves(const int32_t* src, int32_t* dst, int small) {
    bool big;
    if ((gWidth > 0 ? EstimatedHalves : EstimatedHalves2)(src, dst, small, &big)) return big;
    kDctNatural[gWidth](src, dst, kIdentity.data(), kCos, kHalfScale.data());
    for (int i = 0; i < 64; i++)
        if (std::abs(dst[i]) > small) return true;
    return false;
}

void TransformAndQuantize(int32_t* blocks, int32_t* levels, int intra, int quant) {
    if (intra) {
        const double reciprocal = 1.0 / (2 * quant);
        for (int b = 0; b < 6; b++) kIntraBlock[gWidth](blocks + b * 64, levels + b * 64, reciprocal);
        return;
    }
    SetQuantScale(quant);
    float scale[8];
    for (int k = 0; k < 8; k++) scale[k] = static_cast<float>(gQuantScale[k]);
    for (int b = 0; b < 6; b++) {
        if ((gWidth > 0 ? EstimatedInterBlock : EstimatedInterBlock2)(blocks + b * 64, levels + b * 64, scale, quant))
            continue;
        kDctQuantizeClamped[gWidth](blocks + b * 64, levels + b * 64, kZigzag.data(), kCos, gQuantScale);
    }
}

void IntraLevels(const int32_t* blocks, int32_t* levels, int quant) {
    const double reciprocal = 1.0 / (2 * quant);
    for (int b = 0; b < 6; b++) {
        if ((gWidth > 0 ? EstimatedIntraBlock : EstimatedIntraBlock2)(blocks + b * 64, levels + b * 64, quant))
            continue;
        alignas(64) int32_t block[64];
        std::memcpy(block, blocks + b * 64, sizeof block);
        kIntraBlock[gWidth](block, levels + b * 64, reciprocal);
    }
}

void DequantizeBlocks(int32_t* blocks, int intra, int quant) {
    for (int b = 0; b < 6; b++) DequantizeBlock(blocks + b * 64, intra, quant);
}

void InverseTransformBlocks(int32_t* blocks) {
    for (int b = 0; b < 6; b++) InverseMasked(blocks + b * 64, NonZeroMask(blocks + b * 64));
}

namespace {

// The block-set loops as plain loops that the compiler vectorises for the
// target of each caller: SSE2 for the two-lane width, AVX2 for the others,
// so that the chosen width governs them as it governs the transforms.
TW_INLINE void ClampLoop(int32_t* blocks) {
    for (int i = 0; i < 384; i++) blocks[i] = blocks[i] < 0 ? 0 : blocks[i] > 255 ? 255 : blocks[i];
}
TW_INLINE void SubtractLoop(int32_t* a, const int32_t* b) {
    for (int i = 0; i < 384; i++) a[i] -= b[i];
}
TW_INLINE void AddClampLoop(int32_t* recon, const int32_t* predict) {
    for (int i = 0; i < 384; i++) {
        const int v = recon[i] + predict[i];
        recon[i] = v < 0 ? 0 : v > 255 ? 255 : v;
    }
}
void Clamp2(int32_t* blocks) { ClampLoop(blocks); }
__attribute__((target("avx2"))) void Clamp4(int32_t* blocks) { ClampLoop(blocks); }
void Subtract2(int32_t* a, const int32_t* b) { SubtractLoop(a, b); }
__attribute__((target("avx2"))) void Subtract4(int32_t* a, const int32_t* b) { SubtractLoop(a, b); }
void AddClamp2(int32_t* recon, const int32_t* predict) { AddClampLoop(recon, predict); }
__attribute__((target("avx2"))) void AddClamp4(int32_t* recon, const int32_t* predict) {
    AddClampLoop(recon, predict);
}

}  // namespace

void ClampBlocks(int32_t* blocks) { (gWidth ? Clamp4 : Clamp2)(blocks); }

void SubtractBlocks(int32_t* a, const int32_t* b) { (gWidth ? Subtract4 : Subtract2)(a, b); }

void AddPredictionBlocks(int32_t* recon, const int32_t* predict) { (gWidth ? AddClamp4 : AddClamp2)(recon, predict); }
