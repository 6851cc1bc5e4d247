// Shape tag bodies parsed into outlines; an outline that parses is measured,
// written back and must parse again. Selector byte modulo 4: DEFINESHAPE,
// DEFINESHAPE2, DEFINESHAPE3, DEFINESHAPE4.
#include <cstddef>
#include <cstdint>

#include <tagwright/modules/shapeparse.h>
#include <tagwright/movie.h>
#include <tagwright/tag.h>

#include "outline_writeback.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const uint16_t kIds[] = {ST_DEFINESHAPE, ST_DEFINESHAPE2, ST_DEFINESHAPE3, ST_DEFINESHAPE4};
    Tag t{};
    t.id = kIds[data[0] % 4];
    SetBlock(&t, data + 1, int(size - 1));
    ShapeOutline o{};
    if (swf_ParseShapeTag(&t, &o) == 0) CheckOutlineWritesBack(o, t.id);
    swf_OutlineRelease(&o);
    swf_ClearTag(&t);
    return 0;
}
