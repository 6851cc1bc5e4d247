// JPEG bitmap tags: JPEG-compressed images into DEFINEBITSJPEG2 (21) bodies
// and pixels back out of them, all through libjpeg.
//
// A body as written here is the caller's character id, a tables-only JPEG
// datastream, then an abbreviated image datastream; the bytes FF D9 FF D8
// stand between the two. libjpeg keeps its standard error manager, so a
// corrupt JPEG input prints libjpeg's message and ends the program (status 1).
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
// clamps); the tables datastream is already in the tag on return.
JpegTagEncoder* swf_JpegTagBegin(Tag* t, int width, int height, int quality);
// Rows of width * 3 bytes (red, green, blue), top to bottom; exactly height
// rows in all before swf_JpegTagEnd. 0; -1 without an encoder.
int swf_JpegTagRows(JpegTagEncoder* e, uint8_t** rows, int count);
int swf_JpegTagRow(JpegTagEncoder* e, uint8_t* row);
// Completes the image datastream in the tag and frees the encoder. 0; -1 without one.
int swf_JpegTagEnd(JpegTagEncoder* e);

// Alpha is dropped. The result of swf_JpegTagEnd.
int swf_JpegTagFromPixels(Tag* t, int width, int height, const Rgba* pixels, int quality);
// Re-encodes a grayscale, RGB or CMYK JPEG file row by row (memory does not
// grow with the height). CMYK inks count as inverted (255 = no ink) in files
// with an Adobe marker, else 0 = no ink. 0; -1 when the file cannot be opened ("tagwright:
// file open error\n") or its colours cannot be converted: nothing is added
// to the tag then.
int swf_JpegTagFromFile(Tag* t, const char* path, int quality);
// Decodes a JPEG file into a new pixel buffer (release with swf_Free) with
// alpha 255, in libjpeg's default output colour space: grey gives equal red,
// green and blue, CMYK inks convert as in swf_JpegTagFromFile, and the rows
// of any other colour space stay white. None, with width and height 0, after
// "tagwright: file open error\n" when the file cannot be opened.
Rgba* swf_JpegFileToPixels(const char* path, int* width, int* height);
// The same from a file opened for reading, which it closes; a null file
// gives the open error as above.
Rgba* swf_JpegStreamToPixels(FILE* file, int* width, int* height);
// Image size from the file's header; both 0 when the file cannot be opened.
void swf_JpegFileDimensions(const char* path, int* width, int* height);
// The same from an open file, read from its current position.
void swf_JpegStreamDimensions(FILE* f, int* width, int* height);
// Decodes a DEFINEBITSJPEG2 body into a new pixel buffer (release with
// swf_Free) with alpha 255. DEFINEBITS and DEFINEBITSJPEG3 are declined:
// message, none, width and height 0. Data that ends before the image is
// complete gives a warning and the rest of the image in libjpeg's fill grey.
Rgba* swf_JpegTagToPixels(Tag* t, int* width, int* height);

TAGWRIGHT_END_DECLS
