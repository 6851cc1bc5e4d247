// Bare shape records (index widths, then records up to the end record) over
// arbitrary bytes; a shape that parses is written back and must parse again to
// the same records.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <tagwright/modules/shape.h>
#include <tagwright/movie.h>
#include <tagwright/tag.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Tag t{};
    t.id = ST_DEFINESHAPE;
    SetBlock(&t, data, int(size));
    Shape* s = nullptr;
    if (swf_GetBareShape(&t, &s) >= 0) {
        Tag copy{};
        copy.id = ST_DEFINESHAPE;
        swf_SetBareShape(&copy, s);
        Shape* again = nullptr;
        if (swf_GetBareShape(&copy, &again) < 0 || again->bitlen != s->bitlen || again->fillBits != s->fillBits ||
            again->lineBits != s->lineBits || memcmp(again->data, s->data, (size_t(s->bitlen) + 7) / 8) != 0)
            abort();
        swf_ShapeDestroy(again);
        swf_ClearTag(&copy);
    }
    swf_ShapeDestroy(s);
    swf_ClearTag(&t);
    return 0;
}
