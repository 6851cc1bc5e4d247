// Bounded field readers of the display module: each checks what the tag
// still holds before it reads, so that a cut body becomes a result instead
// of the tag module's out-of-bounds messages.
#pragma once

#include <cstdint>

#include <tagwright/records.h>
#include <tagwright/result.h>
#include <tagwright/tag.h>

namespace tagwright {

inline bool TakeBits(Tag* t, int n, uint32_t* v) {
    if (swf_TagBitsLeft(t) < uint64_t(n)) return false;
    *v = GetBits(t, n);
    return true;
}

inline bool TakeSBits(Tag* t, int n, int32_t* v) {
    uint32_t u = 0;
    if (!TakeBits(t, n, &u)) return false;
    *v = n > 0 && n < 32 && (u >> (n - 1)) ? int32_t(u | ~((1u << n) - 1)) : int32_t(u);
    return true;
}

inline bool TakeMatrix(Tag* t, Matrix* m) {
    swf_TagFinishByte(t);
    uint32_t has = 0, n = 0;
    if (!TakeBits(t, 1, &has)) return false;
    if (has && !(TakeBits(t, 5, &n) && TakeSBits(t, int(n), &m->sx) && TakeSBits(t, int(n), &m->sy))) return false;
    if (!TakeBits(t, 1, &has)) return false;
    if (has && !(TakeBits(t, 5, &n) && TakeSBits(t, int(n), &m->r0) && TakeSBits(t, int(n), &m->r1))) return false;
    return TakeBits(t, 5, &n) && TakeSBits(t, int(n), &m->tx) && TakeSBits(t, int(n), &m->ty);
}

inline bool TakeCXForm(Tag* t, ColorTransform* cx, bool alpha) {
    swf_TagFinishByte(t);
    uint32_t hasAdd = 0, hasMul = 0, n = 0;
    if (!(TakeBits(t, 1, &hasAdd) && TakeBits(t, 1, &hasMul) && TakeBits(t, 4, &n))) return false;
    int16_t* groups[2][4] = {{&cx->rMul, &cx->gMul, &cx->bMul, &cx->aMul}, {&cx->rAdd, &cx->gAdd, &cx->bAdd, &cx->aAdd}};
    const bool present[2] = {hasMul != 0, hasAdd != 0};
    for (int g = 0; g < 2; ++g) {
        if (!present[g]) continue;
        for (int k = 0; k < (alpha ? 4 : 3); ++k) {
            int32_t v = 0;
            if (!TakeSBits(t, int(n), &v)) return false;
            *groups[g][k] = int16_t(v);
        }
    }
    return true;
}

inline bool TakeU8(Tag* t, uint8_t* v) {
    if (swf_TagBytesLeft(t) < 1) return false;
    *v = GetU8(t);
    return true;
}

inline bool TakeU16(Tag* t, uint16_t* v) {
    if (swf_TagBytesLeft(t) < 2) return false;
    *v = GetU16(t);
    return true;
}

inline bool TakeU32(Tag* t, uint32_t* v) {
    if (swf_TagBytesLeft(t) < 4) return false;
    *v = GetU32(t);
    return true;
}

inline bool TakeSkip(Tag* t, uint32_t n) {
    if (swf_TagBytesLeft(t) < n) return false;
    GetBlock(t, nullptr, int(n));
    return true;
}

// The length of one filter's body after its kind byte (the data left starts
// there), or -1 for an unknown kind, -2 when the data ends in the part that
// gives the length.
inline int64_t FilterBodyLength(uint8_t kind, const uint8_t* p, uint32_t left) {
    switch (kind) {
    case 0: return 23;  // drop shadow: colour, blur x/y, angle, distance, strength, flags
    case 1: return 9;   // blur: blur x/y, passes
    case 2: return 15;  // glow: colour, blur x/y, strength, flags
    case 3: return 27;  // bevel: two colours, blur x/y, angle, distance, strength, flags
    case 4:             // gradient glow and gradient bevel: n colours and n ratios first
    case 7: return left < 1 ? -2 : 1 + 5 * int64_t(p[0]) + 19;
    case 5: return left < 2 ? -2 : 2 + 8 + 4 * int64_t(p[0]) * p[1] + 5;  // convolution: x * y floats
    case 6: return 80;  // colour matrix: 20 floats
    default: return -1;
    }
}

// A filter list at the read position: its count, and where its filters'
// bytes begin and how many there are (inside the tag's data).
inline int TakeFilters(Tag* t, uint8_t* count, const uint8_t** bytes, uint32_t* size) {
    if (!TakeU8(t, count)) return SWF_ETRUNCATED;
    const uint8_t* begin = swf_TagReadPointer(t);
    const uint32_t start = GetTagPos(t);
    for (int i = 0; i < *count; ++i) {
        uint8_t kind = 0;
        if (!TakeU8(t, &kind)) return SWF_ETRUNCATED;
        const int64_t body = FilterBodyLength(kind, swf_TagReadPointer(t), swf_TagBytesLeft(t));
        if (body == -1) return SWF_EDATA;
        if (body < 0 || body > swf_TagBytesLeft(t)) return SWF_ETRUNCATED;
        TakeSkip(t, uint32_t(body));
    }
    *bytes = begin;
    *size = GetTagPos(t) - start;
    return SWF_OK;
}

}  // namespace tagwright
