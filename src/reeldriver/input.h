// The input path of the programs that read a movie back: opening it, reading
// it whole, and ending the run with a message naming the file when it is
// not a movie, is cut short or does not inflate.
#pragma once

#include <cstdint>

#include <tagwright/movie.h>

// Reads the whole movie `name` ("-": standard input, named "(standard
// input)" in the messages) into `movie` and returns where its tags ended
// (uncompressed bytes, header included). Ends the run with status 1 after
// "<program>: Couldn't open %s\n", "<program>: %s is not a SWF movie\n" or
// "<program>: %s is truncated\n" (the file ends before the length its header
// states), or, after the reader's zlib or lzma message, "<program>: %s is
// damaged\n" (a compressed body that does not decompress), or "<program>: %s
// is LZMA-compressed, which this build cannot read\n" (a build without
// liblzma). A file that ends inside its last tag (or its header) but not
// before its stated length is read with "<program>: warning: %s ends with %u
// bytes that form no whole tag; kept as they are\n" (for one byte: "1 byte
// that forms no whole tag; kept as it is") in place of the reader's
// short-read warning: the cut bytes stay the tail of the list's last END,
// and a movie written back keeps them.
uint64_t ReelLoadMovie(const char* program, const char* name, Movie* movie);
