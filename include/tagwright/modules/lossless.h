// Lossless bitmap tags: the payloads of DEFINEBITSLOSSLESS (id 20) and
// DEFINEBITSLOSSLESS2 (id 36), their read-back, the DEFINEBITSJPEG3 writer
// (JPEG colour plus a deflated alpha plane) and a read-back dispatcher for
// every bitmap tag.
//
// The caller writes the character id into the tag before calling a writer.
// Payload formats: 3 = colour-mapped 8-bit indices, 4 = 16-bit pixels,
// 5 = 32-bit pixels. Index rows are padded to a multiple of 4 bytes
// (swf_IndexStride); 16-bit rows likewise. Pixels are Rgba (alpha first);
// the writers never premultiply.
//
// Results: 0 on success; -1 for a bad argument (unknown format, colour count
// outside 2..256, no tag); -3 when zlib cannot be initialised or compression
// fails (-4/-5 for the row and finishing steps of swf_WriteJpegWithAlpha);
// SWF_EJPEG (result.h) when libjpeg refuses the JPEG part. Readers return a
// pixel array from swf_Alloc (the caller frees it with swf_Free), or null;
// swf_DecodeBitmap decodes every kind and gives the reason too. Every failure prints its message to
// the thread's message stream (mem.h).
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <zlib.h>

#include <tagwright/export.h>
#include <tagwright/movie.h>
#include <tagwright/records.h>
#include <tagwright/tag.h>

TAGWRIGHT_BEGIN_DECLS

enum {
    BMF_8BIT = 3,   // colour-mapped
    BMF_16BIT = 4,
    BMF_32BIT = 5,
};

// Bytes per index row: the width rounded up to a multiple of 4.
static inline size_t swf_IndexStride(size_t width) { return (width + 3) & ~(size_t)3; }

// Appends format, width, height and the deflated rows. Format 3 is taken as
// padded 8-bit grey rows (forwarded to swf_WriteLosslessGrey).
int swf_WriteLosslessPixels(Tag* t, int width, int height, const Rgba* pixels, int format);
// Appends a format-3 payload. Without a table a 256-entry grey table is used
// and count is ignored. The table is written with alpha only when the tag's
// id is 36 at the time of the call.
int swf_WriteLosslessIndexed(Tag* t, int width, int height, const uint8_t* rows, const Rgba* table,
                             int count);
int swf_WriteLosslessGrey(Tag* t, int width, int height, const uint8_t* rows);
// The payload of swf_WriteLosslessPixels (format 5) or swf_WriteLosslessIndexed
// (format 3) written one row at a time, so that no whole image need be held:
// the bytes are the same as those writers give for the same rows. Begin
// appends format, width, height (and for format 3 the colour count and the
// table, with alpha when the tag's id is 36 at that time) and returns the
// writer, or null after the writers' message for a bad argument or zlib
// failure. Each Add takes the next row: width Rgba for format 5, width index
// bytes for format 3 (the pad bytes are written as 0). End finishes the
// stream when every row came and releases the writer: 0, -1 when rows are
// missing (the payload is then incomplete), -3 for a zlib failure in any
// step. Add returns 0 or -3.
typedef struct LosslessRows LosslessRows;
LosslessRows* swf_LosslessRowsBegin(Tag* t, int width, int height, int format, const Rgba* table, int count);
int swf_LosslessRowsAdd(LosslessRows* w, const void* row);
int swf_LosslessRowsEnd(LosslessRows* w);

// Compresses all pending input of a prepared deflate stream into the tag
// through a 32 KB staging buffer; with finish set also ends the stream
// (deflateEnd stays the caller's). Returns 0 or the failing zlib code.
int swf_DeflateIntoTag(Tag* t, z_stream* zs, bool finish);

// Decodes a tag with id 20 or 36 (formats 3 and 5). Indices beyond the
// colour table read as transparent black; data shorter than the table plus
// the rows is refused.
Rgba* swf_ReadLosslessPixels(Tag* t, int* width, int* height);

// Appends the DEFINEBITSJPEG3 payload: alpha data offset, the colour picture
// through the JPEG encoder at quality, then the deflated alpha plane.
int swf_WriteJpegWithAlpha(Tag* t, int width, int height, const Rgba* pixels, int quality);
// Pixels of any bitmap tag: JPEG ids 6, 21, 35 (through swf_JpegTagToPixels,
// which declines 6 and 35) and lossless ids 20, 36 (swf_ReadLosslessPixels).
Rgba* swf_ReadBitmapPixels(Tag* t, int* width, int* height);

// The most pixels a decoded bitmap may have (width * height): 2^26, an image
// of 256 MB, four times what players of the time accepted. Larger bitmaps are
// refused before their pixels are allocated.
#define SWF_BITMAP_MAX_PIXELS (1 << 26)

// What the image data of a bitmap tag holds. The JPEG tags (DEFINEBITSJPEG2,
// 3 and 4) may hold a PNG or GIF file instead of JPEG data: players tell them
// by their first bytes (89 50 4E 47, "GIF8"); all else is taken for JPEG.
enum SwfBitmapKind {
    SWF_BITMAP_JPEG = 1,
    SWF_BITMAP_PNG = 2,
    SWF_BITMAP_GIF = 3,
    SWF_BITMAP_LOSSLESS = 4,  // DEFINEBITSLOSSLESS, DEFINEBITSLOSSLESS2
};
// The kind of a bitmap tag's image data, with the data (behind the character
// id, and for DEFINEBITSJPEG3 and 4 behind the alpha offset and deblocking
// field, up to the alpha data) in *data, *size when they are not null.
// SWF_EARGUMENT for no tag or one that is not a bitmap; SWF_ETRUNCATED when
// the tag ends inside its fixed fields or its alpha offset lies beyond it.
// Prints nothing.
int swf_BitmapDataKind(const Tag* t, const uint8_t** data, uint32_t* size);

// Decodes any bitmap tag as players show it, into premultiplied Rgba (alpha
// first), the sizes in *width, *height (0 on failure). 0 with the pixels in
// *pixels (swf_Free), or a negative code of result.h with *pixels none, each
// after its message:
// - DEFINEBITS: its image data joined with the movie's tables, jpegTables (a
//   JPEGTABLES tag; none, or an empty one, for a movie without), as players
//   join them: every marker segment of both before the image's first scan,
//   start and end markers among them left out, which also takes in the stray
//   FF D9 FF D8 some writers put first. DEFINEBITSJPEG2, 3 and 4 are joined
//   the same way without jpegTables (tables and image in one body, several
//   start and end markers). The deblocking field of DEFINEBITSJPEG4 is read
//   and not applied. SWF_EJPEG when libjpeg refuses the data.
// - The alpha plane of DEFINEBITSJPEG3 and 4 (zlib, a byte a pixel): the JPEG
//   colours count as premultiplied and are held to at most the alpha, as
//   players hold them. No alpha data, or a stream that inflates whole to a
//   size other than width * height, gives an opaque image (the second after a
//   message), as players show them; alpha data that does not inflate, or
//   stops before its stream ends, is SWF_EZLIB or SWF_ETRUNCATED.
// - PNG and GIF data in the JPEG tags: SWF_EUNSUPPORTED, the library decodes
//   neither (swf_BitmapDataKind gives the data to the caller's decoder).
// - Lossless formats 3 (rows padded to 4 bytes; indices beyond the table give
//   transparent black in DEFINEBITSLOSSLESS2 and opaque black in
//   DEFINEBITSLOSSLESS), 4 (15-bit colour, big-endian, each 5-bit channel
//   scaled to 8 bits and rounded) and 5 (the first byte ignored in
//   DEFINEBITSLOSSLESS; taken as the stored, premultiplied alpha in
//   DEFINEBITSLOSSLESS2). SWF_EZLIB, SWF_ETRUNCATED or SWF_EDATA for data that
//   does not inflate, inflates short of the rows or breaks its format (an
//   unknown format, no pixels).
// - SWF_ELIMIT for more than SWF_BITMAP_MAX_PIXELS pixels; SWF_ETRUNCATED for
//   a tag cut inside its fixed fields; SWF_EARGUMENT for no tag or a tag that
//   is not a bitmap.
int swf_DecodeBitmapWithTables(Tag* t, Tag* jpegTables, Rgba** pixels, int* width, int* height);
// swf_DecodeBitmapWithTables without tables.
int swf_DecodeBitmap(Tag* t, Rgba** pixels, int* width, int* height);
// Turns every DEFINEBITS of the movie into DEFINEBITSJPEG2 using the last
// JPEGTABLES tag, which is then removed. The new body is the character id,
// the tables datastream without its end-of-image marker, then the image
// datastream without its start-of-image marker: one complete interchange
// datastream.
void swf_FoldJpegTables(Movie* movie);

TAGWRIGHT_END_DECLS
