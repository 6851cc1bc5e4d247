// Morph shape bodies read at a ratio; an outline that reads is measured,
// written as a shape tag of its version and must parse again. Selector byte
// bit 0: DEFINEMORPHSHAPE2 (else DEFINEMORPHSHAPE); the next two bytes the
// ratio (little-endian).
#include <cstddef>
#include <cstdint>

#include <tagwright/modules/morph.h>
#include <tagwright/movie.h>
#include <tagwright/tag.h>

#include "outline_writeback.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    Tag t{};
    t.id = (data[0] & 1) ? ST_DEFINEMORPHSHAPE2 : ST_DEFINEMORPHSHAPE;
    uint16_t ratio = uint16_t(data[1] | data[2] << 8);
    SetBlock(&t, data + 3, int(size - 3));
    ShapeOutline o{};
    if (swf_ParseMorphShape(&t, ratio, &o) == 0) CheckOutlineWritesBack(o, o.version == 4 ? ST_DEFINESHAPE4 : ST_DEFINESHAPE3);
    swf_OutlineRelease(&o);
    swf_ClearTag(&t);
    return 0;
}
