// Movie file writer: tag headers, frame counting, the generator tag, plain,
// zlib- and LZMA-compressed files, and output behind an HTTP header for CGI programs.
//
// Results: -1 for a missing argument or a failed write; otherwise a size as
// stated per function. Failures print their message on the thread's message
// stream (mem.h). Where the writer itself failed and said why (writer_error:
// a zlib failure, a growing memory writer whose buffer was taken), that code
// comes back instead of -1, without a message of the movie writer's own.
//
// The tag list is the caller's and is left as it was found. What is written
// is that list, with two additions that never join it:
// - the generator tag (GENMARK, "mtk") before it, unless one of the first two
//   tags written is one;
// - after it, the END tags it lacks when it does not end with an END of the
//   movie itself (at sprite depth 0): one per unfolded sprite left open,
//   then the movie's own. Such an END counts as the second tag written and
//   closes an unfolded sprite's length as a tag of the list would.
// Measuring and writing again thus give the same bytes, and a list that
// already ends with END is written byte for byte as before. A movie with
// SWF_MOVIEFORM_AS_READ gets neither addition and keeps the fileSize and
// frameCount it holds. Tags are written in their form (tag.h): a supplied
// END takes no bytes but its tail, a header form read from a file is kept;
// the stage rectangle keeps the field width stageBits while its values fit,
// and then, for a movie with SWF_MOVIEFORM_AS_READ, the pad bits stagePad
// after it (otherwise zeros). A movie without
// tags is written without tags. The writer sets the movie's fileSize,
// frameCount and, in swf_WriteMovie, swf_WriteMovieCompressed and
// swf_WriteMovieLzma, compressed.
#pragma once

#include <tagwright/bitio.h>
#include <tagwright/export.h>
#include <tagwright/movie.h>

TAGWRIGHT_BEGIN_DECLS

// Writes the tag's header and data. Returns the written size (data length + 2
// or + 6); with a null writer only measures.
int WriteTag(Writer* w, Tag* t);
// As WriteTag through a file-descriptor writer; a negative fd only measures.
int swf_WriteTagToFile(int fd, Tag* t);
// Writes the whole movie (with the generator tag and the END tags it lacks,
// storing frame count and file length). Plain or header-less (compressed 0 or 8):
// the file length; compressed (zlib or LZMA, movie.h): a non-negative value.
int WriteSWF(Writer* w, Movie* movie);
// Sets compressed to 0 and writes to fd (a negative fd only measures).
int swf_WriteMovie(int fd, Movie* movie);
// Sets compressed to 1 and writes to fd (a negative fd only measures).
int swf_WriteMovieCompressed(int fd, Movie* movie);
// Sets compressed to SWF_FILE_LZMA and writes a ZWS file to fd (a negative
// fd only measures): "ZWS", the version (players want 13 at least; it is
// written as it stands), the uncompressed file length, the length of the
// LZMA data, the 5 LZMA properties and the data with its end marker (see
// writer_init_lzma). 0 when written; SWF_ELZMA after the lzma message, or
// SWF_EUNSUPPORTED in a build without liblzma; an output that refuses the
// file as swf_WriteMovieCompressed's does.
int swf_WriteMovieLzma(int fd, Movie* movie);
// A compressed movie deflated while its tags are still being made, so that
// the deflating overlaps the work that makes the later ones. The frame count
// is deflated near the start of the stream, so the caller names it ahead;
// tags once taken must not change, and none may be put before them.
// swf_MovieStreamEnd writes what swf_WriteMovieCompressed would write for
// the finished list (which it leaves as it is): where the count named ahead turns out wrong, it writes
// the movie anew from the list.
typedef struct MovieStream {
    Movie* movie;
    Tag* taken;         // the last tag deflated; null before the first
    Writer compressed;  // the deflated bytes so far, in memory
    Writer deflater;    // onto compressed
    uint32_t tagBytes;  // written size of the tags taken
    int frames;         // frames among them, counted as WriteSWF counts
    int depth;          // sprite depth after them
    uint16_t namedFrames;
    int started;        // the header tail (and the generator tag) are in
    int stamped;        // the generator tag went before the list's tags
} MovieStream;
// Starts a stream of the movie, whose frame count is to be `frames`. 0, or
// SWF_EZLIB when the deflater could not start (the stream must still be
// ended or cancelled).
int swf_MovieStreamBegin(MovieStream* s, Movie* movie, uint16_t frames);
// Deflates the tags after those taken, up to and including `upTo`, which is
// in the movie's list. Until the list holds two tags nothing is taken: the
// first two decide whether the generator tag goes before them. 0, or
// SWF_EZLIB once deflating has failed (reported when it happened; the stream
// takes nothing more, and swf_MovieStreamEnd gives the same code).
int swf_MovieStreamAdd(MovieStream* s, Tag* upTo);
// Takes the rest with the END tags the list lacks, writes the file to fd
// and ends the stream; the result is swf_WriteMovieCompressed's, and so are
// the messages of an output that refuses the movie from its start (one that
// fails part way gives "WriteSWF() failed: Compressed data."). A deflater
// that failed gives its code (SWF_EZLIB) and writes nothing.
int swf_MovieStreamEnd(MovieStream* s, int fd);
// Ends the stream without writing anything.
void swf_MovieStreamCancel(MovieStream* s);
// HTTP header with the measured Content-Length, then the plain movie, on
// standard output. -1 when measuring failed, else swf_WriteMovie's result.
int WriteCGI(Movie* movie);

TAGWRIGHT_END_DECLS
