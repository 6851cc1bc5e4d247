// stillreel's decoders of PNG and GIF data inside JPEG bitmap tags
// (src/stillreel/bitmapdata.h): bit 0 of the first byte picks GIF, else PNG.
// A refusal gives a reason and no pixels; decoded pixels are premultiplied.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "bitmapdata.h"
#include <tagwright/mem.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // PNGs claiming more than 2^22 pixels take the same paths, only with
    // more memory than the fuzzer allows.
    if (!(data[0] & 1) && size >= 1 + 24) {
        const uint8_t* ihdr = data + 1 + 16;
        const uint64_t w = uint64_t(ihdr[0]) << 24 | ihdr[1] << 16 | ihdr[2] << 8 | ihdr[3];
        const uint64_t h = uint64_t(ihdr[4]) << 24 | ihdr[5] << 16 | ihdr[6] << 8 | ihdr[7];
        if (w * h > (1u << 22)) return 0;
    }
    Rgba* pixels = nullptr;
    int width = -1, height = -1;
    std::string reason;
    const int result = ((data[0] & 1) ? DecodeGifData : DecodePngData)(data + 1, size - 1, &pixels, &width, &height,
                                                                        &reason);
    if ((result == 0) != (pixels != nullptr)) abort();
    if (result < 0 && (width || height || reason.empty())) abort();
    for (size_t i = 0; pixels && i < size_t(width) * size_t(height); i++) {
        const Rgba& p = pixels[i];
        if (p.r > p.a || p.g > p.a || p.b > p.a) abort();
    }
    swf_Free(pixels);
    return 0;
}
