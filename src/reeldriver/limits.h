// The pixel limit of one input image (--max-pixels), shared by the three
// converters.
//
// An image's size comes from its header, long before its data: a 1 KB file
// may claim 65535 x 65535 pixels and so ask for gigabytes of decoded pixels
// and planes. Every converter checks the header's size against this limit
// before it allocates anything for the image.
//
// The default, 2^27 pixels (16384 x 8192, 512 MB of RGBA), lets ordinary
// large photographs and scans pass (a 100-megapixel photograph, 2048 x 2048
// and 1920 x 1080 frames) and keeps what a small file can ask for well under
// a gigabyte of decoded pixels. 0 lifts the limit.
#pragma once

#include <cstdint>

constexpr uint64_t kReelDefaultMaxPixels = uint64_t(1) << 27;

// The limit in force: kReelDefaultMaxPixels until --max-pixels sets it;
// 0 = no limit. Set while the command line is read, read-only afterwards
// (workers read it).
extern uint64_t reelMaxPixels;

// The value of --max-pixels: a decimal count of pixels (0 = no limit), or -1
// for anything else (a sign, a suffix, a value beyond 64 bits).
int64_t ReelParseMaxPixels(const char* value);

// Sets reelMaxPixels from the value of --max-pixels (a missing value counts
// as malformed); false, the limit untouched, for a value ReelParseMaxPixels
// refuses: the caller refuses the command line with kReelMaxPixelsRefusal.
bool ReelTakeMaxPixels(const char* value);
constexpr const char* kReelMaxPixelsRefusal = "Error: You must specify a valid number of pixels (0 for no limit).\n";

// True when an image of width x height pixels is within the limit. Otherwise
// prints "<name>: <w>x<h> pixels is more than the limit of <limit> pixels
// (raise it with --max-pixels, 0 for no limit)\n" to the thread's standard
// error (jobs.h) and returns false; the caller decides what the refusal ends.
bool ReelPixelsAllowed(const char* name, uint64_t width, uint64_t height);
// The same check, printing nothing.
bool ReelPixelsWithin(uint64_t width, uint64_t height);
