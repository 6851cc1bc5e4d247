// Video mode of photoreel (-m): the images become one H.263 video stream
// instead of JPEG bitmaps. The driver calls StartVideo, then builds the
// frames in groups (EncodeVideoGroup, LinkVideoFrame) in place of its bitmap
// steps; everything else (options, input list, movie header, output) stays
// the driver's.
//
// Every group's first frame is intra and its others predict from the frame
// before, so a group depends on nothing of the groups before it and each can
// be coded on a worker of its own (ReelRunChains: a group is a chain). A
// frame is left out when its file cannot be opened, so the next file takes
// its place in the group and the groups that follow start one file later.
#pragma once

#include <cstdio>

#include <tagwright/records.h>
#include <tagwright/tag.h>

// Frames of a group: the intra period.
constexpr int kVideoGroupFrames = 20;

// Appends the stream definition for a movie of width x height pixels after
// `last` (the SETBACKGROUNDCOLOR tag); returns the last tag appended. A size
// outside 0..65520 does not fit the stream and ends the program (status 1)
// before anything is written.
Tag* StartVideo(Tag* last, int width, int height);

// Makes the stream search motion vectors for its predicted frames (-M);
// called before StartVideo.
void UseMotionSearch();

// The workers for the groups: at most `jobs`, fewer when the limit of open
// files would not let every running group hold all its files.
int VideoGroupJobs(int jobs);

// Where group `group` ends, on the calling thread of ReelRunChains (the
// bound of its chain): opens the `count` inputs from `first` on, in order,
// into files[i] (null for one that does not open) until 20 are open or none
// is left, and returns the input after the last one opened. Opening decides
// which files make frames, so a group's bounds are known before any of its
// frames is coded, and every group can start at once.
int OpenVideoGroup(int first, int count, const char* const* paths, FILE** files);

// The work of chain `group` (frames 20 x group on), inputs first .. end - 1
// as OpenVideoGroup opened them: sets frames[i] for each to a new
// VIDEOFRAME tag followed by its PLACEOBJECT2 (not linked to the movie), or
// leaves it null when the file did not open ("file open error" in its
// messages). Each picture is turned as orientations[i] says (EXIF numbers,
// jpeg_orientation.h) before it is coded. Closes the files. An image of
// another size than the stream (as turned) ends the program; so do
// libjpeg's errors.
void EncodeVideoGroup(int group, int first, int end, const char* const* paths, FILE** files, const int* qualities,
                      const int* orientations, Tag** frames);

// Data libjpeg cannot parse ends the run (status 1) after libjpeg's message,
// which does not say whose data it was: "Unable to read input file: %s\n"
// names the file (through ReelErr, so from a worker too).
[[noreturn]] void RefuseUnreadableJpeg(const char* path);

// Links a frame of EncodeVideoGroup after `last` and counts it in the stream
// definition; returns its last tag. The driver appends the SHOWFRAME.
Tag* LinkVideoFrame(Tag* last, Tag* frame);

// Puts `frames` in the stream definition ahead, for a movie deflated as its
// frames are linked (the definition is among its first tags): from here on
// LinkVideoFrame counts without changing the definition.
void NameVideoFrames(int frames);
// After the last frame: the definition is set to the frames linked, where
// they are not as many as were named (a streamed movie then counts other
// frames than it named, and swf_MovieStreamEnd deflates it anew).
void SettleVideoFrames();

// One frame on the stream StartVideo began, appended after `last`: the
// VIDEOFRAME and PLACEOBJECT2 tags of one image; `frame` is the number of
// frames built so far (0 for the first, an intra frame every 20), `quality`
// the file's quality (1..100). Returns the last tag appended, or null when
// the image could not be opened again and the frame is left out. An image
// of another size than the stream ends the program.
Tag* AddVideoFrame(Tag* last, const char* path, int quality, int frame);

// Decodes a JPEG file into width x height pixels (alpha 255). 1 on success
// with *image allocated by swf_Alloc (the caller frees it with swf_Free);
// 0 after "tagwright: file open error\n" when the file does not open.
// Data libjpeg refuses ends the program (RefuseUnreadableJpeg).
int LoadJpegRgba(const char* path, int* width, int* height, Rgba** image);
