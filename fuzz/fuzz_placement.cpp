// Placement read-back over arbitrary tag bodies, with both readers, and
// the search for the clip actions; the first byte picks the tag (bit 1:
// PLACEOBJECT3, else bit 0: PLACEOBJECT2, else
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
    t.id = (data[0] & 2) ? ST_PLACEOBJECT3 : (data[0] & 1) ? ST_PLACEOBJECT2 : ST_PLACEOBJECT;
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
    PlacementDetails d;
    const int r = swf_ReadPlacementDetails(&t, &d);
    // Every owned buffer is whole: the filters' bytes lie inside the tag.
    if (r == 0 && d.filterBytes) {
        volatile uint8_t last = d.filters[d.filterBytes - 1];
        (void)last;
    }
    if (r == 0 && d.className) {
        volatile size_t n = strlen(d.className);
        (void)n;
    }
    swf_ReleasePlacementDetails(&d);
    // Where clip actions would start lies inside the body.
    if (swf_FindClipActions(&t) > int(t.length)) __builtin_trap();
    swf_ClearTag(&t);
    return 0;
}
