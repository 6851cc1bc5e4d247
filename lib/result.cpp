/*
 * Maps a result code to a fixed English string literal, which the caller must neither free nor
 * modify.
 */
#include <tagwright/result.h>

const char* swf_ResultText(int result) {
    switch (result) {
    case SWF_OK: return "ok";
    case SWF_EARGUMENT: return "missing or bad argument";
    case SWF_EIO: return "read or write failed";
    case SWF_EZLIB: return "zlib error";
    case SWF_ETRUNCATED: return "data cut short";
    case SWF_EDATA: return "damaged data";
    case SWF_EJPEG: return "JPEG error";
    case SWF_ELIMIT: return "beyond the library's limits";
    case SWF_ENOTMOVIE: return "not a SWF movie";
    case SWF_ESTATE: return "not allowed in this state";
    case SWF_ELZMA: return "LZMA error";
    case SWF_EUNSUPPORTED: return "not supported by this build";
    }
    // Any int without a case above lands here, so the result is never null.
    return "unknown error";
}
