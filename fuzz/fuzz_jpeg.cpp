// JPEG through libjpeg, whose fatal errors come back as results: a
// DEFINEBITSJPEG2 body decoded by swf_DecodeBitmap, or a JPEG file probed,
// decoded (to pixels and to its YCbCr planes) and re-encoded into a tag as
// photoreel does. The first byte picks the entry (bit 0: a file, else a tag
// body). Every input runs to the end:
// a refusal is a result, and what comes back must agree with it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fuzz_input.h"
#include "fuzz_jpegsize.h"
#include <tagwright/mem.h>
#include <tagwright/modules/jpegbits.h>
#include <tagwright/modules/lossless.h>
#include <tagwright/movie.h>
#include <tagwright/result.h>
#include <tagwright/tag.h>

namespace {

void FromTag(const uint8_t* data, size_t size) {
    Tag t{};
    t.id = ST_DEFINEBITSJPEG2;
    SetBlock(&t, data, int(size));
    Rgba* pixels = nullptr;
    int width = -1, height = -1;
    const int result = swf_DecodeBitmap(&t, &pixels, &width, &height);
    if ((result == 0) != (pixels != nullptr)) abort();
    if (result < 0 && (width || height)) abort();
    if (pixels) TouchPixels(pixels, width, height);
    swf_Free(pixels);
    swf_ClearTag(&t);
}

void FromFile(const uint8_t* data, size_t size) {
    const char* path = FuzzInputPath(data, size);
    int width = -1, height = -1;
    swf_JpegFileDimensions(path, &width, &height);
    Rgba* pixels = swf_JpegFileToPixels(path, &width, &height);
    if (!pixels && (width || height)) abort();
    if (pixels) TouchPixels(pixels, width, height);
    swf_Free(pixels);
    // The planes photoreel's video mode takes where the sampling allows.
    JpegPlanes planes;
    const int planar = swf_JpegMemoryToPlanes(data, size, &planes);
    if ((planar == 1) != (planes.y != nullptr)) abort();
    if (planar == 1) {
        volatile uint32_t sum = 0;
        const int cw = (planes.width + planes.chromaShift) >> planes.chromaShift;
        const int ch = (planes.height + planes.chromaShift) >> planes.chromaShift;
        for (int y = 0; y < planes.height; y++)
            for (int x = 0; x < planes.width; x++) sum = sum + planes.y[y * planes.ystride + x];
        for (int y = 0; y < ch; y++)
            for (int x = 0; x < cw; x++)
                sum = sum + planes.u[y * planes.cstride + x] + planes.v[y * planes.cstride + x];
    }
    swf_FreeJpegPlanes(&planes);
    Tag t{};
    t.id = ST_DEFINEBITSJPEG2;
    SetU16(&t, 1);
    const int result = swf_JpegTagFromFile(&t, path, 60);
    // A refusal leaves the tag as it was: the character id alone.
    if (result < 0 && t.length != 2) abort();
    swf_ClearTag(&t);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || TooLarge(data + 1, size - 1)) return 0;
    // libjpeg's messages (many for damaged data) are not what is looked at.
    static FILE* quiet = fopen("/dev/null", "w");
    swf_SetThreadMessages(quiet, nullptr);
    if (data[0] & 1) FromFile(data + 1, size - 1);
    else FromTag(data + 1, size - 1);
    return 0;
}
