// Movie model and tag list: the header record of a movie plus a doubly linked
// list of tags in file order, and the table of tag names.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include <tagwright/export.h>
#include <tagwright/records.h>
#include <tagwright/tag.h>

TAGWRIGHT_BEGIN_DECLS

// Every named tag id (57 of them, the names swf_TagGetName gives), then the
// ids of later movie versions (up to 10) that the tag table knows with their
// properties but that keep no name of swf_TagGetName's (swf_TagIdKnownName
// names them). Two later tags reuse named ids: PRODUCTINFO is 41
// (SERIALNUMBER) and DEBUGID is 63 (MX4).
enum {
    ST_END = 0,
    ST_SHOWFRAME = 1,
    ST_DEFINESHAPE = 2,
    ST_FREECHARACTER = 3,
    ST_PLACEOBJECT = 4,
    ST_REMOVEOBJECT = 5,
    ST_DEFINEBITS = 6,
    ST_DEFINEBUTTON = 7,
    ST_JPEGTABLES = 8,
    ST_SETBACKGROUNDCOLOR = 9,
    ST_DEFINEFONT = 10,
    ST_DEFINETEXT = 11,
    ST_DOACTION = 12,
    ST_DEFINEFONTINFO = 13,
    ST_DEFINESOUND = 14,
    ST_STARTSOUND = 15,
    ST_DEFINEBUTTONSOUND = 17,
    ST_SOUNDSTREAMHEAD = 18,
    ST_SOUNDSTREAMBLOCK = 19,
    ST_DEFINEBITSLOSSLESS = 20,
    ST_DEFINEBITSJPEG2 = 21,
    ST_DEFINESHAPE2 = 22,
    ST_DEFINEBUTTONCXFORM = 23,
    ST_PROTECT = 24,
    ST_PLACEOBJECT2 = 26,
    ST_REMOVEOBJECT2 = 28,
    ST_FREEALL = 31,
    ST_DEFINESHAPE3 = 32,
    ST_DEFINETEXT2 = 33,
    ST_DEFINEBUTTON2 = 34,
    ST_DEFINEBITSJPEG3 = 35,
    ST_DEFINEBITSLOSSLESS2 = 36,
    ST_DEFINEEDITTEXT = 37,
    ST_DEFINEMOVIE = 38,
    ST_DEFINESPRITE = 39,
    ST_NAMECHARACTER = 40,
    ST_SERIALNUMBER = 41,
    ST_GENERATORTEXT = 42,
    ST_FRAMELABEL = 43,
    ST_SOUNDSTREAMHEAD2 = 45,
    ST_DEFINEMORPHSHAPE = 46,
    ST_DEFINEFONT2 = 48,
    ST_TEMPLATECOMMAND = 49,
    ST_GENERATOR3 = 51,
    ST_EXTERNALFONT = 52,
    ST_EXPORTASSETS = 56,
    ST_IMPORTASSETS = 57,
    ST_ENABLEDEBUGGER = 58,
    ST_DOINITACTION = 59,
    ST_DEFINEVIDEOSTREAM = 60,
    ST_VIDEOFRAME = 61,
    ST_DEFINEFONTINFO2 = 62,
    ST_MX4 = 63,
    ST_SCRIPTLIMITS = 65,
    ST_SETTABINDEX = 66,
    ST_GENMARK = 777,
    ST_GLYPHNAMES = 778,

    ST_PATHSAREPOSTSCRIPT = 25,
    ST_ENABLEDEBUGGER2 = 64,
    ST_FILEATTRIBUTES = 69,
    ST_PLACEOBJECT3 = 70,
    ST_IMPORTASSETS2 = 71,
    ST_DOABCDEFINE = 72,  // the script block of early version 9 players, without flags and name
    ST_DEFINEFONTALIGNZONES = 73,
    ST_CSMTEXTSETTINGS = 74,
    ST_DEFINEFONT3 = 75,
    ST_SYMBOLCLASS = 76,
    ST_METADATA = 77,
    ST_DEFINESCALINGGRID = 78,
    ST_DOABC = 82,
    ST_DEFINESHAPE4 = 83,
    ST_DEFINEMORPHSHAPE2 = 84,
    ST_DEFINESCENEANDFRAMELABELDATA = 86,
    ST_DEFINEBINARYDATA = 87,
    ST_DEFINEFONTNAME = 88,
    ST_STARTSOUND2 = 89,
    ST_DEFINEBITSJPEG4 = 90,
    ST_DEFINEFONT4 = 91,
    ST_ENABLETELEMETRY = 93,
};

// Properties of a tag id (swf_TagIdProperties), one bit each.
enum {
    TAGPROP_NAMED = 1u << 0,         // one of the 57 named ids (swf_TagIdName)
    TAGPROP_DEFINES = 1u << 1,       // defines a character; its id is the first U16
    TAGPROP_ATTACHES = 1u << 2,      // carries a character id (first U16) without defining one
    TAGPROP_PLACES = 1u << 3,        // places or moves a character on the display list
    TAGPROP_REMOVES = 1u << 4,       // removes a character from the display list
    TAGPROP_HAS_DEPTH = 1u << 5,     // carries a display-list depth
    TAGPROP_HAS_BOUNDS = 1u << 6,    // a bit-packed Rect follows the character id
    TAGPROP_FITS_IN_SPRITE = 1u << 7, // may stand inside a sprite
    TAGPROP_SHAPE = 1u << 8,
    TAGPROP_BITMAP = 1u << 9,
    TAGPROP_LOSSLESS = 1u << 10,     // lossless bitmap
    TAGPROP_FONT = 1u << 11,         // font or font information
    TAGPROP_TEXT = 1u << 12,         // static or edit text
    TAGPROP_SPRITE = 1u << 13,
    TAGPROP_LONG_HEADER = 1u << 14,  // written with the 6-byte header whatever its length
    TAGPROP_NAMES_AT_0 = 1u << 15,   // names a placed, removed, freed or started character by its first U16
    TAGPROP_REFERS_AT_0 = 1u << 16,  // its first U16 refers to a character defined elsewhere
    TAGPROP_MORPH = 1u << 17,        // morph shape: start and end shapes in one definition
    TAGPROP_REFERS_LISTED = 1u << 18, // a U16 count, then per entry a character id and a name
    TAGPROP_IMPORTS = 1u << 19,      // defines the ids it lists, as characters of another movie
    TAGPROP_SHAREABLE = 1u << 20,    // a definition whose data is its whole content, so equal
                                     // data means an equal character
    TAGPROP_KNOWN = 1u << 21,        // the tag table knows the id (named or not)
};

// SWF_MOVIEFORM_AS_READ: the movie is written back as it stands: fileSize
// and frameCount as the record holds them, no generator tag and no END the
// list lacks. A caller sets it for a movie it read and did not change.
enum { SWF_MOVIEFORM_AS_READ = 1u << 0 };

// The forms of a movie file (Movie.compressed). Any other value than these
// reads as zlib too, as it always has.
enum {
    SWF_FILE_PLAIN = 0,      // "FWS": the body as it is
    SWF_FILE_ZLIB = 1,       // "CWS": the body zlib-compressed
    SWF_FILE_LZMA = 2,       // "ZWS": the body LZMA-compressed (version 13 and up in players)
    SWF_FILE_HEADERLESS = 8, // written without the 8-byte file header, uncompressed
};

typedef struct Movie {
    uint8_t fileVersion;
    // SWF_FILE_PLAIN, SWF_FILE_ZLIB, SWF_FILE_LZMA or (writing only)
    // SWF_FILE_HEADERLESS; any other value: zlib body.
    uint8_t compressed;
    // Bits per field of the stage rectangle as the file stated them: the
    // writer keeps that width while the values fit it (0: the fewest).
    uint8_t stageBits;
    // The bits after the stage rectangle that fill its last byte, as the
    // file had them (the low bits; 0 to 7 of them). Written in place of
    // zeros for a movie written as read (SWF_MOVIEFORM_AS_READ) whose
    // rectangle keeps the width stageBits; 0 for a movie made here.
    uint8_t stagePad;
    // SWF_MOVIEFORM_ bits, 0 for a movie made here.
    uint8_t form;
    uint32_t fileSize;   // set by the writer
    Rect movieSize;      // twips
    uint16_t frameRate;  // 8.8 fixed point
    uint16_t frameCount; // set by the writer
    Tag* firstTag;
} Movie;

// A new zeroed tag, linked directly after `after` when one is given.
Tag* swf_AddTag(Tag* after, uint16_t id);
// Links t, a tag of no list or the first of a list of its own (no prev), with
// the tags that follow it directly after `after`, before after's former next;
// returns t. The one way the library and its programs link a tag after another.
Tag* swf_InsertTag(Tag* after, Tag* t);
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

// Character ids and display-list depths are 16-bit fields: ids 0 to
// 65535 (0 names no character), depths up to 65535.
enum { SWF_ID_COUNT = 65536, SWF_MAX_DEPTH = 65535 };

// Sprite nesting. An unfolded DEFINESPRITE (at most 4 bytes) opens a level
// that the END after its content closes; an END on the movie's own level
// (0) closes nothing. The readers and folding stop at this many levels (a
// sprite whose content would stand deeper is left as it is, with a
// message); walks count on past it.
enum { SWF_MAX_SPRITE_NESTING = 16 };
// The level after a tag of this id and data length that stands at `level`.
int swf_SpriteLevelAfter(int level, uint16_t id, uint32_t length);

// A walk over a list that knows the sprite level of every tag: the sprite
// tag on the level it is on, its content and the END that closes it one
// level deeper. Each step looks at the tag the last step gave as it is
// then: a sprite unfolded after its step has its content walked next.
typedef struct TagWalk {
    Tag* tag;   // the tag of the last step; null before the first and at the end
    int level;  // the sprite level it stands at: 0 for the movie's own timeline
    Tag* first;
    int started;
} TagWalk;
void swf_TagWalkBegin(TagWalk* w, Tag* first);
// The next tag of the list, or null at its end.
Tag* swf_TagWalkNext(TagWalk* w);
// After a step that gave an unfolded DEFINESPRITE: steps past its content;
// returns the END that closes it (the walk's tag), or null when the list
// ends first.
Tag* swf_TagWalkSkipSprite(TagWalk* w);
// The upper-case name of the tag's id, or null for an unnamed id.
const char* swf_TagGetName(const Tag* t);
// As swf_TagGetName, for an id.
const char* swf_TagIdName(uint16_t id);
// The name of any id the tag table knows: the 57 names, and the names of the
// ids of later versions (DEFINESHAPE4, PLACEOBJECT3...); null for others.
const char* swf_TagIdKnownName(uint16_t id);
// The TAGPROP_ bits of an id; 0 for an id the table does not know.
uint32_t swf_TagIdProperties(uint16_t id);

TAGWRIGHT_END_DECLS
