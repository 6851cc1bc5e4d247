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
// swf_DecodeBitmap gives the reason too. Every failure prints its message to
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
// Pixels of any bitmap tag: JPEG ids 6, 21, 35 and lossless ids 20, 36.
Rgba* swf_ReadBitmapPixels(Tag* t, int* width, int* height);
// The same with the reason: 0 with the pixels in *pixels, or a negative code
// of result.h with *pixels none, each after its message: SWF_EARGUMENT for
// no tag, a tag that is not a bitmap or a kind not decoded (DEFINEBITS,
// DEFINEBITSJPEG3, 16-bit lossless); SWF_EJPEG when libjpeg refuses the
// data; SWF_EZLIB, SWF_ETRUNCATED or SWF_EDATA for lossless data that does
// not inflate, ends early or breaks its format.
int swf_DecodeBitmap(Tag* t, Rgba** pixels, int* width, int* height);
// Turns every DEFINEBITS of the movie into DEFINEBITSJPEG2 using the last
// JPEGTABLES tag, which is then removed. The new body is the character id,
// the tables datastream without its end-of-image marker, then the image
// datastream without its start-of-image marker: one complete interchange
// datastream.
void swf_FoldJpegTables(Movie* movie);

TAGWRIGHT_END_DECLS
