// pixelreel's PNG decoder over arbitrary files.
//
// The decoder ends the program for IHDRs it does not support and for a
// palette image without PLTE; those exits are its designed behaviour, so such
// inputs are passed over here (the walk below follows the decoder's own).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "fuzz_input.h"
#include <tagwright/modules/lossless.h>
#include "pixelreel/png.h"
#include "reeldriver/reeldriver.h"

namespace {

uint32_t BigU32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

bool IsIhdr(const uint8_t* type) {
    static constexpr char kName[] = "ihdr";
    for (int i = 0; i < 4; i++)
        if ((type[i] | 0x20) != kName[i]) return false;
    return true;
}

bool HeaderExits(const uint8_t* d, uint32_t length) {
    if (length < 13) return true;
    const int depth = d[8], colour = d[9];
    const bool depthOk = colour == 0 ? (depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16)
                         : colour == 3 ? (depth == 1 || depth == 2 || depth == 4 || depth == 8)
                         : colour == 2 || colour == 6 ? depth == 8
                                                      : false;
    return !depthOk || d[10] != 0 || d[11] != 0 || d[12] != 0;
}

// True when decoding the file would reach one of the decoder's exits.
bool WouldExit(const uint8_t* data, size_t size) {
    if (size < 8 || memcmp(data, "\x89PNG", 4) != 0) return false;
    bool walking = true, accepted = false, palette = false;
    int colour = 0;
    for (size_t at = 8; size - at >= 8;) {
        const uint32_t length = BigU32(data + at);
        const uint8_t* type = data + at + 4;
        if (length > 0x7FFFFFFF || uint64_t(length) + 4 > size - at - 8) break;
        const uint8_t* body = data + at + 8;
        if (walking && memcmp(type, "IEND", 4) == 0) walking = false;
        if (walking && memcmp(type, "PLTE", 4) == 0) palette = true;
        if (IsIhdr(type)) {
            if (HeaderExits(body, length)) return true;
            const uint32_t width = BigU32(body), height = BigU32(body + 4);
            if (width == 0 || height == 0 || width > 65535 || height > 65535) return false;
            accepted = true;
            colour = body[9];
        }
        at += 12 + size_t(length);
    }
    return accepted && colour == 3 && !palette;
}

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
    if (WouldExit(data, size)) return 0;
    const char* path = FuzzInputPath(data, size);
    // The program's file lookup reads the header alone first.
    if (FILE* f = fopen(path, "rb")) {
        PngHeader header;
        ReadPngHeader(f, &header);
        fclose(f);
    }
    PngImage img;
    if (LoadPngImage(path, &img)) {
        volatile uint32_t sum = Touch(img);
        (void)sum;
        FreePngImage(&img);
    }
    return 0;
}
