// Placement read-back, and the search for the clip actions, over arbitrary
// tag bodies; the first byte picks the tag (bit 0: PLACEOBJECT2, else
// PLACEOBJECT).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <tagwright/modules/placement.h>
#include <tagwright/modules/tagutils.h>
#include <tagwright/movie.h>
#include <tagwright/tag.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    Tag t{};
    t.id = (data[0] & 1) ? ST_PLACEOBJECT2 : ST_PLACEOBJECT;
    SetBlock(&t, data + 1, int(size - 1));
    Placement p;
    swf_ReadPlacement(nullptr, &p);
    swf_ReadPlacement(&t, &p);
    // The name must be a terminated text of its own.
    if (p.name) {
        volatile size_t n = strlen(p.name);
        (void)n;
    }
    swf_ReleasePlacement(&p);
    // Where clip actions would start lies inside the body.
    if (swf_FindClipActions(&t) > int(t.length)) __builtin_trap();
    swf_ClearTag(&t);
    return 0;
}
