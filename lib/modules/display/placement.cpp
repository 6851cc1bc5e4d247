/*
 * Turns placements, which put a character on a depth, into tag bodies and back. PLACEOBJECT has a
 * fixed layout, while PLACEOBJECT2 and PLACEOBJECT3 begin with flags that announce which fields
 * follow, so writers and readers must keep the same field order. There are two ways to read:
 * swf_ReadPlacement uses plain getters and reports no result, while swf_ReadPlacementDetails
 * checks each field as it takes it and returns a status. Both rewind the tag and fill in defaults
 * first, so an absent field keeps a neutral value. Names, class names and filter bytes are heap
 * buffers owned by the filled record until its release function is called.
 */
#include <tagwright/modules/placement.h>

#include <cstdio>
#include <cstring>

#include <tagwright/mem.h>
#include <tagwright/movie.h>
#include <tagwright/result.h>

#include "fieldread.h"

namespace {

// Multipliers are in 256ths, so 256 with nothing added leaves a channel as it is.
bool IsIdentityCXForm(const ColorTransform& c) {
    return c.aMul == 256 && c.rMul == 256 && c.gMul == 256 && c.bMul == 256 && c.aAdd == 0 && c.rAdd == 0 &&
           c.gAdd == 0 && c.bAdd == 0;
}

// All zeros is what a zero-initialised record holds. swf_ColorTransformIsNeutral takes it as "not
// set", not as a transform that blanks every channel.
bool IsZeroCXForm(const ColorTransform& c) {
    return c.aMul == 0 && c.rMul == 0 && c.gMul == 0 && c.bMul == 0 && c.aAdd == 0 && c.rAdd == 0 && c.gAdd == 0 &&
           c.bAdd == 0;
}

void WriteName(Tag* t, const char* name) {
    SetBlock(t, reinterpret_cast<const uint8_t*>(name), static_cast<int>(strlen(name)));
    SetU8(t, 0);
}

// The PLACEOBJECT2 body: flags, depth, then the fields the flags announce.
void WritePlaceObject2(Tag* t, uint8_t flags, uint16_t depth, uint16_t id, const Matrix* m, ColorTransform* cx,
                       uint16_t ratio, const char* name, uint16_t clipDepth) {
    SetU8(t, flags);
    SetU16(t, depth);
    if (flags & PF_CHAR) SetU16(t, id);
    if (flags & PF_MATRIX) swf_SetMatrix(t, m);
    if (flags & PF_CXFORM) swf_SetCXForm(t, cx, true);
    if (flags & PF_RATIO) SetU16(t, ratio);
    if (flags & PF_NAME) WriteName(t, name);
    if (flags & PF_CLIPDEPTH) SetU16(t, clipDepth);
}

// The name at the read position (after finishing a partly read byte), up to
// its zero byte or the end of the data, in a new buffer.
char* ReadName(Tag* t) {
    swf_TagFinishByte(t);
    const uint32_t left = swf_TagBytesLeft(t);
    const uint8_t* begin = swf_TagReadPointer(t);
    // Without a zero byte the name takes all that is left. For the bytes 'a', 'b', 0 the length is
    // 2, the buffer has 3 bytes, and the zero is consumed separately below.
    const void* zero = left ? memchr(begin, 0, left) : nullptr;
    uint32_t len = zero ? static_cast<uint32_t>(static_cast<const uint8_t*>(zero) - begin) : left;
    char* name = static_cast<char*>(swf_Alloc(len + 1));
    GetBlock(t, reinterpret_cast<uint8_t*>(name), static_cast<int>(len));
    name[len] = 0;
    if (zero) GetU8(t);  // the terminating zero
    return name;
}

}  // namespace

// Scales are 16.16 fixed point, so 0x10000 is 1.0. Both scales at 0 also count as neutral, so a
// zeroed matrix is left out; one zero scale beside a nonzero one does not.
bool swf_MatrixIsNeutral(const Matrix* m) {
    if (!m) return true;
    if (m->r0 || m->r1 || m->tx || m->ty) return false;
    return (m->sx == 0x10000 && m->sy == 0x10000) || (m->sx == 0 && m->sy == 0);
}

bool swf_ColorTransformIsNeutral(const ColorTransform* cx) {
    return !cx || IsIdentityCXForm(*cx) || IsZeroCXForm(*cx);
}

// Writes a PLACEOBJECT2 body whatever the tag's id. With id 5, a one-letter name and no transforms
// or clip depth, it is 7 bytes: flags 1, depth 2, id 2, name 2.
int swf_PlaceCharacterClipped(Tag* t, uint16_t id, uint16_t depth, const Matrix* m, const ColorTransform* cx,
                              const char* name, uint16_t clipDepth) {
    if (!t) return -1;
    // Unlike swf_WritePlacement, only the identity counts as no transform here.
    ColorTransform c{};
    bool hasCx = cx && !IsIdentityCXForm(*cx);
    // A copy, because swf_SetCXForm takes a non-const pointer and the caller's transform is const.
    if (hasCx) c = *cx;
    bool hasMatrix = m && !swf_MatrixIsNeutral(m);
    uint8_t flags = 0;
    if (id) flags |= PF_CHAR;
    if (hasMatrix) flags |= PF_MATRIX;
    if (hasCx) flags |= PF_CXFORM;
    // Id 0 means no new character, so a transform given with it applies to what already stands at
    // that depth. swf_MovePlacedCharacter relies on this.
    if (!id && (hasMatrix || hasCx)) flags |= PF_MOVE;
    if (name) flags |= PF_NAME;
    if (clipDepth) flags |= PF_CLIPDEPTH;
    WritePlaceObject2(t, flags, depth, id, m, &c, 0, name, clipDepth);
    return 0;
}

int swf_PlaceCharacter(Tag* t, uint16_t id, uint16_t depth, const Matrix* m, const ColorTransform* cx,
                       const char* name) {
    return swf_PlaceCharacterClipped(t, id, depth, m, cx, name, 0);
}

int swf_MovePlacedCharacter(Tag* t, uint16_t depth, const Matrix* m, const ColorTransform* cx) {
    return swf_PlaceCharacter(t, 0, depth, m, cx, nullptr);
}

// The tag's id picks the layout. Zero id, ratio and clip depth count as absent, which the readers
// give back as 0 again; a name counts as present when its pointer is not null, even if it has no
// characters.
void swf_WritePlacement(Tag* t, const Placement* p) {
    if (!t || !p) return;
    ColorTransform c = p->cxform;
    // The fixed layout has no flags, so matrix and colour transform are written even when neutral,
    // and move, ratio, name and clip depth are not stored.
    if (t->id == ST_PLACEOBJECT) {
        SetU16(t, p->id);
        SetU16(t, p->depth);
        swf_SetMatrix(t, &p->matrix);
        swf_SetCXForm(t, &c, false);
        return;
    }
    uint8_t flags = 0;
    if (p->id) flags |= PF_CHAR;
    if (!swf_MatrixIsNeutral(&p->matrix)) flags |= PF_MATRIX;
    if (!swf_ColorTransformIsNeutral(&p->cxform)) flags |= PF_CXFORM;
    if (p->ratio) flags |= PF_RATIO;
    if (p->name) flags |= PF_NAME;
    if (p->move) flags |= PF_MOVE;
    if (p->clipDepth) flags |= PF_CLIPDEPTH;
    WritePlaceObject2(t, flags, p->depth, p->id, &p->matrix, &c, p->ratio, p->name, p->clipDepth);
}

// With no tag, p just gets the defaults; with a tag of the wrong kind, p stays as it was.
// Otherwise p is overwritten without freeing a name it holds, so release a used record first.
void swf_ReadPlacement(Tag* t, Placement* p) {
    if (!p) return;
    Placement reset{};
    swf_GetMatrix(nullptr, &reset.matrix);
    reset.cxform = ColorTransform{256, 0, 256, 0, 256, 0, 256, 0};
    if (!t) {
        *p = reset;
        return;
    }
    SetTagPos(t, 0);
    if (!(swf_TagIdProperties(t->id) & TAGPROP_PLACES)) {
        fprintf(swf_MessageStream(), "tagwright: Bad Tag: %d not a placeobject\n", t->id);
        return;
    }
    *p = reset;
    if (t->id == ST_PLACEOBJECT) {
        p->id = GetU16(t);
        p->depth = GetU16(t);
        swf_GetMatrix(t, &p->matrix);
        // The colour transform is optional: present when data is left. The
        // matrix may end inside a byte, and that byte holds no more fields.
        if (swf_TagBytesLeft(t) > 0) swf_GetCXForm(t, &p->cxform, false);
        return;
    }
    uint8_t flags = GetU8(t);
    const uint8_t more = t->id == ST_PLACEOBJECT3 ? GetU8(t) : 0;
    p->depth = GetU16(t);
    // The class name is read only to step over it: it lies between depth and id, and the fields
    // after it would otherwise be read from the wrong place.
    if ((more & PF3_CLASSNAME) || ((more & PF3_IMAGE) && (flags & PF_CHAR))) GetString(t);
    p->move = (flags & PF_MOVE) ? 1 : 0;
    if (flags & PF_CHAR) p->id = GetU16(t);
    if (flags & PF_MATRIX) swf_GetMatrix(t, &p->matrix);
    if (flags & PF_CXFORM) swf_GetCXForm(t, &p->cxform, true);
    if (flags & PF_RATIO) p->ratio = GetU16(t);
    if (flags & PF_NAME) p->name = ReadName(t);
    if (flags & PF_CLIPDEPTH) p->clipDepth = GetU16(t);
}

void swf_ReleasePlacement(Placement* p) {
    if (!p) return;
    swf_Free(p->name);
    p->name = nullptr;
}

namespace {

using namespace tagwright;

// A name runs to its zero byte; one that reaches the end of the data is cut.
bool TakeName(Tag* t, char** name) {
    // Finish the partly read byte before measuring, so the search for the zero covers the same
    // bytes ReadName will take.
    swf_TagFinishByte(t);
    const uint32_t left = swf_TagBytesLeft(t);
    if (!left || !memchr(swf_TagReadPointer(t), 0, left)) return false;
    *name = ReadName(t);
    return true;
}

// Clip actions (version 6 and later, which PLACEOBJECT3 always is): a
// reserved U16, the union of the event flags, then records of event flags
// and a byte length, ended by zero event flags.
bool SkipClipActions(Tag* t) {
    uint16_t reserved = 0;
    uint32_t events = 0, size = 0;
    if (!(TakeU16(t, &reserved) && TakeU32(t, &events))) return false;
    for (;;) {
        // The first pass overwrites the union, which is not needed. Each record takes 8 bytes plus
        // its size, so a size of 5 moves on by 13, and the loop ends at zero flags or when the
        // data runs out.
        if (!TakeU32(t, &events)) return false;
        if (!events) return true;
        if (!(TakeU32(t, &size) && TakeSkip(t, size))) return false;
    }
}

// Stops at the first field that fails and may leave buffers already allocated in d;
// swf_ReadPlacementDetails frees them.
int ReadDetails(Tag* t, PlacementDetails* d) {
    Placement& p = d->placement;
    if (t->id == ST_PLACEOBJECT) {
        // This layout carries no flags, so they are made up here to tell the caller which fields
        // were present.
        d->flags = PF_CHAR | PF_MATRIX;
        if (!(TakeU16(t, &p.id) && TakeU16(t, &p.depth) && TakeMatrix(t, &p.matrix))) return SWF_ETRUNCATED;
        if (swf_TagBytesLeft(t) == 0) return SWF_OK;
        d->flags |= PF_CXFORM;
        return TakeCXForm(t, &p.cxform, false) ? SWF_OK : SWF_ETRUNCATED;
    }
    if (!TakeU8(t, &d->flags)) return SWF_ETRUNCATED;
    if (t->id == ST_PLACEOBJECT3 && !TakeU8(t, &d->flags3)) return SWF_ETRUNCATED;
    // For PLACEOBJECT2, f3 keeps the 0 from the reset, so the class name test below cannot
    // succeed.
    const uint8_t f = d->flags, f3 = d->flags3;
    if (!TakeU16(t, &p.depth)) return SWF_ETRUNCATED;
    if (((f3 & PF3_CLASSNAME) || ((f3 & PF3_IMAGE) && (f & PF_CHAR))) && !TakeName(t, &d->className))
        return SWF_ETRUNCATED;
    p.move = (f & PF_MOVE) ? 1 : 0;
    if ((f & PF_CHAR) && !TakeU16(t, &p.id)) return SWF_ETRUNCATED;
    if ((f & PF_MATRIX) && !TakeMatrix(t, &p.matrix)) return SWF_ETRUNCATED;
    if ((f & PF_CXFORM) && !TakeCXForm(t, &p.cxform, true)) return SWF_ETRUNCATED;
    if ((f & PF_RATIO) && !TakeU16(t, &p.ratio)) return SWF_ETRUNCATED;
    if ((f & PF_NAME) && !TakeName(t, &p.name)) return SWF_ETRUNCATED;
    if ((f & PF_CLIPDEPTH) && !TakeU16(t, &p.clipDepth)) return SWF_ETRUNCATED;
    // Clip actions of a PLACEOBJECT2 are not examined, so a cut inside them still gives SWF_OK.
    if (t->id != ST_PLACEOBJECT3) return SWF_OK;
    if (f3 & PF3_FILTERS) {
        const uint8_t* bytes = nullptr;
        const int r = TakeFilters(t, &d->filterCount, &bytes, &d->filterBytes);
        if (r < 0) return r;
        if (d->filterBytes) {
            // The record gets its own copy, which swf_ReleasePlacementDetails frees. With no
            // filter bytes the pointer stays null.
            d->filters = static_cast<uint8_t*>(swf_Alloc(d->filterBytes));
            memcpy(d->filters, bytes, d->filterBytes);
        }
    }
    if ((f3 & PF3_BLENDMODE) && !TakeU8(t, &d->blendMode)) return SWF_ETRUNCATED;
    if ((f3 & PF3_CACHE) && !TakeU8(t, &d->cacheAsBitmap)) return SWF_ETRUNCATED;
    if ((f3 & PF3_VISIBLE) && !TakeU8(t, &d->visible)) return SWF_ETRUNCATED;
    if (f3 & PF3_BACKGROUND) {
        Rgba& c = d->background;
        if (!(TakeU8(t, &c.r) && TakeU8(t, &c.g) && TakeU8(t, &c.b) && TakeU8(t, &c.a))) return SWF_ETRUNCATED;
    }
    if ((f & PF_CLIPACTIONS) && !SkipClipActions(t)) return SWF_ETRUNCATED;
    return SWF_OK;
}

}  // namespace

// Whatever d held is overwritten without being freed. On SWF_EARGUMENT for the tag, d still holds
// the defaults.
int swf_ReadPlacementDetails(Tag* t, PlacementDetails* d) {
    if (!d) return SWF_EARGUMENT;
    *d = PlacementDetails{};
    swf_ReadPlacement(nullptr, &d->placement);
    // Visible unless a PLACEOBJECT3 says otherwise, so the default must be 1 and not the zero of
    // an absent field.
    d->visible = 1;
    if (!t || !(t->id == ST_PLACEOBJECT || t->id == ST_PLACEOBJECT2 || t->id == ST_PLACEOBJECT3))
        return SWF_EARGUMENT;
    SetTagPos(t, 0);
    const int r = ReadDetails(t, d);
    if (r < 0) {
        // Free what was read before the failure, then restore the defaults, so a failed call
        // leaves no half-filled record. The release must come first, or the pointers would be
        // lost.
        swf_ReleasePlacementDetails(d);
        *d = PlacementDetails{};
        swf_ReadPlacement(nullptr, &d->placement);
        d->visible = 1;
    }
    return r;
}

// Frees the buffers and clears their pointers; flags, filterCount and the plain values stay as
// read.
void swf_ReleasePlacementDetails(PlacementDetails* d) {
    if (!d) return;
    swf_ReleasePlacement(&d->placement);
    swf_Free(d->className);
    swf_Free(d->filters);
    d->className = nullptr;
    d->filters = nullptr;
    d->filterBytes = 0;
}
