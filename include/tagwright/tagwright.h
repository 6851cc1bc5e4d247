// The movie library's core in one include: memory and messages, tags and
// their fields, records, the movie model, byte streams and the writer.
// Modules (shapes, bitmaps, placement, video) keep their own headers.
//
// Results throughout: 0 (or a count) on success, a negative code of
// result.h on failure, as result.h states once for the library. Nothing
// ends the program but running out of memory (mem.h) and the sound stubs.
#pragma once

#include <tagwright/bitio.h>
#include <tagwright/mem.h>
#include <tagwright/movie.h>
#include <tagwright/movie_write.h>
#include <tagwright/records.h>
#include <tagwright/result.h>
#include <tagwright/tag.h>
