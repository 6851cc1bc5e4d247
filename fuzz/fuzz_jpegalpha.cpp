// DEFINEBITSJPEG3 and DEFINEBITSJPEG4 bodies (bit 0 of the first byte picks
// 4) decoded by swf_DecodeBitmap: the image data's offset, the JPEG (or PNG
// or GIF) data, the zlib alpha plane. The kind swf_BitmapDataKind reports
// must agree with what decoding does, and so must what comes back with the
// result; an image with alpha keeps every colour at most its alpha.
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
    if (size < 1 || TooLarge(data + 1, size - 1)) return 0;
    static FILE* quiet = fopen("/dev/null", "w");
    swf_SetThreadMessages(quiet, nullptr);
    Tag t{};
    t.id = (data[0] & 1) ? ST_DEFINEBITSJPEG4 : ST_DEFINEBITSJPEG3;
    SetBlock(&t, data + 1, int(size - 1));
    const int kind = swf_BitmapDataKind(&t, nullptr, nullptr);
    Rgba* pixels = nullptr;
    int width = -1, height = -1;
    const int result = swf_DecodeBitmap(&t, &pixels, &width, &height);
    if ((result == 0) != (pixels != nullptr)) abort();
    if (result < 0 && (width || height)) abort();
    if (kind < 0 && result != kind) abort();
    if ((kind == SWF_BITMAP_PNG || kind == SWF_BITMAP_GIF) && result != SWF_EUNSUPPORTED) abort();
    for (size_t i = 0; pixels && i < size_t(width) * size_t(height); i++) {
        const Rgba& p = pixels[i];
        if (p.r > p.a || p.g > p.a || p.b > p.a) abort();
    }
    swf_Free(pixels);
    swf_ClearTag(&t);
    return 0;
}
