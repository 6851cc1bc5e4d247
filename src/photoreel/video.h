// Video mode of photoreel (-m): the images become one H.263 video stream
// instead of JPEG bitmaps. The driver calls StartVideo and AddVideoFrame in
// place of its bitmap steps; everything else (options, input list, movie
// header, output) stays the driver's.
#pragma once

#include <tagwright/records.h>
#include <tagwright/tag.h>

// Appends the stream definition for a movie of width x height pixels after
// `last` (the SETBACKGROUNDCOLOR tag); returns the last tag appended. A size
// outside 0..65520 does not fit the stream and ends the program (status 1)
// before anything is written.
Tag* StartVideo(Tag* last, int width, int height);

// Makes the stream search motion vectors for its predicted frames (-M);
// called before StartVideo.
void UseMotionSearch();

// Appends the VIDEOFRAME and PLACEOBJECT2 tags of one image after `last`:
// `frame` is the number of frames built so far (0 for the first, an intra
// frame every 20), `quality` the file's quality (1..100). Returns the last
// tag appended, or null when the image could not be opened again and the
// frame is left out. An image of another size than the stream ends the
// program. The driver appends the SHOWFRAME and counts the frame.
Tag* AddVideoFrame(Tag* last, const char* path, int quality, int frame);

// Decodes a JPEG file into width x height pixels (alpha 255). 1 on success
// with *image allocated by swf_Alloc (the caller frees it with swf_Free);
// 0 after "tagwright: file open error\n" when the file does not open.
// libjpeg's own errors end the program.
int LoadJpegRgba(const char* path, int* width, int* height, Rgba** image);
