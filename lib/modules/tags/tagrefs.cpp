// Character references: where a tag stores the ids of other characters, and
// the list operations built on that: relocation of ids and depths, joining
// two lists, and sharing repeated definitions.
//
// The walk reads tags that came from files, so every loop over a count read
// from the data also stops when the data is used up: a count of 255 with
// nothing behind it ends at once instead of reading zeros 255 times.
#include <tagwright/modules/tagutils.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include <tagwright/mem.h>
#include <tagwright/modules/placement.h>
#include <tagwright/modules/shape.h>
#include <tagwright/movie_read.h>
#include <tagwright/result.h>

#include "tagfield_access.h"
#include "tagheader.h"
#include "tagread.h"
#include "tagtable.h"

using tagwright::ReadU16At;
using tagwright::TagIdIs;
using tagwright::WriteU16At;

namespace {

constexpr uint32_t kIdCount = SWF_ID_COUNT;
constexpr uint32_t kShareSlots = 131072;

struct Walk {
    Tag* outer;  // what the callback sees, also for references inside sprites
    swf_IdReferenceCallback callback;
    void* user;
    int count;
};

bool Exhausted(const Tag* t) { return swf_TagBitsLeft(t) == 0; }

// GetBlock counts in int; a content tag may be longer.
void SkipBytes(Tag* t, uint32_t n) {
    while (n) {
        const uint32_t step = n < uint32_t(INT_MAX) ? n : uint32_t(INT_MAX);
        if (!GetBlock(t, nullptr, int(step))) return;
        n -= step;
    }
}

// Reports the two bytes at the next byte boundary, when both are there.
void ReportHere(Walk& w, Tag* t, int64_t base) {
    swf_TagFinishByte(t);
    if (swf_TagBytesLeft(t) < 2) return;
    const int64_t position = base + GetTagPos(t);
    if (position > INT_MAX) return;
    w.count++;
    if (w.callback) w.callback(w.outer, int(position), w.user);
}

void SkipColour(Tag* t, int version) { GetBlock(t, nullptr, version >= 3 ? 4 : 3); }

// Fill kinds of version 8 movies: a radial gradient with a focal point (in
// version 4 shapes) and the bitmap fills drawn without smoothing.
constexpr uint8_t kFocalRadial = 0x13, kTiledHard = 0x42, kClippedHard = 0x43;
// Line styles of shape version 4: join kind 2 (miter) brings a limit, the
// fill flag a fill style in place of the colour.
constexpr uint8_t kLineJoinMask = 0x30, kLineJoinMiter = 0x20, kLineHasFill = 0x08;

void WalkFillStyle(Walk& w, Tag* t, int64_t base, int version, bool morph) {
    swf_TagFinishByte(t);
    const uint8_t kind = GetU8(t);
    switch (kind) {
    case FILL_SOLID:
        SkipColour(t, version);
        if (morph) SkipColour(t, version);
        return;
    case FILL_LINEAR:
    case FILL_RADIAL:
    case kFocalRadial: {
        // A focal gradient is a version 4 kind; in earlier shapes the kind is unknown.
        if (kind == kFocalRadial && version < 4) break;
        swf_GetMatrix(t, nullptr);
        if (morph) swf_GetMatrix(t, nullptr);
        swf_TagFinishByte(t);
        // From version 4 the count shares its byte with the spread and
        // interpolation modes (4 bits each).
        const uint8_t count = GetU8(t);
        const int entries = version >= 4 && !morph ? count & 0x0F : count;
        for (int i = 0; i < entries && !Exhausted(t); i++) {
            GetU8(t);
            SkipColour(t, morph ? 3 : version);
            if (morph) {
                GetU8(t);
                SkipColour(t, 3);
            }
        }
        if (kind == kFocalRadial) GetBlock(t, nullptr, morph ? 4 : 2);  // focal point(s), 8.8
        return;
    }
    case FILL_TILED:
    case FILL_CLIPPED:
    case kTiledHard:
    case kClippedHard: {
        swf_TagFinishByte(t);
        // 0xFFFF stands for "no bitmap".
        const uint8_t* p = swf_TagReadPointer(t);
        if (swf_TagBytesLeft(t) >= 2 && !(p[0] == 0xFF && p[1] == 0xFF)) ReportHere(w, t, base);
        GetU16(t);
        swf_GetMatrix(t, nullptr);
        if (morph) swf_GetMatrix(t, nullptr);
        return;
    }
    default:
        break;
    }
    fprintf(swf_MessageStream(), "tagwright:mottlekit Unknown fillstyle:0x%02x\n", kind);
}

void WalkLineStyle(Walk& w, Tag* t, int64_t base, int version, bool morph) {
    GetU16(t);  // width
    if (morph) GetU16(t);
    if (version < 4) {
        SkipColour(t, version);
        if (morph) SkipColour(t, version);
        return;
    }
    const uint8_t flags = GetU8(t);
    GetU8(t);  // no-close flag and end cap
    if ((flags & kLineJoinMask) == kLineJoinMiter) GetU16(t);
    if (flags & kLineHasFill) return WalkFillStyle(w, t, base, version, morph);
    SkipColour(t, version);
    if (morph) SkipColour(t, version);
}

void WalkStyles(Walk& w, Tag* t, int64_t base, int version, bool morph) {
    swf_TagFinishByte(t);
    uint32_t fills = GetU8(t);
    if (fills == 255 && version >= 2) fills = GetU16(t);
    for (uint32_t i = 0; i < fills && !Exhausted(t); i++) WalkFillStyle(w, t, base, version, morph);
    swf_TagFinishByte(t);
    uint32_t lines = GetU8(t);
    if (lines == 255) lines = GetU16(t);
    for (uint32_t i = 0; i < lines && !Exhausted(t); i++) WalkLineStyle(w, t, base, version, morph);
}

void WalkShapeRecords(Walk& w, Tag* t, int64_t base, int version) {
    int fillBits = int(GetBits(t, 4));
    int lineBits = int(GetBits(t, 4));
    swf_TagFinishByte(t);
    while (!Exhausted(t)) {
        if (!GetBits(t, 1)) {
            const uint32_t flags = GetBits(t, 5);
            if (!flags) return;
            if (flags & 0x01) {
                const int n = int(GetBits(t, 5));
                GetBits(t, n);
                GetBits(t, n);
            }
            if (flags & 0x02) GetBits(t, fillBits);
            if (flags & 0x04) GetBits(t, fillBits);
            if (flags & 0x08) GetBits(t, lineBits);
            if (flags & 0x10) {
                WalkStyles(w, t, base, version, false);
                fillBits = int(GetBits(t, 4));
                lineBits = int(GetBits(t, 4));
            }
        } else if (GetBits(t, 1)) {  // straight edge
            const int n = int(GetBits(t, 4)) + 2;
            if (GetBits(t, 1)) {
                GetBits(t, n);
                GetBits(t, n);
            } else {
                GetBits(t, 1);
                GetBits(t, n);
            }
        } else {  // curve
            const int n = int(GetBits(t, 4)) + 2;
            for (int i = 0; i < 4; i++) GetBits(t, n);
        }
    }
}

void SkipRect(Tag* t) {
    swf_TagFinishByte(t);
    swf_GetRect(t, nullptr);
}

void WalkShape(Walk& w, Tag* t, int64_t base) {
    const bool morph = TagIdIs(t->id, TAGPROP_MORPH);
    const int version = tagwright::ShapeVersion(t->id);
    GetU16(t);
    swf_GetRect(t, nullptr);
    if (morph) SkipRect(t);  // end bounds
    if (version >= 4) {
        // Edge bounds (a morph's start and end), then a flags byte.
        SkipRect(t);
        if (morph) SkipRect(t);
        GetU8(t);
    }
    if (morph) GetU32(t);  // offset of the end edges
    WalkStyles(w, t, base, version, morph);
    WalkShapeRecords(w, t, base, version);
    if (morph) {
        swf_TagFinishByte(t);
        WalkShapeRecords(w, t, base, version);
    }
}

// Button records of DEFINEBUTTON2 in version 8 movies may carry filters and
// a blend mode after their colour transform.
constexpr uint8_t kButtonHasFilters = 0x10, kButtonHasBlendMode = 0x20;

// Steps over a filter list; false for a filter kind whose size is unknown,
// after which nothing in the tag can be found.
bool SkipFilters(Tag* t) {
    const int count = GetU8(t);
    for (int i = 0; i < count && !Exhausted(t); i++) {
        switch (GetU8(t)) {
        case 0: GetBlock(t, nullptr, 23); break;  // drop shadow
        case 1: GetBlock(t, nullptr, 9); break;   // blur
        case 2: GetBlock(t, nullptr, 15); break;  // glow
        case 3: GetBlock(t, nullptr, 27); break;  // bevel
        case 4:                                   // gradient glow
        case 7: {                                 // gradient bevel: colours, ratios, then as a bevel
            const int colours = GetU8(t);
            GetBlock(t, nullptr, 5 * colours + 19);
            break;
        }
        case 5: {  // convolution: a matrix of floats between its header and its colour
            const int x = GetU8(t), y = GetU8(t);
            GetBlock(t, nullptr, 13 + 4 * x * y);
            break;
        }
        case 6: GetBlock(t, nullptr, 80); break;  // colour matrix
        default: return false;
        }
    }
    return true;
}

void WalkButton(Walk& w, Tag* t, int64_t base) {
    const bool two = t->id == ST_DEFINEBUTTON2;
    GetU16(t);
    if (two) {
        GetU8(t);
        GetU16(t);  // action offset
    }
    while (!Exhausted(t)) {
        const uint8_t flags = GetU8(t);
        if (!flags) return;
        ReportHere(w, t, base);
        GetU16(t);
        GetU16(t);  // layer
        swf_GetMatrix(t, nullptr);
        if (!two) continue;
        ColorTransform cx;
        swf_GetCXForm(t, &cx, true);
        swf_TagFinishByte(t);
        if ((flags & kButtonHasFilters) && !SkipFilters(t)) return;
        if (flags & kButtonHasBlendMode) GetU8(t);
    }
}

void WalkText(Walk& w, Tag* t, int64_t base) {
    GetU16(t);
    swf_GetRect(t, nullptr);
    swf_GetMatrix(t, nullptr);
    swf_TagFinishByte(t);
    const int glyphBits = GetU8(t);
    const int advanceBits = GetU8(t);
    while (!Exhausted(t)) {
        swf_TagFinishByte(t);
        const uint32_t record = GetBits(t, 8);
        if (!record) return;
        uint32_t glyphs = record;
        if (record & 0x80) {
            if (record & 0x08) {
                ReportHere(w, t, base);
                GetU16(t);
            }
            if (record & 0x04) SkipColour(t, t->id == ST_DEFINETEXT2 ? 3 : 1);
            if (record & 0x02) GetU16(t);
            if (record & 0x01) GetU16(t);
            if (record & 0x08) GetU16(t);  // text height
            // The glyph count always follows a style record, and may pass
            // 127: read as a record byte, 130 glyphs would be a style.
            if (Exhausted(t)) return;
            glyphs = GetU8(t);
        }
        for (uint32_t i = 0; i < glyphs && !Exhausted(t); i++) {
            GetBits(t, glyphBits);
            GetBits(t, advanceBits);
        }
    }
}

void SkipSoundInfo(Tag* t) {
    const uint8_t flags = GetU8(t);
    if (flags & 0x01) GetU32(t);
    if (flags & 0x02) GetU32(t);
    if (flags & 0x04) GetU16(t);
    if (flags & 0x08) {
        const int envelope = GetU8(t);
        for (int i = 0; i < envelope && !Exhausted(t); i++) GetBlock(t, nullptr, 8);
    }
}

void WalkButtonSound(Walk& w, Tag* t, int64_t base) {
    ReportHere(w, t, base);
    GetU16(t);
    for (int state = 0; state < 4 && !Exhausted(t); state++) {
        const TagReadPos at = swf_TagSavePos(t);
        if (!GetU16(t)) continue;  // no sound for this state, and no sound info
        swf_TagRestorePos(t, at);
        ReportHere(w, t, base);
        GetU16(t);
        SkipSoundInfo(t);
    }
}

// A count, then entries of an id and a name. SYMBOLCLASS binds the main
// timeline's class to id 0, which is no character.
void WalkListedIds(Walk& w, Tag* t, int64_t base) {
    const uint32_t count = GetU16(t);
    for (uint32_t i = 0; i < count && !Exhausted(t); i++) {
        const TagReadPos at = swf_TagSavePos(t);
        if (GetU16(t) || t->id != ST_SYMBOLCLASS) {
            swf_TagRestorePos(t, at);
            ReportHere(w, t, base);
            GetU16(t);
        }
        GetString(t);
    }
}

void WalkTag(Walk& w, Tag* t, int64_t base, int depth);

// The content tags of a folded sprite, each walked as a view of its bytes in
// the sprite's data: tags up to its END, a nested sprite's content inside its
// own stated length. Bytes after the END, or that form no whole tag, are no
// tags and refer to nothing.
void WalkSprite(Walk& w, Tag* t, int64_t base, int depth) {
    if (t->length <= 4) return;
    if (depth >= SWF_MAX_SPRITE_NESTING) {
        fprintf(swf_MessageStream(), "tagwright: Warning: sprites nested deeper than %d, references inside not walked\n",
                SWF_MAX_SPRITE_NESTING);
        return;
    }
    GetU16(t);
    GetU16(t);  // frame count
    for (;;) {
        tagwright::TagHeader h;
        const int headerSize = tagwright::DecodeTagHeader(swf_TagReadPointer(t), swf_TagBytesLeft(t), &h);
        if (!headerSize || h.id == ST_END) return;
        GetBlock(t, nullptr, headerSize);
        const uint32_t length = h.length;
        if (length > swf_TagBytesLeft(t)) return;
        // Read-only view: the walk never writes, and the callback is given
        // the outer tag, so this borrowed buffer is never freed or grown.
        Tag inner{};
        inner.id = h.id;
        inner.data = const_cast<uint8_t*>(swf_TagReadPointer(t));
        inner.length = inner.capacity = length;
        WalkTag(w, &inner, base + GetTagPos(t), depth + 1);
        SkipBytes(t, length);
    }
}

void WalkTag(Walk& w, Tag* t, int64_t base, int depth) {
    SetTagPos(t, 0);
    const uint16_t id = t->id;
    if (TagIdIs(id, TAGPROP_REFERS_AT_0)) {
        ReportHere(w, t, base);
        return;
    }
    if (TagIdIs(id, TAGPROP_SHAPE | TAGPROP_MORPH)) return WalkShape(w, t, base);
    if (TagIdIs(id, TAGPROP_REFERS_LISTED)) return WalkListedIds(w, t, base);
    switch (id) {
    case ST_PLACEOBJECT2:
    case ST_PLACEOBJECT3: {
        // A short tag leaves nothing to report.
        const int64_t offset = tagwright::PlacedCharacterOffset(t);
        if (offset < 0) return;
        SetTagPos(t, uint32_t(std::min<int64_t>(offset, t->length)));
        ReportHere(w, t, base);
        return;
    }
    case ST_DEFINEBUTTONSOUND:
        return WalkButtonSound(w, t, base);
    case ST_DEFINEBUTTON:
    case ST_DEFINEBUTTON2:
        return WalkButton(w, t, base);
    case ST_DEFINETEXT:
    case ST_DEFINETEXT2:
        return WalkText(w, t, base);
    case ST_DEFINEEDITTEXT: {
        GetU16(t);
        swf_GetRect(t, nullptr);
        swf_TagFinishByte(t);
        const uint8_t flags = GetU8(t);
        GetU8(t);
        if (flags & 0x01) ReportHere(w, t, base);
        return;
    }
    case ST_DEFINESPRITE:
        return WalkSprite(w, t, base, depth);
    default:
        return;
    }
}

std::vector<int> References(Tag* t) {
    std::vector<int> positions(size_t(swf_CountIdReferences(t)));
    swf_GetIdReferences(t, positions.data());
    return positions;
}

void WalkImports(Walk& w, Tag* t) {
    GetString(t);  // the URL of the movie the ids come from
    if (t->id == ST_IMPORTASSETS2) GetU16(t);  // two reserved bytes
    const uint32_t count = GetU16(t);
    for (uint32_t i = 0; i < count && !Exhausted(t); i++) {
        ReportHere(w, t, 0);
        GetU16(t);
        GetString(t);
    }
}

std::vector<int> DefinedPositions(Tag* t) {
    std::vector<int> positions;
    swf_WalkDefinedIds(
        t, [](Tag*, int position, void* user) { static_cast<std::vector<int>*>(user)->push_back(position); },
        &positions);
    return positions;
}

// Unlinks and frees a tag, moving the movie's first-tag link on.
void RemoveTag(Movie* movie, Tag* t) {
    if (movie->firstTag == t) movie->firstTag = t->next;
    swf_DeleteTag(t);
}

// Definitions seen so far, by hash, with linear probing over a power-of-two
// number of slots (131072 at first). The table doubles once half full, so
// probing always meets an empty slot however many distinct definitions a
// movie holds.
class DefinitionTable {
public:
    DefinitionTable() : slots_(kShareSlots) {}

    Tag* Find(const Tag* t, uint32_t hash) const {
        for (size_t i = Home(hash); slots_[i].tag; i = (i + 1) & (slots_.size() - 1))
            if (slots_[i].hash == hash && SameDefinition(slots_[i].tag, t)) return slots_[i].tag;
        return nullptr;
    }

    void Insert(Tag* t, uint32_t hash) {
        if ((stored_.size() + 1) * 2 > slots_.size()) Grow();
        stored_.push_back({t, hash});
        Place(stored_.back());
    }

private:
    struct Slot {
        Tag* tag;
        uint32_t hash;
    };

    static bool SameDefinition(const Tag* a, const Tag* b) {
        // A DEFINESHAPE and a DEFINESHAPE3 with equal bytes are different
        // characters (RGB against RGBA colours): the tag ids must agree too.
        return a->id == b->id && a->length == b->length && memcmp(a->data + 2, b->data + 2, a->length - 2) == 0;
    }

    // The definition hash keeps neighbouring data in neighbouring values,
    // which linear probing turns into long runs; a multiplicative spread of
    // the hash picks the first slot instead. Which tag matches is the same:
    // equal hashes still probe from one slot in the order they were stored.
    size_t Home(uint32_t hash) const {
        const int bits = __builtin_ctzll(slots_.size());
        return size_t((uint64_t(hash) * 0x9E3779B97F4A7C15ull) >> (64 - bits));
    }

    void Place(const Slot& s) {
        size_t i = Home(s.hash);
        while (slots_[i].tag) i = (i + 1) & (slots_.size() - 1);
        slots_[i] = s;
    }

    // Reinserted in the order first stored, so equal hashes keep their order.
    void Grow() {
        slots_.assign(slots_.size() * 2, Slot{nullptr, 0});
        for (const Slot& s : stored_) Place(s);
    }

    std::vector<Slot> slots_;
    std::vector<Slot> stored_;
};

// What a list holds that is found by name, not by id: the class names its
// SYMBOLCLASS tags bind to characters, a class bound to its main timeline,
// the names its EXPORTASSETS tags give characters, bytecode, and the
// FILEATTRIBUTES flag that makes the player run bytecode at all.
struct NamedUse {
    bool bytecode = false;
    bool timelineClass = false;
    bool as3 = false;
    std::vector<std::string> classes, exports;

    explicit NamedUse(Tag* list) {
        constexpr uint8_t kActionScript3 = 0x08;
        for (Tag* t = list; t; t = t->next) {
            bytecode |= t->id == ST_DOABC || t->id == ST_DOABCDEFINE;
            if (t->id == ST_FILEATTRIBUTES && t->length >= 1) as3 = (t->data[0] & kActionScript3) != 0;
            if (t->id != ST_SYMBOLCLASS && t->id != ST_EXPORTASSETS) continue;
            tagwright::TagPosGuard guard(t);
            SetTagPos(t, 0);
            const uint32_t count = GetU16(t);
            for (uint32_t i = 0; i < count && !Exhausted(t); i++) {
                const uint16_t id = GetU16(t);
                const char* name = GetString(t);
                if (t->id == ST_EXPORTASSETS) exports.emplace_back(name);
                else if (!id) timelineClass = true;
                else classes.emplace_back(name);
            }
        }
    }
};

bool Shared(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    for (const std::string& name : b)
        if (std::find(a.begin(), a.end(), name) != a.end()) return true;
    return false;
}

int NameRefusal(Tag* a, Tag* b) {
    const NamedUse second(b);
    if (second.timelineClass) return SWF_JOIN_ETIMELINECLASS;
    const NamedUse first(a);
    if (second.bytecode && first.bytecode) return SWF_JOIN_EBYTECODE;
    if (second.bytecode && !first.as3) return SWF_JOIN_ENOTAS3;
    if (Shared(first.classes, second.classes)) return SWF_JOIN_ECLASSNAME;
    if (Shared(first.exports, second.exports)) return SWF_JOIN_EEXPORTNAME;
    return 0;
}

// The deepest depth marked in a table of SWF_ID_COUNT, or -1 for none.
int TopDepth(const uint8_t* depths) {
    for (int d = int(kIdCount) - 1; d >= 0; d--)
        if (depths[d]) return d;
    return -1;
}

}  // namespace

int swf_WalkIdReferences(Tag* t, int base, swf_IdReferenceCallback callback, void* user) {
    if (!t) return -1;
    tagwright::TagPosGuard guard(t);
    Walk w{t, callback, user, 0};
    WalkTag(w, t, base, 0);
    return w.count;
}

int swf_WalkDefinedIds(Tag* t, swf_IdReferenceCallback callback, void* user) {
    if (!t) return -1;
    Walk w{t, callback, user, 0};
    if (TagIdIs(t->id, TAGPROP_DEFINES)) {
        if (t->length < 2) return 0;
        w.count++;
        if (callback) callback(t, 0, user);
    } else if (TagIdIs(t->id, TAGPROP_IMPORTS)) {
        tagwright::TagPosGuard guard(t);
        SetTagPos(t, 0);
        WalkImports(w, t);
    }
    return w.count;
}

int swf_CountIdReferences(Tag* t) { return swf_WalkIdReferences(t, 0, nullptr, nullptr); }

int swf_GetIdReferences(Tag* t, int* positions) {
    struct Out {
        int* positions;
        int n;
    } out{positions, 0};
    return swf_WalkIdReferences(
        t, 0,
        [](Tag*, int position, void* user) {
            Out* o = static_cast<Out*>(user);
            if (o->positions) o->positions[o->n] = position;
            o->n++;
        },
        &out);
}

int swf_Relocate(Movie* movie, uint8_t* taken) {
    if (!movie || !taken) return -1;
    // First pass: the new ids and every reference's new value, checked, on
    // copies; the second pass writes only when the whole list relocates.
    std::vector<uint8_t> nowTaken(taken, taken + kIdCount);
    std::vector<int32_t> map(kIdCount, -1);
    struct Patch {
        Tag* t;
        uint32_t offset;
        uint16_t value;
    };
    std::vector<Patch> patches;
    uint32_t lowestFree = 1;  // every id from 1 below it is taken
    for (Tag* t = movie->firstTag; t; t = t->next) {
        // A definition too short for its id defines nothing to renumber.
        for (int position : DefinedPositions(t)) {
            const uint16_t defined = ReadU16At(t, uint32_t(position));
            uint16_t id = defined;
            if (nowTaken[defined]) {
                while (lowestFree < kIdCount && nowTaken[lowestFree]) lowestFree++;
                // Id 0 is no character: a list that needs it is refused whole.
                if (lowestFree >= kIdCount) return SWF_ELIMIT;
                id = uint16_t(lowestFree);
            }
            nowTaken[id] = 1;
            map[defined] = id;
            if (id != defined) patches.push_back({t, uint32_t(position), id});
        }
        for (int position : References(t)) {
            const uint16_t referenced = ReadU16At(t, uint32_t(position));
            if (map[referenced] < 0) {
                fprintf(swf_MessageStream(), "swf_Relocate: Mapping id never encountered before: %d\n", referenced);
                return -1;
            }
            if (map[referenced] != referenced) patches.push_back({t, uint32_t(position), uint16_t(map[referenced])});
        }
    }
    for (const Patch& p : patches) WriteU16At(p.t, p.offset, p.value);
    memcpy(taken, nowTaken.data(), kIdCount);
    return 0;
}

int swf_ShiftDepths(Movie* movie, const uint8_t* takenDepths) {
    if (!movie || !takenDepths) return -1;
    const int top = TopDepth(takenDepths);
    for (Tag* t = movie->firstTag; t; t = t->next) {
        const int depth = swf_ReadDepth(t);
        if (depth < 0) continue;
        int shifted = depth + top + 1;
        if (shifted > SWF_MAX_DEPTH) {
            fputs("Couldn't relocate depths: too large values\n", swf_MessageStream());
            shifted = SWF_MAX_DEPTH;
        }
        swf_WriteDepth(t, uint16_t(shifted));
    }
    return 0;
}

Tag* swf_CombineTagLists(Tag* a, Tag* b) {
    Tag* joined = nullptr;
    swf_JoinTagLists(a, b, &joined);
    return joined;
}

int swf_JoinTagLists(Tag* a, Tag* b, Tag** joined) {
    if (!joined) return -1;
    *joined = nullptr;
    if (!a || !b) {
        *joined = a ? a : b;
        return 0;
    }
    Movie first{};
    first.firstTag = a;
    Movie second{};
    second.firstTag = b;
    swf_FoldAll(&first);
    swf_FoldAll(&second);
    if (const int refusal = NameRefusal(first.firstTag, second.firstTag)) return refusal;

    std::vector<uint8_t> ids(kIdCount), depths(kIdCount);
    bool hasBackground = false;
    Tag* last = nullptr;
    for (Tag* t = first.firstTag; t; t = t->next) {
        if (swf_TagDefinesCharacter(t)) ids[swf_ReadDefinedId(t)] = 1;
        if (TagIdIs(t->id, TAGPROP_IMPORTS))
            for (int position : DefinedPositions(t)) ids[ReadU16At(t, uint32_t(position))] = 1;
        if (TagIdIs(t->id, TAGPROP_PLACES)) depths[swf_ReadDepth(t)] = 1;
        if (TagIdIs(t->id, TAGPROP_REMOVES)) depths[swf_ReadDepth(t)] = 0;
        hasBackground |= t->id == ST_SETBACKGROUNDCOLOR;
        last = t;
    }
    // Checked before anything of B changes: a depth shifted past the last
    // one would land on it, on top of another.
    const int top = TopDepth(depths.data());
    int deepest = -1;
    for (Tag* t = second.firstTag; t; t = t->next) deepest = std::max(deepest, swf_ReadDepth(t));
    if (deepest >= 0 && deepest + top + 1 > SWF_MAX_DEPTH) return SWF_JOIN_EDEPTHS;
    const int relocated = swf_Relocate(&second, ids.data());
    if (relocated == SWF_ELIMIT) return SWF_JOIN_EIDS;
    if (relocated < 0) return SWF_JOIN_EUNDEFINED;
    swf_ShiftDepths(&second, depths.data());

    // A generator mark belongs at the head of a movie (A's, or the one the
    // writer stamps); the background is set once, by A when A sets one.
    for (Tag* t = second.firstTag; t;) {
        Tag* next = t->next;
        if (t->id == ST_GENMARK || t->id == ST_FILEATTRIBUTES || (t->id == ST_SETBACKGROUNDCOLOR && hasBackground))
            RemoveTag(&second, t);
        t = next;
    }
    if (!second.firstTag) {
        *joined = first.firstTag;
        return 0;
    }
    // A player stops at END: A's final one would hide all of B.
    if (last->id == ST_END) {
        Tag* before = last->prev;
        RemoveTag(&first, last);
        last = before;
    }
    if (!last) {
        *joined = second.firstTag;
        return 0;
    }
    swf_InsertTag(last, second.firstTag);
    *joined = first.firstTag;
    return 0;
}

int swf_ShareDefinitions(Movie* movie) {
    if (!movie) return -1;
    swf_FoldAll(movie);
    std::vector<uint16_t> map(kIdCount);
    std::iota(map.begin(), map.end(), uint16_t(0));
    // A font with its info tag (or a button with its sound) stays whole.
    std::vector<uint8_t> keep(kIdCount);
    // So does a character bound to a class: two classes cannot share one.
    for (Tag* t = movie->firstTag; t; t = t->next) {
        if (swf_TagAttachesToCharacter(t) && t->id != ST_NAMECHARACTER && t->length >= 2) keep[ReadU16At(t, 0)] = 1;
        if (t->id == ST_SYMBOLCLASS)
            for (int position : References(t)) keep[ReadU16At(t, uint32_t(position))] = 1;
    }

    DefinitionTable table;
    int removed = 0;
    for (Tag* t = movie->firstTag; t;) {
        Tag* next = t->next;
        // The attached id as it stood, before the references are rewritten.
        const bool attached = swf_TagAttachesToCharacter(t) && t->length >= 2;
        const uint16_t attachedTo = attached ? ReadU16At(t, 0) : 0;
        for (int position : References(t)) {
            const uint16_t referenced = ReadU16At(t, uint32_t(position));
            if (map[referenced] != referenced) WriteU16At(t, uint32_t(position), map[referenced]);
        }
        if (swf_TagDefinesCharacter(t) && t->length >= 2) {
            const uint16_t defined = ReadU16At(t, 0);
            const uint32_t hash = uint32_t(swf_DefinitionHash(t));
            const bool shareable = TagIdIs(t->id, TAGPROP_SHAREABLE) && !keep[defined];
            Tag* same = shareable ? table.Find(t, hash) : nullptr;
            if (same) {
                map[defined] = ReadU16At(same, 0);
                RemoveTag(movie, t);
                removed++;
            } else {
                table.Insert(t, hash);
                map[defined] = defined;  // a later definition of a shared id is itself again
            }
        } else if (attached && map[attachedTo] != attachedTo) {
            RemoveTag(movie, t);
        }
        t = next;
    }
    return removed;
}

int swf_DefinitionHash(const Tag* t) {
    uint32_t h = 0x6B973E5A;
    if (t)
        for (uint32_t i = 2; i < t->length; i++) h = (h >> 8) - uint32_t(t->data[i]) * h * (i + 1) * 272878171u;
    return int(h & 0x7FFFFFFF);
}
