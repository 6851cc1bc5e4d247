// JPEG bitmap tags: JPEG-compressed images into DEFINEBITSJPEG2 (21) bodies
// and pixels back out of them, all through libjpeg.
//
// A body as written here is the caller's character id, a tables-only JPEG
// datastream, then an abbreviated image datastream; the bytes FF D9 FF D8
// stand between the two.
//
// Data libjpeg refuses (a corrupt file or tag, a size it cannot encode) does
// not end the program: libjpeg's message goes to the thread's message stream
// (mem.h) in libjpeg's words, and the function returns SWF_EJPEG (result.h),
// or none where it creates something. Its warnings (data that ends early,
// for one) are printed the same way and the work goes on.
//
// Pixel buffers are width * height Rgba values (alpha first), rows from the
// top, no padding.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <tagwright/export.h>
#include <tagwright/records.h>
#include <tagwright/tag.h>

TAGWRIGHT_BEGIN_DECLS

// An encoder writing one image into a tag; compressed bytes reach the tag in
// blocks of at most 32768 bytes.
typedef struct JpegTagEncoder JpegTagEncoder;

// Starts an encoder of width x height RGB rows at quality 0..100 (libjpeg
// clamps); the tables datastream is already in the tag on return. None, and
// the tag as it was, when libjpeg refuses the size (0, or a side above 65500).
JpegTagEncoder* swf_JpegTagBegin(Tag* t, int width, int height, int quality);
// Rows of width * 3 bytes (red, green, blue), top to bottom; exactly height
// rows in all before swf_JpegTagEnd. 0; -1 without an encoder; SWF_EJPEG
// once libjpeg has refused a step, after which the encoder only takes
// swf_JpegTagEnd.
int swf_JpegTagRows(JpegTagEncoder* e, uint8_t** rows, int count);
int swf_JpegTagRow(JpegTagEncoder* e, uint8_t* row);
// Completes the image datastream in the tag and frees the encoder. 0; -1
// without one; SWF_EJPEG when libjpeg refused this or an earlier step (the
// encoder is freed all the same).
int swf_JpegTagEnd(JpegTagEncoder* e);

// Alpha is dropped. The result of swf_JpegTagEnd; SWF_EJPEG when the
// encoder does not start.
int swf_JpegTagFromPixels(Tag* t, int width, int height, const Rgba* pixels, int quality);
// Re-encodes a grayscale, RGB or CMYK JPEG file row by row (memory does not
// grow with the height). CMYK inks count as inverted (255 = no ink) in files
// with an Adobe marker, else 0 = no ink. 0; -1 when the file cannot be opened ("tagwright:
// file open error\n") or its colours cannot be converted; SWF_EJPEG when
// libjpeg refuses the file's data. Nothing is added to the tag after a
// failure.
int swf_JpegTagFromFile(Tag* t, const char* path, int quality);
// Decodes a JPEG file into a new pixel buffer (release with swf_Free) with
// alpha 255, in libjpeg's default output colour space: grey gives equal red,
// green and blue, CMYK inks convert as in swf_JpegTagFromFile, and the rows
// of any other colour space stay white. None, with width and height 0, after
// "tagwright: file open error\n" when the file cannot be opened, or after
// libjpeg's message when it refuses the data.
Rgba* swf_JpegFileToPixels(const char* path, int* width, int* height);
// The same from a file opened for reading, which it closes; a null file
// gives the open error as above. So from a file that was open, none always
// means that libjpeg refused it.
Rgba* swf_JpegStreamToPixels(FILE* file, int* width, int* height);
// Image size from the file's header; both 0 when the file cannot be opened
// or libjpeg refuses its header.
void swf_JpegFileDimensions(const char* path, int* width, int* height);
// The same from an open file, read from its current position: 0, or
// SWF_EJPEG (sizes 0) when libjpeg refuses the header.
int swf_JpegStreamDimensions(FILE* f, int* width, int* height);
// Decodes a DEFINEBITSJPEG2 body into a new pixel buffer (release with
// swf_Free) with alpha 255. DEFINEBITS and DEFINEBITSJPEG3 are declined:
// message, none, width and height 0; data libjpeg refuses gives the same
// after libjpeg's message (swf_DecodeBitmap, lossless.h, tells the two
// apart). Data that ends before the image is complete gives a warning and
// the rest of the image in libjpeg's fill grey.
Rgba* swf_JpegTagToPixels(Tag* t, int* width, int* height);

// The samples of a YCbCr JPEG file as planes, as the file codes them (full
// range, no upsampling, no colour conversion): y holds width x height
// samples, ystride bytes a row; u and v one sample for each block of
// 2^chromaShift x 2^chromaShift pixels (chromaShift 0: chroma at the luma's
// sampling, 1: halved both ways, 4:2:0), cstride bytes a row. The rows may
// be padded. Owned by the record: release with swf_FreeJpegPlanes.
typedef struct JpegPlanes {
    uint8_t* y;
    uint8_t* u;
    uint8_t* v;
    int ystride, cstride, chromaShift;
    int width, height;
} JpegPlanes;
// Decodes the JPEG file in data[0..size) into planes when it is a YCbCr
// file of one of the two samplings above: 1 and the planes. 0 for any
// other kind (grey, CMYK, other samplings), with nothing printed and the
// record zeroed, so the caller can decode it to pixels instead;
// SWF_EJPEG after libjpeg's message when it refuses the data.
int swf_JpegMemoryToPlanes(const uint8_t* data, size_t size, JpegPlanes* planes);
// Frees the planes and zeroes the record; freeing twice does nothing.
void swf_FreeJpegPlanes(JpegPlanes* planes);

TAGWRIGHT_END_DECLS
