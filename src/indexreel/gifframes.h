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

// Decodes the file once and adds one frame per image, `images` of them, the
// first with bitmap id firstId, after `last`; returns the new last tag. A file
// that fails part way leaves no frame. With `frames`, image k lasts frames[k]
// movie frames (SHOWFRAME repeated), else one.
Tag* AddGifFrames(Movie* movie, Tag* last, const char* name, int firstId, int images,
                  const uint32_t* frames = nullptr);
