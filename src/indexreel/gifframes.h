// The GIF converter's driver pieces: the file lookup with its structural
// scan, and the frames of one file decoded once.
#pragma once

#include <tagwright/movie.h>
#include <tagwright/tag.h>

// Character ids are 16 bits: frame n defines 2n + 1 and 2n + 2.
constexpr int kMaxGifFrames = 32767;

// Resolves the word (".gif", ".GIF", ".Gif" tried after the bare name) and
// reads the file's block structure, without decompressing, to learn its
// screen size and count its images; raises the largest size seen. Returns
// the number of images (1 or more), or -1 after a message.
int FindGifFile(const char* word, char** resolved);

// Decodes the file once and adds one frame per image, `images` of them, the
// first with bitmap id firstId, after `last`; returns the new last tag. A file
// that fails part way leaves no frame.
Tag* AddGifFrames(Movie* movie, Tag* last, const char* name, int firstId, int images);
