// Video mode of photoreel (-m): the images become one H.263 video stream
// instead of JPEG bitmaps. The driver calls these two in place of its bitmap
// steps; everything else (options, input list, movie header, output) stays
// the driver's.
#pragma once

#include "tag.h"

// Appends the stream definition for a movie of width x height pixels after
// `last` (the SETBACKGROUNDCOLOR tag); returns the last tag appended.
Tag* StartVideo(Tag* last, int width, int height);

// Appends the VIDEOFRAME and PLACEOBJECT2 tags of one image after `last`:
// `frame` is the number of frames built so far (0 for the first), `quality`
// the file's quality (1..100). Returns the last tag appended, or null when
// the frame was left out and nothing was appended. The driver appends the
// SHOWFRAME and counts the frame.
Tag* AddVideoFrame(Tag* last, const char* path, int quality, int frame);
