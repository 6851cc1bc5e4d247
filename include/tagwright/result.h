// The library's result codes, once for all its functions.
//
// Operations return 0 (or a count, or what they create) on success and a
// negative code on failure. A failure caused by the data (a stream that does
// not inflate, a JPEG libjpeg cannot decode, a damaged font, a cut movie, a
// bad shape) always comes back to the caller as one of these; the library
// never ends the program for it. Where the caller needs the message as well,
// the library prints it to the thread's message stream (mem.h) before it
// returns, in the words the program shows. Only running out of memory ends
// the program, through a handler the caller can replace (mem.h), and the
// sound stubs (modules/sound.h).
//
// Some functions return a code of their own beside these where their header
// says so (the row and finishing steps of swf_WriteJpegWithAlpha, -4 and -5);
// those keep their meaning. Test for failure with `< 0`.
#pragma once

#include <tagwright/export.h>

TAGWRIGHT_BEGIN_DECLS

enum SwfResult {
    SWF_OK = 0,
    SWF_EARGUMENT = -1,  // a missing or bad argument
    SWF_EIO = -2,        // the stream or file refused a read or write
    SWF_EZLIB = -3,      // zlib failed: data that does not inflate, or a deflate error
    SWF_ETRUNCATED = -4, // the data ends before what it describes (a cut movie, tag or record)
    SWF_EDATA = -5,      // the data breaks its format (a bad shape, a damaged font)
    SWF_EJPEG = -6,      // libjpeg refused the data
    SWF_ELIMIT = -7,     // a size, count or depth beyond the library's limits
    SWF_ENOTMOVIE = -8,  // not a SWF movie
    SWF_ESTATE = -9,     // the record's state does not allow it (a memory writer whose buffer was taken)
    SWF_ELZMA = -10,     // LZMA failed: data that does not decode, or an encoder error
    SWF_EUNSUPPORTED = -11, // the build lacks what it takes (LZMA without liblzma)
};

// A short text for a result code ("ok", "zlib error", ...); codes it does
// not know give "unknown error". The text is static.
const char* swf_ResultText(int result);

TAGWRIGHT_END_DECLS
