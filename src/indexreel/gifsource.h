// GIF files read image by image through giflib's record interface, so that a
// file is decompressed once, an image at a time, and (from bytes in memory)
// any image can be read on its own.
//
// Every failure prints one message on the thread's standard error (ReelErr,
// jobs.h) naming the file as the caller shows it; functions then return -1
// and the source is of no further use.
#pragma once

#include <gif_lib.h>

#include <array>
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <vector>

#include "compose.h"

// A file held in memory, read as its header (screen descriptor and global
// map, bytes 0 .. headerEnd) followed by its records from `start` on, so
// that a decoder can begin at any image.
struct GifBytes {
    const std::vector<uint8_t>* bytes = nullptr;
    size_t headerEnd = 0;  // set by GifSourceOpenBytes when 0
    size_t start = 0;
    size_t position = 0;   // in the stream read so far; equal to the file's offset while start == headerEnd
};

struct GifSource {
    GifFileType* gif = nullptr;
    FILE* file = nullptr;  // GifSourceOpen's
    size_t read = 0;       // bytes giflib has taken from it: where the next record begins
    const char* shownName = nullptr;
    bool quiet = false;  // failures print nothing
    int imageNumber = 0;  // images described so far
    // The loop count of the NETSCAPE2.0 (or ANIMEXTS1.0) application
    // extension read so far, 0 = forever; -1 while none was seen.
    int loopCount = -1;
    std::array<GifRgb, 256> colours{};
    std::vector<uint8_t> row;

    GifSource() = default;
    GifSource(const GifSource&) = delete;
    GifSource& operator=(const GifSource&) = delete;
    ~GifSource();
};

// The next image's description, from its descriptor and the graphic control
// extension before it.
struct GifImageInfo {
    ComposeImage image;  // colours point into the source, valid until the next image
    bool interlace;
    uint16_t delay;  // hundredths of a second, from the first control block (0 without one)
};

// Opens the file and checks its logical screen (1 .. kMaxGifPixels pixels,
// and within --max-pixels, limits.h).
// Failing to open prints "%s is not a GIF file!\n".
int GifSourceOpen(GifSource& s, const char* path, const char* shownName);

// The same over bytes in memory; `in` must outlive the source. With
// in.headerEnd 0 the stream is the file as it is and headerEnd is set to
// where its records begin.
int GifSourceOpenBytes(GifSource& s, GifBytes& in, const char* shownName);

// Reads up to the next image: 1 with `info` filled, 0 at the end of the file.
// Images without a colour map, empty ones and ones above kMaxGifPixels or
// --max-pixels fail.
int GifNextImage(GifSource& s, GifImageInfo& info);

// Decompresses the image that GifNextImage described and keeps what lies on
// the screen: (x1 - x0) x (y1 - y0) indices of `area`, rows from the top in
// display order (interlaced images in their four passes).
int GifDecodeVisible(GifSource& s, const GifImageInfo& info, const GifArea& area, std::vector<uint8_t>& visible);

// Passes over the image's compressed data without decompressing it.
int GifSkipImage(GifSource& s);

// Transparent index of a graphic control extension's bytes, or -1: bit 0 of
// the first byte flags it, the fourth byte is the index (0 included).
int FindTransparentIndex(const uint8_t* bytes, int count);
