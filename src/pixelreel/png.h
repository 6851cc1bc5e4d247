// pixelreel's PNG decoder: chunk walk, one-shot inflate, the five row filters
// and the conversion into what the lossless bitmap writers take.
//
// Accepted: non-interlaced colour types 0 (grey, depths 1, 2, 4, 8, 16; 16
// is reduced to its high byte), 2 and 6 (8 bits per channel) and 3 (palette,
// depths 1, 2, 4, 8). Chunk CRCs are not checked. Traces follow
// settings.verbose (2 and above, on standard output).
//
// The file is not trusted: sizes, chunk lengths, filter types and palette
// indices are checked and a bad file yields a message and no image.
#pragma once

#include <cstdint>
#include <cstdio>

#include <tagwright/records.h>

struct PngHeader {
    int width, height;  // 1..65535: a bitmap tag holds 16-bit sizes
    int bpp;            // bit depth
    int mode;           // colour type
};

struct PngImage {
    int width, height;
    uint16_t tagId;     // DEFINEBITSLOSSLESS (20), or 36 when any pixel has alpha
    bool indexed;       // colour types 0 and 3
    Rgba* pixels;       // true colour: width * height, colour premultiplied by alpha
    uint8_t* rows;      // indexed: height rows of swf_IndexStride(width) bytes, pad bytes 0
    Rgba* palette;      // indexed: colour table (premultiplied)
    int paletteSize;    // 2..256 entries
};

// 1 when a chunk was read, 0 at end of file, on a short read or when the
// chunk (data and CRC) runs past the end of the file. With `data` the chunk's bytes are
// allocated (swf_Alloc; null for an empty chunk) and handed over, else
// skipped; the CRC is skipped either way.
int ReadPngChunk(FILE* f, char type[4], int* length, uint8_t** data);
// 1 for a PNG signature and an acceptable IHDR; 0 otherwise. Ends the program
// (status 1) for unsupported colour types, depths and methods.
int ReadPngHeader(FILE* f, PngHeader* header);

// Reverse one filtered row (filter type 0..4; -1 and nothing written for any
// other type). `prev` is the previous output row, zeros for the first row.
// 3 bytes red, green, blue per pixel in; alpha 255 out.
int UnfilterRgbRow(int filter, const uint8_t* src, const Rgba* prev, Rgba* out, int width);
// 4 bytes red, green, blue, alpha per pixel in.
int UnfilterRgbaRow(int filter, const uint8_t* src, const Rgba* prev, Rgba* out, int width);
// One byte per step (8-bit samples, or packed samples of smaller depths).
int UnfilterByteRow(int filter, const uint8_t* src, const uint8_t* prev, uint8_t* out, int count);

// Decodes the file; false (after a message on standard error) yields no frame.
bool LoadPngImage(const char* path, PngImage* image);
// Releases the buffers of a loaded image.
void FreePngImage(PngImage* image);
