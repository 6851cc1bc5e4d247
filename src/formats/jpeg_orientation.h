// The orientation a camera records for a JPEG picture (the EXIF Orientation
// field of its APP1 segment), and the picture turned the way it is meant to
// be seen. Cameras and phones store the sensor's rows as they came and leave
// the turn to the viewer; a viewer that ignores it shows portraits sideways.
//
// Orientation numbers as EXIF has them: 1 as stored, 2 mirrored left to
// right, 3 turned half round, 4 mirrored top to bottom, 5 mirrored along the
// top-left to bottom-right diagonal, 6 to be turned a quarter clockwise, 7
// mirrored along the other diagonal, 8 to be turned a quarter anticlockwise.
// 5 to 8 swap width and height.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <tagwright/records.h>

// The orientation in an APP1 segment's payload (the bytes after its length
// field): 1..8, or 1 when the payload is no EXIF data, holds no usable
// Orientation field in its first directory, or is cut short.
int ExifOrientation(const uint8_t* payload, size_t size);

// The orientation of a JPEG file read from its current position (the start
// of the file): the markers are walked up to the image data and the first
// EXIF APP1 segment decides. 1 when there is none or the file is no JPEG.
// The position is left anywhere; reads at most the segments before the image.
int JpegFileOrientation(FILE* file);

// True when the orientation swaps width and height (5..8).
inline bool OrientationSwapsSides(int orientation) { return orientation >= 5 && orientation <= 8; }

// The width x height picture (rows from the top) as the orientation means it
// to be seen, in a new buffer (swf_Alloc; free with swf_Free) whose size goes
// to *outWidth and *outHeight (running out of memory ends the program, as
// every swf_Alloc does). An orientation outside 2..8 copies the picture as
// it is.
Rgba* OrientPixels(const Rgba* pixels, int width, int height, int orientation, int* outWidth, int* outHeight);
