// pixelreel's PNG decoder over arbitrary files, through its core: the core
// returns a code where the program's entry points print a message or end the
// program, so every input runs to the end. The traces (verbosity 2) are
// written to /dev/null so that their code runs too.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "fuzz_input.h"
#include <tagwright/mem.h>
#include <tagwright/modules/lossless.h>
#include <tagwright/tag.h>
#include "formats/png_read.h"

namespace {

// Reads every byte the image claims to hold, so that the sanitizers see a
// buffer shorter than its stated size.
uint32_t Touch(const PngImage& img) {
    uint32_t sum = 0;
    const size_t w = size_t(img.width), h = size_t(img.height);
    if (img.indexed) {
        for (size_t i = 0; i < swf_IndexStride(w) * h; i++) sum += img.rows[i];
        for (int i = 0; i < img.paletteSize; i++) sum += img.palette[i].r;
    } else {
        for (size_t i = 0; i < w * h; i++) sum += img.pixels[i].a;
    }
    return sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FILE* const sink = fopen("/dev/null", "w");
    const PngLog log{2, sink};
    const char* path = FuzzInputPath(data, size);
    // The program's file lookup reads the header alone first.
    if (FILE* f = fopen(path, "rb")) {
        PngHeader header;
        PngScanHeader(f, &header, log, nullptr);
        fclose(f);
    }
    PngImage img;
    if (PngDecodeFile(path, &img, log, nullptr) == PNG_OK) {
        volatile uint32_t sum = Touch(img);
        (void)sum;
        FreePngImage(&img);
    }
    // The program's path: rows straight into a bitmap tag, read back whole.
    Tag* t = swf_AddTag(nullptr, ST_DEFINEBITSLOSSLESS);
    SetU16(t, 1);
    int w = 0, h = 0;
    if (PngDecodeToTag(path, t, &w, &h, log, nullptr) == PNG_OK) {
        if (Rgba* back = swf_ReadLosslessPixels(t, &w, &h)) swf_Free(back);
    }
    swf_DeleteTag(t);
    return 0;
}
