// pixelreel's PNG decoder: chunk walk, inflate, the five row filters and the
// conversion into what the lossless bitmap writers take, either as a whole
// image or row by row straight into a bitmap tag.
//
// Accepted: colour types 0 (grey, depths 1, 2, 4, 8, 16), 2 (RGB), 4 (grey
// with alpha) and 6 (RGB with alpha), each of 8 or 16 bits per channel, and 3
// (palette, depths 1, 2, 4, 8); not interlaced or Adam7-interlaced. 16-bit
// samples are reduced to their high byte. The tRNS chunk of a palette image
// is its alpha table; that of a grey or RGB image is a colour key: pixels
// whose samples equal it (compared at the file's depth, the key taken modulo
// 2^depth as libpng takes it) become transparent black. Chunk CRCs are not
// checked. The caller passes the verbosity and the stream of the traces
// (PngLog); the decoder reads no program settings.
//
// What comes out: grey (without a key, or with one at depths up to 8) and
// palette images as index rows and a colour table (a grey key is one
// transparent entry); RGB, grey with alpha, RGB with alpha and 16-bit grey
// with a key as premultiplied Rgba pixels. The tag is DEFINEBITSLOSSLESS2
// when some pixel is not opaque (a keyed pixel, or alpha below 255) and for
// every palette image with tRNS; else DEFINEBITSLOSSLESS.
//
// The file is not trusted: sizes, chunk lengths, filter types and palette
// indices are checked and a bad file yields a refusal and no image.
//
// Results. The core (PngScanHeader, PngDecodeFile) returns a PngResult:
// PNG_OK (0) on success, else the negative code of the refusal, with the
// numbers its message shows in *fault when fault is not null. The core never
// prints a message and never ends the program; it only writes traces. The
// program's entry points (ReadPngHeader, LoadPngImage) are the core plus the
// code's message on standard error and, for the codes marked "exit 1", the
// end of the program with status 1 at their own boundary.
//
// Where the file ends. The walk for the image reads chunks up to IEND. A
// chunk is whole when its 8-byte head, its data and its 4-byte CRC are in the
// file. When the file ends before IEND:
// - between two chunks after an IDAT chunk: the walk ends there and the image
//   decodes as if IEND followed (in a PNG, PLTE and tRNS come before the
//   first IDAT, so nothing the image needs is missing); data short of the
//   rows is reported as for any image (PNG_SHORT_DATA, or PNG_UNCOMPRESS for
//   a broken stream);
// - inside an IDAT chunk (its head read, its data or CRC beyond the end, or a
//   length above 2^31 - 1): PNG_UNCOMPRESS, the image data is cut and is not
//   inflated;
// - anywhere else (before any IDAT, inside a chunk head, or inside the data
//   or CRC of another chunk): PNG_TRUNCATED.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include <tagwright/records.h>
#include <tagwright/tag.h>

// Refusals; each names the message its entry point prints ("%s" is the path)
// and the numbers left in PngFault::value.
enum PngResult : int {
    PNG_OK = 0,
    // The header (ReadPngHeader, and LoadPngImage's walk).
    PNG_NOT_PNG = -1,            // signature mismatch or no acceptable IHDR; no message of
                                 // its own ("%s is not a PNG file!\n" from LoadPngImage)
    PNG_SHORT_IHDR = -2,         // IHDR under 13 bytes: "The IHDR of %s is %d bytes long, not 13!\n"
                                 // {length} ("An IHDR is ..." without a name); exit 1
    PNG_BAD_MODE = -3,           // "Image mode %d not supported!\n" {colour}; exit 1
    PNG_BAD_DEPTH = -4,          // "Bpp %d in mode %d not supported!\n" {depth, colour}; exit 1
    PNG_BAD_COMPRESSION = -5,    // "Compression mode %d not supported!\n" {method}; exit 1
    PNG_BAD_FILTER_METHOD = -6,  // "Filter mode %d not supported!\n" {method}; exit 1
    PNG_BAD_INTERLACE = -7,      // "Interlace mode %d not supported!\n" {method}; exit 1
    PNG_BAD_SIZE = -8,           // "Image size %ux%u not supported!\n" {width, height}; then as PNG_NOT_PNG
    // The image (LoadPngImage).
    PNG_OPEN_FAILED = -9,        // "Read access failed: %s\n" (verbosity above 0)
    PNG_TRUNCATED = -10,         // "%s is truncated!\n" (see "Where the file ends")
    PNG_UNCOMPRESS = -11,        // "Couldn't uncompress %s!\n": no IDAT, broken or cut IDAT data
    PNG_SHORT_DATA = -12,        // "Not enough image data in %s!\n": the data ends before the rows
    PNG_BAD_FILTER_TYPE = -13,   // "Unknown filter type %d in row %d of %s!\n" {filter, row}; the
                                 // row counts the scanlines of the data, over all Adam7 passes
    PNG_NO_PALETTE = -14,        // "Error: No palette found!\n"; exit 1
    PNG_BAD_INDEX = -15,         // "Palette index %u beyond the %d colors of %s!\n" {index, colours}
    PNG_NO_MEMORY = -16,         // "Not enough memory for %s (%dx%d pixels)!\n" {width, height}
    PNG_NO_TABLE_MEMORY = -17,   // "Not enough memory for %s!\n"
};

// A refusal and the numbers of its message (unused ones are 0).
struct PngFault {
    PngResult code;
    uint32_t value[2];
};

// The decoder's verbosity (the driver's -v) and where its traces go: at 2 and
// above the chunk lines (type and length of each chunk, the IHDR fields, the
// palette and alpha counts) are written to `trace` (none when null).
struct PngLog {
    int verbose;
    FILE* trace;
    const char* name = nullptr;  // the file, for ReadPngHeader's messages
};

struct PngHeader {
    int width, height;  // 1..65535: a bitmap tag holds 16-bit sizes
    int bpp;            // bit depth
    int mode;           // colour type
    int interlace;      // 0, or 1 for Adam7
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
// Core of ReadPngHeader: checks the signature and visits every chunk (IHDR
// compared without regard to case, a later IHDR overriding); stops at the
// first refused IHDR. PNG_OK when an IHDR was accepted.
PngResult PngScanHeader(FILE* f, PngHeader* header, PngLog log, PngFault* fault);
// 1 for a PNG signature and an acceptable IHDR; 0 otherwise, after the
// message of PNG_BAD_SIZE. Ends the program (status 1) for the header
// refusals marked exit 1 (short IHDR, unsupported colour type, depth, method).
int ReadPngHeader(FILE* f, PngHeader* header, PngLog log);

// Reverse one filtered row (filter type 0..4; -1 and nothing written for any
// other type). `prev` is the previous output row, zeros for the first row.
// 3 bytes red, green, blue per pixel in; alpha 255 out.
int UnfilterRgbRow(int filter, const uint8_t* src, const Rgba* prev, Rgba* out, int width);
// 4 bytes red, green, blue, alpha per pixel in.
int UnfilterRgbaRow(int filter, const uint8_t* src, const Rgba* prev, Rgba* out, int width);
// One byte per step (8-bit samples, or packed samples of smaller depths).
int UnfilterByteRow(int filter, const uint8_t* src, const uint8_t* prev, uint8_t* out, int count);

// Core of LoadPngImage: the header checks and the image walk in one pass over
// the file, then inflate and unfilter. On PNG_OK *image holds the buffers
// (release them with FreePngImage); on a refusal it is empty.
PngResult PngDecodeFile(const char* path, PngImage* image, PngLog log, PngFault* fault);
// The same decode straight into the payload of the lossless bitmap tag `tag`
// (its character id already written): rows go from inflate through the
// filters and premultiplication into the bitmap's deflate stream, so no
// whole image is held; an interlaced file, whose passes fill rows out of
// order, is decoded whole and then written. On PNG_OK the tag's id is
// DEFINEBITSLOSSLESS or DEFINEBITSLOSSLESS2 (as PngImage::tagId) and the
// size is in *width, *height; on a refusal the payload is incomplete and
// the caller drops the tag. A failing zlib stream refuses as PNG_NO_MEMORY.
PngResult PngDecodeToTag(const char* path, Tag* tag, int* width, int* height, PngLog log, PngFault* fault);
// PngDecodeToTag in steps, so that workers can take turns between files:
// Begin reads the chunks (their traces are written then), each Step decodes
// some more rows into the tag, and End gives what PngDecodeToTag gives. The
// tag's bytes, the result and the fault are the same however the rows are
// cut into steps; the steps may run on different threads, one at a time.
class PngTagDecode {
public:
    PngTagDecode();
    ~PngTagDecode();
    PngTagDecode(PngTagDecode&&) noexcept;
    PngTagDecode& operator=(PngTagDecode&&) noexcept;

    void Begin(const char* path, Tag* tag, PngLog log);
    // Rows of about `pixels` pixels, at least one (an interlaced file all at
    // once); false once the decode has ended, well or not. The decoder holds
    // nothing of the file then.
    bool Step(size_t pixels);
    // After the last step.
    PngResult End(int* width, int* height, PngFault* fault);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Decodes the file; false (after the refusal's message on standard error)
// yields no frame. Ends the program (status 1) for the refusals marked exit 1:
// those of ReadPngHeader and a palette image without PLTE.
bool LoadPngImage(const char* path, PngImage* image, PngLog log);
// The tail of LoadPngImage after PngDecodeFile refused with r: the refusal's
// messages on standard error, and the exit for those marked exit 1.
void PngReportFailure(PngResult r, const PngFault& fault, const char* path, int verbose);
// Releases the buffers of a loaded image.
void FreePngImage(PngImage* image);
