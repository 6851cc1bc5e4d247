// Tag headers, encoded and decoded in one place for the movie writer, the
// movie reader and sprite folding.
//
// Short form, 2 bytes: the little-endian U16 id * 64 + length, for a stored
// length of at most 62. Long form, 6 bytes: id * 64 + 63, then the length as
// a little-endian U32. Ids marked TAGPROP_LONG_HEADER (the lossless bitmaps)
// always take the long form. Ids above 1023 do not fit the 10 id bits and
// lose their high bits, as they always have.
#pragma once

#include <cstddef>
#include <cstdint>

#include <tagwright/tag.h>

#include "tagtable.h"

namespace tagwright {

constexpr int kShortTagHeader = 2;
constexpr int kLongTagHeader = 6;
constexpr int kMaxTagHeader = kLongTagHeader;
constexpr uint32_t kMaxShortTagLength = 62;
constexpr uint32_t kLongLengthMark = 63;

struct TagHeader {
    uint16_t id;
    uint32_t length;  // as the header states it
    int size;         // 2 or 6
};

constexpr bool TagTakesShortHeader(uint16_t id, uint32_t stored) {
    return stored <= kMaxShortTagLength && !TagIdIs(id, TAGPROP_LONG_HEADER);
}

constexpr int TagHeaderSize(uint16_t id, uint32_t stored) {
    return TagTakesShortHeader(id, stored) ? kShortTagHeader : kLongTagHeader;
}

// Writes the header into out (room for kMaxTagHeader bytes); returns its size.
inline int EncodeTagHeader(uint16_t id, uint32_t stored, uint8_t* out) {
    bool shortForm = TagTakesShortHeader(id, stored);
    uint16_t code = uint16_t(id << 6 | (shortForm ? stored : kLongLengthMark));
    out[0] = uint8_t(code);
    out[1] = uint8_t(code >> 8);
    if (shortForm) return kShortTagHeader;
    out[2] = uint8_t(stored);
    out[3] = uint8_t(stored >> 8);
    out[4] = uint8_t(stored >> 16);
    out[5] = uint8_t(stored >> 24);
    return kLongTagHeader;
}

// Reads a header from the `avail` bytes at p. Returns its size (2 or 6), or 0
// when fewer bytes are there than the header needs (a reader that has read 2
// bytes learns from 0 that 4 more follow).
inline int DecodeTagHeader(const uint8_t* p, size_t avail, TagHeader* h) {
    if (avail < size_t(kShortTagHeader)) return 0;
    uint16_t code = uint16_t(p[0] | p[1] << 8);
    h->id = uint16_t(code >> 6);
    h->length = code & 63u;
    h->size = kShortTagHeader;
    if (h->length != kLongLengthMark) return kShortTagHeader;
    if (avail < size_t(kLongTagHeader)) return 0;
    h->length = uint32_t(p[2]) | uint32_t(p[3]) << 8 | uint32_t(p[4]) << 16 | uint32_t(p[5]) << 24;
    h->size = kLongTagHeader;
    return kLongTagHeader;
}

// The header a tag read from a file had (its SWF_TAGFORM_ bits): size 0 for
// a supplied END, else the form the file used where it differs from the
// writer's rule and still fits the stored length.
inline int TagHeaderSizeOf(const Tag* t, uint32_t stored) {
    if (t->form & SWF_TAGFORM_SUPPLIED) return 0;
    if (t->form & SWF_TAGFORM_LONG_HEADER) return kLongTagHeader;
    if ((t->form & SWF_TAGFORM_SHORT_HEADER) && stored <= kMaxShortTagLength) return kShortTagHeader;
    return TagHeaderSize(t->id, stored);
}

// As EncodeTagHeader in the tag's own form; writes nothing for a supplied END.
inline int EncodeTagHeaderOf(const Tag* t, uint32_t stored, uint8_t* out) {
    const int size = TagHeaderSizeOf(t, stored);
    if (size == kShortTagHeader) {
        uint16_t code = uint16_t(t->id << 6 | stored);
        out[0] = uint8_t(code);
        out[1] = uint8_t(code >> 8);
    } else if (size == kLongTagHeader) {
        uint16_t code = uint16_t(t->id << 6 | kLongLengthMark);
        out[0] = uint8_t(code);
        out[1] = uint8_t(code >> 8);
        out[2] = uint8_t(stored);
        out[3] = uint8_t(stored >> 8);
        out[4] = uint8_t(stored >> 16);
        out[5] = uint8_t(stored >> 24);
    }
    return size;
}

// The form bits a tag read with this header takes: where the header is not
// the one the writer would choose for its id and length.
inline uint8_t TagFormOfHeader(const TagHeader& h) {
    const int usual = TagHeaderSize(h.id, h.length);
    if (h.size == usual) return 0;
    return h.size == kLongTagHeader ? SWF_TAGFORM_LONG_HEADER : SWF_TAGFORM_SHORT_HEADER;
}

// An unfolded sprite (DEFINESPRITE of at most 4 bytes) stores its own length
// plus the written size of each following tag up to and including the first
// END; another DEFINESPRITE or the end of the list stops the count before it.
// With `endAfterList` the writer puts an END after the list (one it lacks),
// and a count that reaches the end of the list takes that END too. An END
// with a tail stores 0 (its data follow it). Every other tag stores its own
// length.
uint32_t TagStoredLength(const Tag* t, bool endAfterList = false);

// Header plus the tag's own data: what the writer emits for this tag.
inline uint32_t TagWrittenSize(const Tag* t) {
    return t->length + uint32_t(TagHeaderSizeOf(t, TagStoredLength(t)));
}

}  // namespace tagwright
