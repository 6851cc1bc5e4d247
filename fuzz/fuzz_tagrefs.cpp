// Tag fields and character references over arbitrary tag bodies; the first
// byte picks the tag id (tagrefs_ids.h). Each body sits in a buffer of exactly
// its length, as a tag read from a file does, so no read or write may pass
// it. The tag then goes through relocation, depth shifting, joining and
// sharing inside a small movie.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <tagwright/mem.h>
#include <tagwright/modules/tagutils.h>
#include <tagwright/movie.h>
#include <tagwright/tag.h>

#include "tagrefs_ids.h"

namespace {

Tag* FileTag(Tag* after, uint16_t id, const uint8_t* body, size_t size) {
    Tag* t = swf_AddTag(after, id);
    if (size) {
        t->data = static_cast<uint8_t*>(swf_Alloc(size));
        memcpy(t->data, body, size);
        t->capacity = t->length = uint32_t(size);
    }
    return t;
}

void Fields(Tag* t) {
    swf_ReadDefinedId(t);
    swf_ReadPlacedId(t);
    swf_ReadDepth(t);
    swf_ReadDefinedBounds(t);
    if (const char* name = swf_FindPlacementName(t)) {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(name);
        if (p < t->data || p + strlen(name) >= t->data + t->length) abort();
    }
    const int n = swf_CountIdReferences(t);
    std::vector<int> positions(size_t(n > 0 ? n : 0));
    if (swf_GetIdReferences(t, positions.data()) != n) abort();
    for (int p : positions)
        if (p < 0 || uint64_t(p) + 2 > t->length) abort();
    swf_WalkDefinedIds(
        t, [](Tag* tag, int p, void*) { if (p < 0 || uint64_t(p) + 2 > tag->length) abort(); }, nullptr);
    swf_WriteDepth(t, 0x1234);
    swf_WriteDefinedId(t, 0x4321);
    swf_WriteDefinedBounds(t, -20, -20, 400, 300);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint16_t id = kTagRefsIds[data[0] % kTagRefsIdCount];
    Movie m{};
    m.firstTag = FileTag(nullptr, id, data + 1, size - 1);
    Fields(m.firstTag);

    // A list that defines what the tag may refer to, then the tag twice.
    Movie second{};
    Tag* last = nullptr;
    for (uint16_t def = 1; def <= 3; def++) {
        const uint8_t bitmap[] = {uint8_t(def), 0, 5, 1, 0, 1, 0};
        last = FileTag(last, ST_DEFINEBITSLOSSLESS, bitmap, sizeof bitmap);
        if (!second.firstTag) second.firstTag = last;
    }
    last = FileTag(last, id, data + 1, size - 1);
    last = FileTag(last, id, data + 1, size - 1);
    swf_AddTag(last, ST_END);
    std::vector<uint8_t> taken(65536), depths(65536);
    taken[1] = depths[1] = 1;
    swf_Relocate(&second, taken.data());
    swf_ShiftDepths(&second, depths.data());
    swf_ShareDefinitions(&second);
    Tag* joined = swf_CombineTagLists(m.firstTag, second.firstTag);
    if (joined) {
        m.firstTag = joined;
        second.firstTag = nullptr;
    }
    swf_FreeTags(&m);
    swf_FreeTags(&second);
    return 0;
}
