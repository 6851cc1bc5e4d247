// Movie model and tag list: the header record of a movie plus a doubly linked
// list of tags in file order, and the table of tag names.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include <tagwright/records.h>
#include <tagwright/tag.h>

#ifdef __cplusplus
extern "C" {
#endif

// Tag ids the library itself creates or inspects.
enum {
    ST_END = 0,
    ST_SHOWFRAME = 1,
    ST_DEFINESHAPE = 2,
    ST_PLACEOBJECT = 4,
    ST_REMOVEOBJECT = 5,
    ST_DEFINEBITS = 6,
    ST_JPEGTABLES = 8,
    ST_SETBACKGROUNDCOLOR = 9,
    ST_DEFINEBITSLOSSLESS = 20,
    ST_DEFINEBITSJPEG2 = 21,
    ST_DEFINESHAPE2 = 22,
    ST_PLACEOBJECT2 = 26,
    ST_REMOVEOBJECT2 = 28,
    ST_DEFINESHAPE3 = 32,
    ST_DEFINEBITSJPEG3 = 35,
    ST_DEFINEBITSLOSSLESS2 = 36,
    ST_DEFINESPRITE = 39,
    ST_DEFINEVIDEOSTREAM = 60,
    ST_VIDEOFRAME = 61,
    ST_GENMARK = 777,
};

typedef struct Movie {
    uint8_t fileVersion;
    // 0: plain file; 8: no file header at all; anything else: zlib body.
    uint8_t compressed;
    uint32_t fileSize;   // set by the writer
    Rect movieSize;      // twips
    uint16_t frameRate;  // 8.8 fixed point
    uint16_t frameCount; // set by the writer
    Tag* firstTag;
} Movie;

// A new zeroed tag, linked directly after `after` when one is given.
Tag* swf_AddTag(Tag* after, uint16_t id);
// A new zeroed tag, linked directly before `before`; it becomes the movie's
// firstTag when `before` is that tag (or when neither is present).
Tag* swf_InsertTagBefore(Movie* movie, Tag* before, uint16_t id);
// A copy of the source's id and data, linked after `after`.
Tag* swf_CopyTag(Tag* after, const Tag* src);
// Releases the buffer; id and links stay.
void swf_ClearTag(Tag* t);
// Empties the tag and replaces its id, keeping the buffer for reuse.
Tag* swf_ResetTag(Tag* t, uint16_t id);
// Unlinks and releases the tag; -1 for a null tag. Does not touch a movie's
// firstTag: callers deleting the first tag set it themselves.
int swf_DeleteTag(Tag* t);
// Releases every tag reachable from firstTag; firstTag becomes null.
void swf_FreeTags(Movie* movie);
// DEFINESPRITE whose content tags sit inside its own data (length above 4).
bool swf_IsFoldedSprite(const Tag* t);
// The upper-case name of the tag's id, or null for an unnamed id.
const char* swf_TagGetName(const Tag* t);

#ifdef __cplusplus
}
#endif
