// The input path of the programs that read a movie back: opening it, reading
// it whole, and ending the run with a message naming the file when it is
// not a movie, is cut short or does not inflate.
#pragma once

#include <cstdint>
#include <string>

#include <tagwright/movie.h>
#include <tagwright/movie_read.h>

#include "options/table.h"

// The reading limits in force (--max-movie-bytes, --max-tags; the library's
// defaults until an option sets them) and --keep-going. Set while the
// command line is read.
extern ReadLimits reelReadLimits;
extern bool reelKeepGoing;

// The value of --max-movie-bytes or --max-tags: a decimal count (0 = no
// limit); false, the limit untouched, for anything else.
bool ReelTakeReadLimit(const char* value, uint64_t* limit);

// The option rows of the above, for the tables of the programs that read a
// movie: --keep-going, --max-movie-bytes <count>, --max-tags <count>. A
// malformed count ends the run: "Error: You must specify a valid number of
// bytes (0 for no limit).\n" ("tags" for --max-tags), status 1.
OptionRow ReelKeepGoingRow();
OptionRow ReelMaxMovieBytesRow();
OptionRow ReelMaxTagsRow();

// Reads the whole movie `name` ("-": standard input, named "(standard
// input)" in the messages) into `movie` and returns where its tags ended
// (uncompressed bytes, header included). Ends the run with status 1 after
// "<program>: Couldn't open %s\n", "<program>: %s is not a SWF movie\n" or
// "<program>: %s is truncated\n" (the file ends before the length its header
// states), or, after the reader's zlib or lzma message, "<program>: %s is
// damaged\n" (a compressed body that does not decompress), or "<program>: %s
// is LZMA-compressed, which this build cannot read\n" (a build without
// liblzma), or "<program>: %s is larger than the limit of %llu bytes (raise
// it with --max-movie-bytes, 0 for no limit)\n" and the same with "holds more
// than the limit of %llu tags" and --max-tags.
//
// Damage the reader can read past ends the run too, with status 1, unless
// --keep-going was given: a file that ends inside its last tag (or its
// header) but not before its stated length, and sprites the reader left as
// they were (nested too deep, or an END holding data with bytes after it).
// Without --keep-going: "<program>: %s is damaged: it ends with %u bytes that
// form no whole tag (--keep-going reads the tags before them)\n" (for one
// byte: "1 byte that forms"), or "<program>: %s is damaged: some sprites are
// left as they are (--keep-going reads it anyway)\n" after the reader's
// message. With it: "<program>: warning: %s ends with %u bytes that form no
// whole tag; kept as they are\n" (for one byte: "1 byte that forms no whole
// tag; kept as it is") in place of the reader's short-read warning, the cut
// bytes kept as the tail of the list's last END (a movie written back keeps
// them), and the sprites kept as they are.
uint64_t ReelLoadMovie(const char* program, const char* name, Movie* movie);

// ReelLoadMovie's reading and judging of an opened movie, for a program that
// ends its runs in its own way (stillreel answers CGI requests): the
// reader's result, where the tags ended, and for the refusals above that
// are not the reader's own (a limit, truncated, damaged) the message after
// "<program>: " with a short answer naming no file; the movie is then left
// cleared. The warning of a cut movie read with --keep-going is printed here.
struct ReelReadOutcome {
    int result = 0;
    uint64_t reached = 0;
    std::string refusal;
    const char* answer = "";
};
ReelReadOutcome ReelReadMovie(const char* program, int fd, const char* name, Movie* movie);
