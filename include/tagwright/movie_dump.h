// Text dumps for inspecting a movie: the header fields, a matrix, the raw
// bytes of one tag and the list of tags. Each writes to the stream it is
// given; a missing stream means the thread's message stream (mem.h), which
// is standard error unless the program chose another.
#pragma once

#include <stdio.h>

#include <tagwright/export.h>
#include <tagwright/movie.h>
#include <tagwright/records.h>

TAGWRIGHT_BEGIN_DECLS

// File size, movie width and height in pixels, frame rate as "high.low" bytes
// of its 8.8 value, frame count: one "<name>\t<value>" line each.
void swf_DumpHeader(FILE* out, const Movie* movie);
// "[sx][r1]", "[r0][sy]" and " tx, ty" in eight hexadecimal digits each.
void swf_DumpMatrix(FILE* out, const Matrix* m);
// The data bytes as "%02x ", sixteen to a line, each line begun by a line
// feed, and one line feed after the last byte.
void swf_DumpTag(FILE* out, const Tag* t);
// The tags between two marker lines, one "%8d %s" line each with the length
// and the name; an id without a name shows as "UNKNOWN(<id>)".
void swf_DumpTags(FILE* out, const Movie* movie);

TAGWRIGHT_END_DECLS
