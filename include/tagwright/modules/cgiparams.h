// CGI request parameters: the query text and a form-encoded POST body,
// URL-decoded and exported as "WWW_<name>" environment variables (every "."
// of the name turned into "_"; a repeated name accumulates "new#old").
//
// Request data comes from the client and is not trusted: CONTENT_LENGTH must
// be a plain non-negative decimal number, a body above SWF_CGI_MAX_BODY bytes
// is refused with a message (never read, never allocated), and the body is
// read in pieces until its length or the end of input. Variables are set with
// setenv, so no storage is handed to the environment. Every character test
// works on unsigned bytes: values of 0x80 and above are safe.
#pragma once

#include <tagwright/export.h>
#include <tagwright/result.h>

TAGWRIGHT_BEGIN_DECLS

// Largest POST body accepted.
enum { SWF_CGI_MAX_BODY = 1 << 20 };

// Exports the query's parameters and the POST body's; a body refused or cut
// short gives none (see swf_ParseCgiRequest).
void swf_ParseCgiParameters(void);
// swf_ParseCgiParameters with what became of the request's body, so that a
// program can answer a request it did not take whole: SWF_OK (no body, or
// a body read), SWF_ELIMIT (a body above SWF_CGI_MAX_BODY, not read: an
// answer of 413), SWF_EDATA (a length that is no number of bytes: 400) or
// SWF_ETRUNCATED (the input ended before CONTENT_LENGTH bytes: a message
// says how many arrived, and none of the body's parameters are exported,
// as its last value may be cut: 400). The query's parameters are exported
// either way.
int swf_ParseCgiRequest(void);
// A new zero-terminated body (swf_Free), or none: wrong or missing type,
// missing, negative, non-numeric or too large a length. A body shorter than
// its length is given as it arrived.
char* swf_ReadPostBody(void);
// Every "&"-separated pair of a writable text; the separators are restored.
void swf_ExportQueryPairs(char* text);
// One pair, decoded in place.
void swf_ExportQueryPair(char* pair);
// Decodes in place; never longer than the input.
void swf_UrlDecode(char* text);
// The value of two hexadecimal digits at pair[0], pair[1]: 0..255.
int swf_HexPairValue(const char* pair);

TAGWRIGHT_END_DECLS
