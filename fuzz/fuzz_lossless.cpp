// Lossless bitmap read-back over arbitrary tag bodies. The first byte picks
// the tag (bit 0: DEFINEBITSLOSSLESS2, else DEFINEBITSLOSSLESS) and the entry
// point (bit 1: the dispatcher for every bitmap tag, else the lossless reader).
#include <cstddef>
#include <cstdint>

#include <tagwright/mem.h>
#include <tagwright/modules/lossless.h>
#include <tagwright/movie.h>
#include <tagwright/tag.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    Tag t{};
    t.id = (data[0] & 1) ? ST_DEFINEBITSLOSSLESS2 : ST_DEFINEBITSLOSSLESS;
    SetBlock(&t, data + 1, int(size - 1));
    int width = 0, height = 0;
    Rgba* pixels = (data[0] & 2) ? swf_ReadBitmapPixels(&t, &width, &height)
                                 : swf_ReadLosslessPixels(&t, &width, &height);
    if (pixels) {
        // Every pixel the result claims, so that a short buffer shows.
        volatile uint32_t sum = 0;
        for (size_t i = 0; i < size_t(width) * size_t(height); i++) sum = sum + pixels[i].a;
        swf_Free(pixels);
    }
    swf_ClearTag(&t);
    return 0;
}
