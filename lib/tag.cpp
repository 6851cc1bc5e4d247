#include <tagwright/tag.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <tagwright/mem.h>

uint16_t GetTagID(const Tag* t) { return t->id; }
Tag* GetNext(const Tag* t) { return t->next; }
Tag* GetPrev(const Tag* t) { return t->prev; }
uint32_t GetDataSize(const Tag* t) { return t->length; }
uint32_t GetTagPos(const Tag* t) { return t->position; }

namespace {

// Byte-level reads skip the unread rest of a partly read byte.
inline void FinishReadByte(Tag* t) {
    if (t->readBit) {
        t->readBit = 0;
        t->position++;
    }
}

// The largest capacity a 32-bit length can use, a multiple of 128.
constexpr uint64_t kMaxCapacity = UINT32_MAX & ~uint64_t(127);

// Makes room for count more bytes. The capacity is a multiple of 128 strictly
// above the needed length (the first byte gets 128, the 129th 256) and grows
// by at least half, so that a tag written a few bytes at a time costs
// amortised constant time a byte: steps of 128 alone copied a tag of tens of
// megabytes quadratically. Near the 32-bit limit the growth gives way to the
// least capacity that holds the data.
void Reserve(Tag* t, uint32_t count) {
    uint64_t needed = uint64_t(t->length) + count;
    if (needed <= t->capacity) return;
    uint64_t least = (needed & ~uint64_t(127)) + 128;
    if (least > kMaxCapacity) swf_FatalOutOfMemory();
    uint64_t grown = (uint64_t(t->capacity) + t->capacity / 2 + 127) & ~uint64_t(127);
    uint64_t newCapacity = std::max(least, std::min(grown, kMaxCapacity));
    t->data = static_cast<uint8_t*>(swf_Realloc(t->data, newCapacity));
    t->capacity = uint32_t(newCapacity);
}

}  // namespace

uint64_t swf_TagBitsLeft(const Tag* t) {
    if (t->position >= t->length) return 0;
    uint64_t bits = uint64_t(t->length - t->position) * 8;
    // readBit is the mask of the next unread bit: bits above it are taken.
    if (t->readBit) bits -= 7 - uint64_t(__builtin_ctz(t->readBit));
    return bits;
}

uint32_t swf_TagBytesLeft(const Tag* t) {
    uint32_t next = t->position + (t->readBit ? 1 : 0);
    return next < t->length ? t->length - next : 0;
}

const uint8_t* swf_TagReadPointer(const Tag* t) {
    if (!t->data) return nullptr;
    uint32_t next = t->position + (t->readBit ? 1 : 0);
    return t->data + (next < t->length ? next : t->length);
}

void swf_TagFinishByte(Tag* t) { FinishReadByte(t); }

void swf_TagEndBitRun(Tag* t) { t->writeBit = 0; }

TagReadPos swf_TagSavePos(const Tag* t) { return TagReadPos{t->position, t->readBit}; }

void swf_TagRestorePos(Tag* t, TagReadPos saved) {
    // A tag cut shorter since keeps its cursor inside the data.
    if (saved.position >= t->length) {
        t->position = t->length;
        t->readBit = 0;
        return;
    }
    t->position = saved.position;
    t->readBit = saved.readBit;
}

void SetTagPos(Tag* t, uint32_t pos) {
    FinishReadByte(t);
    if (pos <= t->length) {
        t->position = pos;
    } else {
        std::fprintf(swf_MessageStream(), "SetTagPos(%d) out of bounds: TagID = %i\n", int(pos), t->id);
    }
}

uint8_t GetU8(Tag* t) {
    FinishReadByte(t);
    if (t->position >= t->length) {
        std::fprintf(swf_MessageStream(), "GetU8() out of bounds: TagID = %i\n", t->id);
        return 0;
    }
    return t->data[t->position++];
}

uint16_t GetU16(Tag* t) {
    FinishReadByte(t);
    if (uint64_t(t->position) + 2 > t->length) {
        std::fprintf(swf_MessageStream(), "GetU16() out of bounds: TagID = %i\n", t->id);
        return 0;
    }
    const uint8_t* p = t->data + t->position;
    t->position += 2;
    return uint16_t(p[0] | p[1] << 8);
}

uint32_t GetU32(Tag* t) {
    FinishReadByte(t);
    if (uint64_t(t->position) + 4 > t->length) {
        std::fprintf(swf_MessageStream(), "GetU32() out of bounds: TagID = %i\n", t->id);
        return 0;
    }
    const uint8_t* p = t->data + t->position;
    t->position += 4;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

int GetBlock(Tag* t, uint8_t* dest, int count) {
    FinishReadByte(t);
    if (count <= 0) return 0;
    uint32_t left = t->length - t->position;
    uint32_t n = uint32_t(count) < left ? uint32_t(count) : left;
    if (dest && n) std::memcpy(dest, t->data + t->position, n);
    t->position += n;
    return int(n);
}

char* GetString(Tag* t) {
    char* s = reinterpret_cast<char*>(t->data + t->position);
    FinishReadByte(t);
    uint32_t left = t->length - t->position;
    const void* end = left ? std::memchr(t->data + t->position, 0, left) : nullptr;
    if (!end) {
        // An unterminated text would send the caller past the buffer: report
        // the read beyond the end as GetU8 does and give back an empty text.
        static char empty[1] = "";
        t->position = t->length;
        std::fprintf(swf_MessageStream(), "GetU8() out of bounds: TagID = %i\n", t->id);
        return empty;
    }
    t->position = uint32_t(static_cast<const uint8_t*>(end) - t->data) + 1;
    return s;
}

uint32_t GetBits(Tag* t, int n) {
    if (n <= 0) return 0;
    if (!t->readBit) t->readBit = 0x80;
    uint32_t result = 0;
    // Takes as many bits as the current byte holds in one step.
    while (n > 0) {
        if (t->position >= t->length) {
            std::fprintf(swf_MessageStream(), "GetBits() out of bounds: TagID = %i\n", t->id);
            return result;
        }
        int avail = __builtin_ctz(t->readBit) + 1;
        int k = n < avail ? n : avail;
        uint32_t chunk = (uint32_t(t->data[t->position]) >> (avail - k)) & ((1u << k) - 1);
        result = result << k | chunk;
        n -= k;
        t->readBit = uint8_t(t->readBit >> k);
        if (!t->readBit) {
            t->position++;
            if (n) t->readBit = 0x80;
        }
    }
    return result;
}

int32_t GetSBits(Tag* t, int n) {
    uint32_t v = GetBits(t, n);
    if (n > 0 && n < 32 && (v & (1u << (n - 1)))) v |= ~0u << n;
    return int32_t(v);
}

int SetBlock(Tag* t, const uint8_t* src, int count) {
    t->writeBit = 0;
    if (count <= 0) return 0;
    Reserve(t, uint32_t(count));
    if (src) std::memcpy(t->data + t->length, src, size_t(count));
    else std::memset(t->data + t->length, 0, size_t(count));
    t->length += uint32_t(count);
    return count;
}

namespace {

// Stores in place when the bytes fit; only growth goes through SetBlock.
template <int N>
inline int AppendBytes(Tag* t, const uint8_t (&bytes)[N]) {
    t->writeBit = 0;
    if (t->data && t->length + N <= t->capacity) {
        std::memcpy(t->data + t->length, bytes, N);
        t->length += N;
        return 0;
    }
    return SetBlock(t, bytes, N) == N ? 0 : -1;
}

}  // namespace

int SetU8(Tag* t, uint8_t v) {
    const uint8_t b[1] = {v};
    return AppendBytes(t, b);
}

int SetU16(Tag* t, uint16_t v) {
    const uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
    return AppendBytes(t, b);
}

int SetS16(Tag* t, int v) {
    if (uint32_t(v) + 32768u > 65535u) std::fprintf(swf_MessageStream(), "Warning: S16 overflow: %d\n", v);
    return SetU16(t, uint16_t(v));
}

int SetU32(Tag* t, uint32_t v) {
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    return AppendBytes(t, b);
}

int SetBits(Tag* t, uint32_t v, int n) {
    if (n > 32) n = 32;
    // Fills the free low bits of the last byte in one step per byte.
    while (n > 0) {
        if (!t->writeBit) {
            if (SetU8(t, 0)) return -1;
            t->writeBit = 0x80;
        }
        int space = __builtin_ctz(t->writeBit) + 1;
        int k = n < space ? n : space;
        uint32_t chunk = (v >> (n - k)) & ((1u << k) - 1);
        t->data[t->length - 1] |= uint8_t(chunk << (space - k));
        n -= k;
        t->writeBit = uint8_t(t->writeBit >> k);
    }
    return 0;
}

int swf_CountUBits(uint32_t v, int m) {
    int n = v ? 32 - __builtin_clz(v) : 0;
    return n > m ? n : m;
}

int swf_CountBits(int32_t v, int m) {
    int n;
    if (v == 0) n = 0;
    else if (v == -1) n = 1;
    else if (v < 0) n = 33 - __builtin_clz(~uint32_t(v));  // leading ones of v
    else n = 33 - __builtin_clz(uint32_t(v));
    return n > m ? n : m;
}
