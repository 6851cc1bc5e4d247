// Tag classes from the table of tag ids, and the common fields of the tags
// that define, place or remove characters, read and patched in place.
#include <tagwright/modules/tagutils.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include <tagwright/mem.h>
#include <tagwright/modules/placement.h>

#include "tagfield_access.h"
#include "tagread.h"
#include "tagtable.h"

using tagwright::ReadU16At;
using tagwright::TagIdIs;
using tagwright::TagNameForMessage;
using tagwright::TagPosGuard;
using tagwright::WriteU16At;

namespace {

constexpr uint32_t kPlaceObject2CharacterOffset = 3;

// Where the depth stands: PLACEOBJECT2 after its flags byte, PLACEOBJECT3
// after its two, a tag that names a character at offset 0 right after that
// id, any other at 0; -1 for a tag without a depth.
int DepthOffset(uint16_t id) {
    if (!TagIdIs(id, TAGPROP_HAS_DEPTH)) return -1;
    if (id == ST_PLACEOBJECT2) return 1;
    if (id == ST_PLACEOBJECT3) return 2;
    if (TagIdIs(id, TAGPROP_NAMES_AT_0)) return 2;
    return 0;
}

// The class name of a PLACEOBJECT3 stands after the depth when its second
// flags byte says so (or says image and the first says character).
bool HasClassName(uint8_t flags, uint8_t more) {
    return (more & PF3_CLASSNAME) || ((more & PF3_IMAGE) && (flags & PF_CHAR));
}

uint8_t ReadFirstByte(Tag* t) {
    TagPosGuard guard(t);
    SetTagPos(t, 0);
    return GetU8(t);
}

// The text at the read cursor when its terminating zero lies inside the tag.
char* TerminatedTextHere(Tag* t) {
    uint32_t left = swf_TagBytesLeft(t);
    const uint8_t* p = swf_TagReadPointer(t);
    if (!left || !memchr(p, 0, left)) return nullptr;
    return reinterpret_cast<char*>(const_cast<uint8_t*>(p));
}

}  // namespace

namespace tagwright {

const char* TagNameForMessage(uint16_t id) {
    const char* name = swf_TagIdName(id);
    return name ? name : "UNKNOWN";
}

int64_t PlacedCharacterOffset(Tag* t) {
    if (TagIdIs(t->id, TAGPROP_NAMES_AT_0)) return 0;
    if (t->id != ST_PLACEOBJECT2 && t->id != ST_PLACEOBJECT3) return -1;
    const uint8_t flags = ReadFirstByte(t);
    if (!(flags & PF_CHAR)) return -1;
    if (t->id == ST_PLACEOBJECT2) return kPlaceObject2CharacterOffset;
    if (t->length < 4) return -1;
    if (!HasClassName(flags, t->data[1])) return 4;
    const uint8_t* name = t->data + 4;
    const void* zero = memchr(name, 0, t->length - 4);
    return zero ? 4 + (static_cast<const uint8_t*>(zero) - name) + 1 : -1;
}

uint16_t ReadU16At(Tag* t, uint32_t offset) {
    TagPosGuard guard(t);
    SetTagPos(t, 0);
    // Skipping stops at the end of the data, so the read below reports a
    // field outside the tag instead of reading from the caller's cursor.
    GetBlock(t, nullptr, int(offset));
    return GetU16(t);
}

int WriteU16At(Tag* t, uint32_t offset, uint16_t v) {
    if (uint64_t(offset) + 2 > t->length) {
        fprintf(swf_MessageStream(), "tagwright: Error: tag %d (%s): no room for a field at offset %u\n", t->id,
                TagNameForMessage(t->id), offset);
        return -1;
    }
    // The tag writer appends at length: point it at the field, then put the
    // length and the bit run back.
    const uint32_t length = t->length;
    const uint8_t writeBit = t->writeBit;
    t->length = offset;
    SetU16(t, v);
    t->length = length;
    t->writeBit = writeBit;
    return 0;
}

}  // namespace tagwright

int swf_TagFitsInSprite(const Tag* t) { return t && TagIdIs(t->id, TAGPROP_FITS_IN_SPRITE); }
int swf_TagDefinesCharacter(const Tag* t) { return t && TagIdIs(t->id, TAGPROP_DEFINES); }
int swf_TagAttachesToCharacter(const Tag* t) { return t && TagIdIs(t->id, TAGPROP_ATTACHES); }
int swf_TagIsShape(const Tag* t) { return t && TagIdIs(t->id, TAGPROP_SHAPE); }
int swf_TagIsBitmap(const Tag* t) { return t && TagIdIs(t->id, TAGPROP_BITMAP); }
int swf_TagHasDefinedId(const Tag* t) { return t && TagIdIs(t->id, TAGPROP_DEFINES | TAGPROP_ATTACHES); }

uint16_t swf_ReadDefinedId(Tag* t) {
    if (!t) return 0;
    if (!swf_TagHasDefinedId(t)) {
        fprintf(swf_MessageStream(), "tagwright: Error: tag %d (%s) has no id\n", t->id, TagNameForMessage(t->id));
        return 0;
    }
    return ReadU16At(t, 0);
}

int swf_WriteDefinedId(Tag* t, uint16_t id) {
    if (!t) return -1;
    return WriteU16At(t, 0, id);
}

uint16_t swf_ReadPlacedId(Tag* t) {
    if (!t) return 0;
    const int64_t offset = tagwright::PlacedCharacterOffset(t);
    return offset < 0 ? 0 : ReadU16At(t, uint32_t(offset));
}

int swf_ReadDepth(Tag* t) {
    if (!t) return -1;
    int offset = DepthOffset(t->id);
    return offset < 0 ? -1 : ReadU16At(t, uint32_t(offset));
}

int swf_WriteDepth(Tag* t, uint16_t depth) {
    if (!t) return -1;
    int offset = DepthOffset(t->id);
    if (offset < 0) {
        fprintf(swf_MessageStream(), "tagwright: Error: tag %d has no depth\n", t->id);
        return -1;
    }
    return WriteU16At(t, uint32_t(offset), depth);
}

Rect swf_ReadDefinedBounds(Tag* t) {
    Rect r{0, 0, 0, 0};
    if (!t) return r;
    if (t->id == ST_DEFINEVIDEOSTREAM) {
        // id, frame count, width, height (pixels): the frames cover that area.
        r.xmax = int32_t(ReadU16At(t, 4)) * 20;
        r.ymax = int32_t(ReadU16At(t, 6)) * 20;
        return r;
    }
    const bool morph = TagIdIs(t->id, TAGPROP_MORPH);
    if (!morph && !TagIdIs(t->id, TAGPROP_HAS_BOUNDS)) return r;
    TagPosGuard guard(t);
    SetTagPos(t, 0);
    GetU16(t);
    swf_GetRect(t, &r);
    if (!morph) return r;
    Rect end{0, 0, 0, 0};
    swf_TagFinishByte(t);
    swf_GetRect(t, &end);
    return swf_ExpandRectByRect(r, end);
}

int swf_WriteDefinedBounds(Tag* t, int32_t xmin, int32_t ymin, int32_t xmax, int32_t ymax) {
    if (!t) return -1;
    if (!TagIdIs(t->id, TAGPROP_HAS_BOUNDS)) {
        fprintf(swf_MessageStream(), "tagwright: Tag %d (%s) has no bbox\n", t->id, TagNameForMessage(t->id));
        return -1;
    }
    // The old Rect's 5-bit width says how many bytes it takes (its last byte
    // counts whole); it must lie inside the tag before anything is cut.
    const TagReadPos saved = swf_TagSavePos(t);
    uint32_t rectBytes = 0;
    if (t->length > 2) {
        SetTagPos(t, 2);
        rectBytes = (5 + 4 * GetBits(t, 5) + 7) / 8;
    }
    if (!rectBytes || uint64_t(2) + rectBytes > t->length) {
        swf_TagRestorePos(t, saved);
        fprintf(swf_MessageStream(), "tagwright: Error: tag %d (%s): no room for a field at offset %u\n", t->id,
                TagNameForMessage(t->id), 2u);
        return -1;
    }
    const uint32_t tailStart = 2 + rectBytes;
    const std::vector<uint8_t> tail(t->data + tailStart, t->data + t->length);
    t->length = 2;
    swf_TagEndBitRun(t);
    Rect r{xmin, ymin, xmax, ymax};
    swf_SetRect(t, &r);
    swf_TagEndBitRun(t);
    if (!tail.empty()) SetBlock(t, tail.data(), int(tail.size()));
    SetTagPos(t, 0);
    return 0;
}

int swf_FindClipActions(Tag* t) {
    if (!t || t->id != ST_PLACEOBJECT2 || t->length < 3) return -1;
    TagPosGuard guard(t);
    SetTagPos(t, 0);
    const uint8_t flags = GetU8(t);
    GetU16(t);  // depth
    // Every field is checked to fit before it is read, so that a cut
    // placement gives -1 instead of the readers' out-of-bounds messages.
    bool fits = true;
    auto bits = [&](int n) -> uint32_t {
        fits = fits && swf_TagBitsLeft(t) >= uint64_t(n);
        return fits ? GetBits(t, n) : 0;
    };
    auto values = [&](int count, int n) {
        for (int i = 0; i < count; i++) bits(n);
    };
    auto bytes = [&](uint32_t n) {
        fits = fits && swf_TagBytesLeft(t) >= n;
        if (fits) SetTagPos(t, t->position + n);
    };
    if (flags & PF_CHAR) bytes(2);
    if (flags & PF_MATRIX) {
        for (int part = 0; part < 2; part++) {  // scale, rotation
            if (bits(1)) values(2, int(bits(5)));
        }
        values(2, int(bits(5)));  // translation
        swf_TagFinishByte(t);
    }
    if (flags & PF_CXFORM) {
        const uint32_t kinds = bits(2);  // with additions, with multipliers
        const int n = int(bits(4));
        values(4 * int((kinds & 1) + (kinds >> 1)), n);
        swf_TagFinishByte(t);
    }
    if (flags & PF_RATIO) bytes(2);
    if (fits && (flags & PF_NAME)) {
        const char* name = TerminatedTextHere(t);
        if (!name) return -1;
        bytes(uint32_t(strlen(name)) + 1);
    }
    if (flags & PF_CLIPDEPTH) bytes(2);
    return fits ? int(t->position) : -1;
}

char* swf_FindPlacementName(Tag* t) {
    if (!t) return nullptr;
    if (t->id != ST_FRAMELABEL && t->id != ST_PLACEOBJECT2 && t->id != ST_PLACEOBJECT3) return nullptr;
    TagPosGuard guard(t);
    SetTagPos(t, 0);
    if (t->id == ST_FRAMELABEL) return TerminatedTextHere(t);
    const uint8_t flags = GetU8(t);
    const uint8_t more = t->id == ST_PLACEOBJECT3 ? GetU8(t) : 0;
    GetU16(t);  // depth
    if (t->id == ST_PLACEOBJECT3 && HasClassName(flags, more)) {
        if (!TerminatedTextHere(t)) return nullptr;
        GetString(t);
    }
    if (flags & PF_CHAR) GetU16(t);
    if (flags & PF_MATRIX) swf_GetMatrix(t, nullptr);
    if (flags & PF_CXFORM) {
        ColorTransform cx;
        swf_GetCXForm(t, &cx, true);
    }
    if (flags & PF_RATIO) GetU16(t);
    // The clip depth follows the name, as the placement writer orders them.
    if (!(flags & PF_NAME)) return nullptr;
    swf_TagFinishByte(t);
    return TerminatedTextHere(t);
}
