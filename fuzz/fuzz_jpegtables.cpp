// DEFINEBITS with the movie's JPEGTABLES: the tables' length (U16, little
// endian), the tables, then the DEFINEBITS body (character id and image
// data), decoded by swf_DecodeBitmapWithTables. The tables and the image
// are joined at their marker segments; whatever comes back must agree with
// the result.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz_jpegsize.h"
#include <tagwright/mem.h>
#include <tagwright/modules/lossless.h>
#include <tagwright/movie.h>
#include <tagwright/result.h>
#include <tagwright/tag.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const size_t tablesSize = data[0] | data[1] << 8;
    if (tablesSize > size - 2 || TooLarge(data + 2, size - 2)) return 0;
    static FILE* quiet = fopen("/dev/null", "w");
    swf_SetThreadMessages(quiet, nullptr);
    Tag tables{}, bits{};
    tables.id = ST_JPEGTABLES;
    bits.id = ST_DEFINEBITS;
    SetBlock(&tables, data + 2, int(tablesSize));
    SetBlock(&bits, data + 2 + tablesSize, int(size - 2 - tablesSize));
    Rgba* pixels = nullptr;
    int width = -1, height = -1;
    const int result = swf_DecodeBitmapWithTables(&bits, &tables, &pixels, &width, &height);
    if ((result == 0) != (pixels != nullptr)) abort();
    if (result < 0 && (width || height)) abort();
    if (pixels) TouchPixels(pixels, width, height);
    swf_Free(pixels);
    swf_ClearTag(&tables);
    swf_ClearTag(&bits);
    return 0;
}
