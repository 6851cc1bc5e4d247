// photoreel's EXIF orientation over arbitrary files: the marker walk and the
// TIFF directory of APP1 (JpegFileOrientation), then the picture turned by
// what it found (OrientPixels), whose every pixel must come from the source.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <tagwright/mem.h>
#include "formats/jpeg_orientation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (!f) return 0;
    const int orientation = JpegFileOrientation(f);
    fclose(f);
    if (orientation < 1 || orientation > 8) abort();
    // A small picture of distinct pixels, turned: a permutation of them.
    const int w = 3 + int(size % 4), h = 2 + int(size % 3);
    std::vector<Rgba> pixels(size_t(w * h));
    for (size_t i = 0; i < pixels.size(); i++) pixels[i] = Rgba{uint8_t(i), 0, 0, 0};
    int ow = 0, oh = 0;
    Rgba* turned = OrientPixels(pixels.data(), w, h, orientation, &ow, &oh);
    if (!turned || ow * oh != w * h || (OrientationSwapsSides(orientation) ? ow != h : ow != w)) abort();
    std::vector<int> seen(pixels.size());
    for (int i = 0; i < w * h; i++)
        if (seen[turned[i].a]++) abort();
    swf_Free(turned);
    return 0;
}
