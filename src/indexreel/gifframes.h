// The GIF converter's driver pieces: the file lookup with its structural
// scan, and the frames of one file decoded once.
#pragma once

#include <tagwright/movie.h>
#include <tagwright/tag.h>

// Character ids are 16 bits: frame n defines 2n + 1 and 2n + 2.
constexpr int kMaxGifFrames = 32767;

#include <cstdint>
#include <vector>

// Resolves the word (".gif", ".GIF", ".Gif" tried after the bare name) and
// reads the file's block structure, without decompressing, to learn its
// screen size and count its images; raises the largest size seen. Returns
// the number of images (1 or more), or -1 after a message.
int FindGifFile(const char* word, char** resolved);
// The image delays (hundredths) of every file FindGifFile accepted, in the
// order of acceptance, which is the order of the input list.
const std::vector<std::vector<uint16_t>>& ScannedGifDelays();
// The loop count of every file FindGifFile accepted, in the same order: the
// NETSCAPE2.0 extension's count (0 = forever), or -1 for a file without one.
const std::vector<int>& ScannedGifLoopCounts();

// Whether an animation of that loop count plays once: a file without the
// extension (browsers then show it once) or with a count of 1 (one run, as
// ImageMagick's -loop 1 writes it). Larger counts loop forever in the movie.
bool GifPlaysOnce(int loopCount);
// Adds a DOACTION tag holding Stop just before the movie's last SHOWFRAME
// (`last`), so that the movie stays on its last frame. Returns `last`.
Tag* AddStopBeforeLastFrame(Movie* movie, Tag* last);

// Decodes the file once and adds one frame per image, `images` of them, the
// first with bitmap id firstId, after `last`; returns the new last tag. A file
// that fails part way leaves no frame. With `frames`, image k lasts frames[k]
// movie frames (SHOWFRAME repeated), else one.
Tag* AddGifFrames(Movie* movie, Tag* last, const char* name, int firstId, int images,
                  const uint32_t* frames = nullptr);
