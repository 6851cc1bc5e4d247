#include <tagwright/modules/button.h>

#include <cstddef>
#include <vector>

#include <tagwright/movie.h>

#include <tagwright/result.h>

#include "fieldread.h"
#include "tagread.h"

namespace {

int32_t Low32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

// Skips action records up to and including the 0 code; false when the data
// ends first.
bool SkipActions(Tag* t) {
    for (;;) {
        if (swf_TagBytesLeft(t) < 1) return false;
        uint8_t code = GetU8(t);
        if (code == 0) return true;
        if (code < 0x80) continue;
        if (swf_TagBytesLeft(t) < 2) return false;
        uint16_t length = GetU16(t);
        if (swf_TagBytesLeft(t) < length) return false;
        GetBlock(t, nullptr, length);
    }
}

// The button records from the body's start, as swf_ReadButtonRecords gives
// them; *ended tells whether their end byte was there (else the data ended
// where a record would begin).
int WalkButtonRecords(Tag* t, ButtonRecord* records, int max, bool* ended) {
    using namespace tagwright;
    if (!t || (t->id != ST_DEFINEBUTTON && t->id != ST_DEFINEBUTTON2)) return SWF_EARGUMENT;
    const bool two = t->id == ST_DEFINEBUTTON2;
    SetTagPos(t, 0);
    // The button id; DEFINEBUTTON2 adds its flags and the action offset.
    if (!TakeSkip(t, two ? 5 : 2)) return SWF_ETRUNCATED;
    int count = 0;
    for (;;) {
        uint8_t flags = 0;
        if (!TakeU8(t, &flags)) return count;
        if (flags == 0) {
            *ended = true;
            return count;
        }
        ButtonRecord r{};
        r.states = flags & 0x0F;
        r.cxform = ColorTransform{256, 0, 256, 0, 256, 0, 256, 0};
        swf_GetMatrix(nullptr, &r.matrix);
        if (!(TakeU16(t, &r.id) && TakeU16(t, &r.layer) && TakeMatrix(t, &r.matrix))) return SWF_ETRUNCATED;
        if (two) {
            if (!TakeCXForm(t, &r.cxform, true)) return SWF_ETRUNCATED;
            swf_TagFinishByte(t);
            const int got = (flags & 0x10) ? TakeFilters(t, &r.filterCount, &r.filters, &r.filterBytes) : SWF_OK;
            if (got < 0) return got;
            if ((flags & 0x20) && !TakeU8(t, &r.blendMode)) return SWF_ETRUNCATED;
        }
        if (records && count < max) records[count] = r;
        ++count;
    }
}

// Overwrites the U16 at pos, which the caller found inside the data.
void PutU16(Tag* t, uint32_t pos, uint32_t value) {
    t->data[pos] = static_cast<uint8_t>(value);
    t->data[pos + 1] = static_cast<uint8_t>(value >> 8);
}

}  // namespace

int swf_WriteButtonRecord(Tag* t, uint8_t state, uint16_t characterId, uint16_t layer, const Matrix* m,
                          const ColorTransform* cx) {
    if (!t) return -1;
    SetU8(t, state);
    SetU16(t, characterId);
    SetU16(t, layer);
    swf_SetMatrix(t, m);
    if (t->id == ST_DEFINEBUTTON2) {
        ColorTransform copy{256, 0, 256, 0, 256, 0, 256, 0};
        if (cx) copy = *cx;
        swf_SetCXForm(t, &copy, true);
    }
    return 0;
}

int swf_BeginButtonCondition(Tag* t, uint16_t conditionFlags) {
    if (!t) return -1;
    SetU16(t, 0);
    SetU16(t, conditionFlags);
    return 0;
}

int swf_WriteButtonHeader(Tag* t, uint8_t flags) {
    if (!t) return -1;
    if (t->id != ST_DEFINEBUTTON2) return 0;
    SetU8(t, flags);
    SetU16(t, 0);
    return 0;
}

void swf_PatchOffsetField(Tag* t, uint32_t fieldPos) {
    if (!t || !t->data || fieldPos > t->length || t->length - fieldPos < 2) return;
    uint32_t distance = GetTagPos(t) - fieldPos;
    t->data[fieldPos] = static_cast<uint8_t>(distance);
    t->data[fieldPos + 1] = static_cast<uint8_t>(distance >> 8);
}

int swf_PatchButtonOffsets(Tag* t, int conditionCount) {
    if (!t) return -1;
    if (t->id != ST_DEFINEBUTTON2) return 0;
    tagwright::TagPosGuard restore(t);
    // The records as swf_ReadButtonRecords reads them, filter lists and
    // blend modes included, up to their end byte.
    bool ended = false;
    if (WalkButtonRecords(t, nullptr, 0, &ended) < 0 || !ended) return -1;
    constexpr uint32_t actionOffset = 3;  // after the button id and the flags
    // Every entry is found before anything is written, so that a body that
    // ends before them keeps its fields as they were.
    std::vector<uint32_t> entries;
    for (int i = 0; i < conditionCount; i++) {
        entries.push_back(GetTagPos(t));
        if (swf_TagBytesLeft(t) < 4) return -1;
        GetU16(t);
        GetU16(t);
        if (!SkipActions(t)) return -1;
    }
    // With no condition entry the offset is 0: players take it as "no
    // actions", where a distance would point past the records at nothing.
    PutU16(t, actionOffset, entries.empty() ? 0 : entries[0] - actionOffset);
    for (std::size_t i = 0; i < entries.size(); i++) {
        const bool last = i + 1 == entries.size();
        PutU16(t, entries[i], last ? 0 : entries[i + 1] - entries[i]);
    }
    return 0;
}

int swf_ReadButtonRecords(Tag* t, ButtonRecord* records, int max) {
    bool ended = false;
    return WalkButtonRecords(t, records, max, &ended);
}

int swf_FixedDotProduct(int32_t a, int32_t b, int32_t c, int32_t d) {
    // Two products of 32-bit values fit 63 bits each; their sum is formed
    // unsigned so that it wraps instead of overflowing.
    uint64_t sum = static_cast<uint64_t>(int64_t(a) * c) + static_cast<uint64_t>(int64_t(b) * d);
    return Low32(static_cast<int64_t>(sum) >> 16);
}

int swf_FixedDivide(int32_t a, int32_t b) {
    if (b == 0) return 0;
    int64_t q = (int64_t(a) * 65536) / b;
    if (q > INT32_MAX) return INT32_MAX;
    if (q < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(q);
}

Matrix* swf_ComposeMatrices(Matrix* result, const Matrix* first, const Matrix* second) {
    if (!result || (!first && !second)) return nullptr;
    if (!first || !second) {
        *result = first ? *first : *second;
        return result;
    }
    const Matrix a = *first, b = *second;  // result may alias either
    Matrix m;
    m.sx = swf_FixedDotProduct(b.sx, b.r1, a.sx, a.r0);
    m.r1 = swf_FixedDotProduct(b.sx, b.r1, a.r1, a.sy);
    m.r0 = swf_FixedDotProduct(b.r0, b.sy, a.sx, a.r0);
    m.sy = swf_FixedDotProduct(b.r0, b.sy, a.r1, a.sy);
    // tx, ty are twips, not 16.16: the linear part scales them by its 16.16 terms.
    m.tx = Low32(int64_t(swf_FixedDotProduct(b.sx, b.r1, a.tx, a.ty)) + b.tx);
    m.ty = Low32(int64_t(swf_FixedDotProduct(b.r0, b.sy, a.tx, a.ty)) + b.ty);
    *result = m;
    return result;
}

Matrix* swf_MatrixFromParallelogram(Matrix* result, int32_t width, int32_t height, int32_t x0, int32_t y0, int32_t x1,
                                    int32_t y1, int32_t x2, int32_t y2) {
    if (!result || width == 0 || height == 0) return nullptr;
    auto diff = [](int32_t p, int32_t q) { return Low32(int64_t(p) - q); };
    result->tx = x0;
    result->ty = y0;
    result->sx = swf_FixedDivide(diff(x1, x0), width);
    result->r0 = swf_FixedDivide(diff(y1, y0), width);
    result->r1 = swf_FixedDivide(diff(x2, x0), height);
    result->sy = swf_FixedDivide(diff(y2, y0), height);
    return result;
}
