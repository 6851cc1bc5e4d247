// Shape tag bodies parsed into outlines; an outline that parses is measured,
// written back and must parse again. Selector byte modulo 4: DEFINESHAPE,
// DEFINESHAPE2, DEFINESHAPE3, DEFINESHAPE4.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <tagwright/modules/shapeparse.h>
#include <tagwright/movie.h>
#include <tagwright/tag.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const uint16_t kIds[] = {ST_DEFINESHAPE, ST_DEFINESHAPE2, ST_DEFINESHAPE3, ST_DEFINESHAPE4};
    Tag t{};
    t.id = kIds[data[0] % 4];
    SetBlock(&t, data + 1, int(size - 1));
    ShapeOutline o{};
    if (swf_ParseShapeTag(&t, &o) == 0) {
        Rect r;
        swf_OutlineBounds(&r, &o);
        Tag back{};
        back.id = t.id;
        SetU16(&back, 1);
        // Outlines of more than 32767 styles have no encoding.
        if (swf_WriteOutlineShape(&back, &o) == 0) {
            ShapeOutline again{};
            if (swf_ParseShapeTag(&back, &again) != 0) abort();
            swf_OutlineRelease(&again);
        }
        swf_ClearTag(&back);
    }
    swf_OutlineRelease(&o);
    swf_ClearTag(&t);
    return 0;
}
