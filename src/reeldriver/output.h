// The output path of the programs that write movies: where the movie goes, the refusal
// of an output that is one of the inputs, and writing the movie.
//
// The movie goes to the -o name ("-" for standard output); without one to
// "output.swf" when standard output is a terminal, else to standard output
// itself. Messages go to
// standard error whatever the verbosity, as the write failures always have:
// they concern the result of the run, not its options.
#pragma once

#include <sys/types.h>

#include <vector>

#include <tagwright/movie.h>
#include <tagwright/movie_write.h>

// The file the movie is written to, or null for standard output.
const char* ReelOutputFileName(const char* outputName);

// Refuses, before anything is written, an output that is the same file as one
// of the inputs (same device and inode, so ./a.jpg and hard links count too):
// prints "Output file %s is one of the input files.\n" with the output's
// name, or "(standard output)" when the movie would go there (a shell's >>
// does not truncate the input first), and exits with status 1. An output file
// that does not exist yet clashes with nothing.
void ReelRefuseInputAsOutput(const char* outputName, const std::vector<const char*>& inputs);

// How one program writes its movie.
struct ReelOutput {
    const char* name;  // -o; null: see ReelOutputFileName
    int version;       // above 5: zlib-compressed
    bool cgi;          // HTTP header and movie on standard output (WriteCGI)
    int access;        // O_WRONLY or O_RDWR for the output file
    mode_t mode;       // permission bits of a created output file
    bool lzma = false; // LZMA-compressed (version as it stands) instead
};

// Writes the movie as it stands (no END appended, the tags kept) to the file
// or standard output that ReelOutputFileName names, with the same failure
// handling as ReelSaveMovie but no CGI mode. Returns 0 or -1.
int ReelWriteMovie(Movie* movie, const ReelOutput& output);

// Appends END, writes the movie and frees the tags. Returns 0, or -1 after
// "Unable to write output file: %s\n" (the file's name, "(standard output)"
// when writing there) or, in CGI mode, "WriteCGI() failed.\n". A compressed
// movie that zlib fails to deflate ends the run with status 1 after zlib's
// message (the file removed as below).
//
// A regular file is written under a temporary name beside it and renamed
// into place when complete (outfile.h), so that a failed or killed run
// leaves no broken movie under the name; a device or a FIFO named by -o is
// written in place and never removed. In CGI mode the
// movie goes to standard output even when a file was opened (it stays empty,
// and an unopenable one is not reported).
int ReelSaveMovie(Movie* movie, Tag* last, const ReelOutput& output);
// As ReelSaveMovie for a compressed movie whose tags `stream` has been
// deflating as they came (swf_MovieStreamBegin): the same file, with only
// the tags not yet taken left to deflate. The stream is ended either way.
int ReelSaveStreamedMovie(Movie* movie, Tag* last, MovieStream* stream, const ReelOutput& output);

// A run in which no input became a frame has failed, even though every file
// it could not use was reported on its own: instead of an empty movie that
// looks like success it frees the tags, writes nothing (an existing output
// file is left as it was), prints "No input file could be converted, no
// movie written\n" whatever the verbosity (as "No <kind> files found in
// arguments" is) and returns the exit status 1.
int ReelRefuseEmptyMovie(Movie* movie);
