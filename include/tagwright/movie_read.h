// Movie file reader: a movie file, plain, zlib- or LZMA-compressed, from a Reader
// into a Movie and its tag list; sprites between their unfolded form (content
// tags after the DEFINESPRITE in the list) and their folded form (content
// inside the sprite's own data); a deep copy of a movie.
//
// Ownership: the caller owns the Movie record; the tags read into it are the
// caller's too and are released with swf_FreeTags. A Reader given to these
// functions stays the caller's; whatever they stack on it is disposed before
// they return.
//
// Bounds, because tag lengths come from the file:
// - a tag's buffer grows as its bytes arrive (first 64 KiB, then doubling up
//   to the stated length), so a short file never sizes a buffer of the
//   length it claims: at most max(64 KiB, twice the bytes delivered);
// - a compressed body is inflated to at most the length its header states
//   (minus the 8 plain header bytes) plus 64 KiB of slack; what lies beyond
//   ends the read as a short read; an LZMA dictionary is no larger than that;
// - sprites nest at most 16 deep (SWF_MAX_SPRITE_NESTING, movie.h); deeper
//   ones are left as they are with a message;
// - a movie holds at most a stated number of bytes after its file header
//   (inflated, for a compressed one, and checked as they arrive) and of tags
//   (sprites' content included, counted before it is unfolded): ReadLimits,
//   whose defaults lie far above real movies and far below what a small
//   hostile file could otherwise ask for.
#pragma once

#include <tagwright/bitio.h>
#include <tagwright/export.h>
#include <tagwright/movie.h>

TAGWRIGHT_BEGIN_DECLS

// 256 MiB of movie and 2^21 tags: the largest real movies hold a few tens of
// megabytes and a few hundred thousand tags.
#define SWF_READ_DEFAULT_MAX_BYTES 268435456ull
#define SWF_READ_DEFAULT_MAX_TAGS 2097152ull

enum { SWF_READ_LIMIT_BYTES = 1, SWF_READ_LIMIT_TAGS = 2 };

typedef struct ReadLimits {
    uint64_t maxBytes;  // bytes after the file header, inflated; 0 = no limit
    uint64_t maxTags;   // tags, sprites' content included; 0 = no limit
    int exceeded;       // set by the read: SWF_READ_LIMIT_BYTES or _TAGS, else 0
} ReadLimits;

// The defaults of ReadSWF and swf_ReadMovie.
ReadLimits swf_DefaultReadLimits(void);

// Reads one tag and links it after `prev` (when given). None at the end of
// the input or on a short read, which prints "tagwright: Warning: Short read
// (tagid %d). File truncated?\n" unless the reader failed and said so
// (reader_error). Every tag, a DEFINESPRITE too, holds exactly the bytes its
// header states (a sprite comes folded). A header form other than the
// writer's rule for the id and length is kept in the tag's form
// (SWF_TAGFORM_LONG_HEADER, SWF_TAGFORM_SHORT_HEADER).
Tag* ReadTag(Reader* reader, Tag* prev);
// Clears the movie and reads a whole movie file into it, tags until the end of
// the input (also past END). -1 when the movie is absent or the input does not
// start with a movie signature ("FWS", "CWS", "ZWS"); otherwise the bytes
// read: for a plain file from the input, header included; for a compressed
// one the decompressed bytes after the file header (8 bytes, or 17 for LZMA:
// the length of the LZMA data, which is not relied on, and the 5 LZMA
// properties). compressed tells the form (SWF_FILE_..., movie.h); fileSize
// and frameCount are kept as the file states them, stageBits the width
// of the stage rectangle's fields and stagePad the bits that pad it to a
// byte. Sprites come unfolded (swf_UnfoldSprite,
// every level). A last tag cut short by the end of the input gives the
// short-read warning, and its bytes (header included) are kept as the tail
// of a supplied END at the end of the list (SWF_TAGFORM_SUPPLIED |
// SWF_TAGFORM_TAIL). With SWF_MOVIEFORM_AS_READ set and its sprites folded,
// a plain movie so read is written back byte for byte. A compressed body cut short
// reads as a cut file (the tags before the cut). One that does not inflate
// gives SWF_EZLIB after the byte streams' zlib message, LZMA data that does
// not decode SWF_ELZMA after their lzma message (and no short-read warning);
// a build without liblzma gives SWF_EUNSUPPORTED for a ZWS file, silently.
// The movie is then left cleared, its tags released. A failed reader given
// in gives its own code.
// Within the default limits (ReadSWFWithLimits): beyond them SWF_ELIMIT,
// silently, the movie left cleared.
int ReadSWF(Reader* reader, Movie* movie);
// ReadSWF within the given limits (none: the defaults); on SWF_ELIMIT the
// limits record which one the movie passed. Nothing is printed for a limit:
// the caller names the file and the way to raise it.
int ReadSWFWithLimits(Reader* reader, Movie* movie, ReadLimits* limits);
// ReadSWF over a file-descriptor reader, with its results; the descriptor
// stays open.
int swf_ReadMovie(int fd, Movie* movie);
int swf_ReadMovieWithLimits(int fd, Movie* movie, ReadLimits* limits);

// A folded DEFINESPRITE (length above 4) puts its content tags after itself
// in the list and keeps only its id and frame count (SWF_TAGFORM_FRAMES: the
// frame count is the file's). The content is exactly the sprite's data: its
// tags up to the first END; an END it lacks is supplied
// (SWF_TAGFORM_SUPPLIED: never written); bytes after the END, or at the end
// that form no whole tag, become that END's tail (SWF_TAGFORM_TAIL). A
// sprite inside stays folded (swf_UnfoldAll unfolds it next); an empty one
// (4 bytes or fewer) is followed by a supplied END. An END that holds data
// with bytes after it leaves the sprite folded and untouched, with a message.
void swf_UnfoldSprite(Tag* sprite);
// An unfolded DEFINESPRITE takes the tags after it up to its END into its
// data, each with its header (in its form; a supplied END adds only its
// tail), after folding the sprites inside it, innermost first. Its frame
// count is the SHOWFRAMEs it holds, or with SWF_TAGFORM_FRAMES the count it
// holds already, so a sprite unfolded and folded again has its data back
// byte for byte. An empty sprite with its supplied END stays as it is.
void swf_FoldSprite(Tag* sprite);
// swf_UnfoldSprite on every DEFINESPRITE in list order, the new tags included.
void swf_UnfoldAll(Movie* movie);
// swf_FoldSprite on every unfolded DEFINESPRITE, innermost first, so a sprite
// inside another is folded into its own data before the outer one takes it.
void swf_FoldAll(Movie* movie);
// A new Movie (release with swf_FreeTags and swf_Free) with the same header
// fields and a copy of every tag, in order; none for a missing movie.
Movie* swf_CopyMovie(const Movie* movie);

TAGWRIGHT_END_DECLS
