// PNG and GIF files inside the JPEG bitmap tags (swf_BitmapDataKind,
// lossless.h), which the library leaves to its caller, decoded as players
// decode them: PNG through libpng (palettes, grey, 16-bit samples and tRNS
// expanded to 8-bit red, green, blue and alpha; gamma and colour chunks
// ignored), GIF through giflib (the first image at its own size, its
// transparent index transparent black). The colours come out premultiplied
// by alpha, rounded, in Rgba (alpha first).
//
// Results: 0 with the pixels (swf_Free) and sizes; else a negative code of
// result.h and *reason a short text for the user: SWF_EDATA for data the
// decoder refuses, SWF_ELIMIT for more than SWF_BITMAP_MAX_PIXELS pixels.
// Nothing is printed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <tagwright/records.h>

int DecodePngData(const uint8_t* data, size_t size, Rgba** pixels, int* width, int* height, std::string* reason);
int DecodeGifData(const uint8_t* data, size_t size, Rgba** pixels, int* width, int* height, std::string* reason);
