// Tag utilities: which tags define, attach to, place or refer to characters;
// the common fields of those tags (defined id, placed id, depth, bounds,
// instance name) read and patched in place; the references a tag makes to
// other characters; renumbering a list's ids and depths, joining two lists,
// and sharing definitions that repeat earlier ones.
//
// Classes come from the library's one table of tag ids. Every read saves the
// tag's read cursor and puts it back, so callers may use these in the middle
// of their own parsing. Writes change bytes only inside the tag's data: a
// field that does not lie wholly inside it is reported ("tagwright: Error:
// tag %d (%s): no room for a field at offset %u\n") and nothing is written.
//
// Results: 0 (or a count) on success, -1 for a missing argument or a refused
// operation, after its message on the thread's message stream (mem.h).
// Reads past the end of a short tag are reported by the tag readers and
// yield 0.
//
// Bounds and references:
// - DEFINEVIDEOSTREAM holds no rectangle (frame count, width, height, flags,
//   codec follow its id). Its bounds read as (0, 0, width * 20, height * 20),
//   the twips the stream's frames cover; writing them is refused with the
//   no-bbox message, so those fields are never overwritten.
// - A reference whose two bytes do not lie inside the tag (a truncated tag)
//   is not reported: there is no id there to renumber.
// - A sound id of 0 in DEFINEBUTTONSOUND means "no sound for this state": it
//   is not reported and no sound-info record follows it. SYMBOLCLASS binds
//   the main timeline to id 0: that entry is not reported either.
// - Shapes of version 4 (DEFINESHAPE4, DEFINEMORPHSHAPE2) are walked with
//   their edge bounds, line styles with fills of their own and focal
//   gradients; the bitmap fills without smoothing (0x42, 0x43) count as
//   bitmap fills in every shape version. DEFINEBUTTON2 records step over
//   their filters and blend mode.
// - A text's style record is always followed by its glyph count (which may
//   pass 127); a record byte with the top bit clear is a glyph count too.
// - The reference walk enters sprites nested at most 16 deep; a deeper one is
//   reported and its content not walked.
#pragma once

#include <stdint.h>

#include <tagwright/export.h>
#include <tagwright/movie.h>
#include <tagwright/records.h>
#include <tagwright/result.h>
#include <tagwright/tag.h>

TAGWRIGHT_BEGIN_DECLS

// 1 or 0 by the tag's id; 0 for a missing tag.
int swf_TagFitsInSprite(const Tag* t);
int swf_TagDefinesCharacter(const Tag* t);
int swf_TagAttachesToCharacter(const Tag* t);
int swf_TagIsShape(const Tag* t);
int swf_TagIsBitmap(const Tag* t);
// Defines or attaches: its first two bytes are a character id.
int swf_TagHasDefinedId(const Tag* t);

// The id in the first two bytes; 0 with "tagwright: Error: tag %d (%s) has no
// id\n" for a tag that carries none.
uint16_t swf_ReadDefinedId(Tag* t);
// Overwrites the first two bytes; the length stays. -1 for a tag shorter
// than 2 bytes.
int swf_WriteDefinedId(Tag* t, uint16_t id);
// The character a placement, removal, free or sound start names; 0 for
// PLACEOBJECT2 and PLACEOBJECT3 without a character and for every other tag.
uint16_t swf_ReadPlacedId(Tag* t);
// 0..65535, or -1 for a tag without a depth.
int swf_ReadDepth(Tag* t);
// -1 with "tagwright: Error: tag %d has no depth\n" for a tag without one.
int swf_WriteDepth(Tag* t, uint16_t depth);
// The definition's bounds in twips; DEFINEMORPHSHAPE(2) gives the union of its
// start and end bounds. The empty Rect for tags without bounds.
Rect swf_ReadDefinedBounds(Tag* t);
// Replaces the Rect after the id, keeping every byte after the old one; the
// tag grows or shrinks by the difference and its read cursor goes to 0.
// -1 with "tagwright: Tag %d (%s) has no bbox\n" for other tags (the morph
// shape and the video stream included).
int swf_WriteDefinedBounds(Tag* t, int32_t xmin, int32_t ymin, int32_t xmax, int32_t ymax);
// The instance name of PLACEOBJECT2 or PLACEOBJECT3 or the label of
// FRAMELABEL, pointing into the tag's data; null unless its terminating zero
// lies inside the tag.
char* swf_FindPlacementName(Tag* t);
// Where a PLACEOBJECT2's clip actions start when its flag 0x80 is set, or
// would start without it: the offset after all its other fields. -1 for
// other tags and for a placement whose fields run past its end.
int swf_FindClipActions(Tag* t);

// Called per reference with the tag given to swf_WalkIdReferences (also for
// references inside a sprite's content) and the reference's byte offset
// plus the walk's base offset.
typedef void (*swf_IdReferenceCallback)(Tag* t, int position, void* user);
// Calls back for every reference in data order; returns their number, -1
// without a tag. Unknown fill style kinds print "tagwright:mottlekit Unknown
// fillstyle:0x%02x\n" and the walk goes on.
int swf_WalkIdReferences(Tag* t, int base, swf_IdReferenceCallback callback, void* user);
int swf_CountIdReferences(Tag* t);
// Calls back for every id the tag defines: the first two bytes of a
// definition (of at least 2 bytes), each entry of an IMPORTASSETS or
// IMPORTASSETS2 (ids the movie takes from another one). Returns their
// number, -1 without a tag.
int swf_WalkDefinedIds(Tag* t, swf_IdReferenceCallback callback, void* user);
// Stores the positions in order into an array sized by swf_CountIdReferences;
// returns their number.
int swf_GetIdReferences(Tag* t, int* positions);

// Gives every definition an id that is free in `taken` (65536 bytes, non-zero
// = taken; a definition keeps its id when that is free, else takes the
// lowest free one from 1) and rewrites every reference; ids an import
// defines are renumbered as definitions. All or nothing: the new ids and
// every reference are checked first; a reference to an id no earlier tag
// defined prints "swf_Relocate: Mapping id never encountered before: %d\n"
// and returns -1, and a definition that finds no free id left returns
// SWF_ELIMIT (no message), both with the list and `taken` unchanged. On
// success `taken` holds the new ids.
int swf_Relocate(Movie* movie, uint8_t* taken);
// Moves every depth above the highest one marked in `takenDepths` (65536
// bytes): depth + top + 1. A depth beyond 65535 prints "Couldn't relocate
// depths: too large values\n" and becomes 65535. Depths inside folded sprites
// belong to the sprite and stay.
int swf_ShiftDepths(Movie* movie, const uint8_t* takenDepths);
// Appends list B to list A with B's ids relocated past A's and its depths
// above those still in use at the end of A; sprites of both come out folded.
// A's final END goes (a player stops at END), B's END ends the joined list;
// B's GENMARK tags go (the mark belongs at the head of the movie), and its
// SETBACKGROUNDCOLOR goes when A sets a background of its own. Returns the
// joined list's first tag (B for an empty A, A for an empty B), or null when
// B cannot join (swf_JoinTagLists says why): then neither list is joined and
// both keep their ids.
Tag* swf_CombineTagLists(Tag* a, Tag* b);

// Why list B cannot be appended to list A. Character ids renumber; names do
// not: ActionScript 3 bytecode (DOABC) finds the characters SYMBOLCLASS binds
// by their class names, actions find exported characters by their export
// names, and the library rewrites neither.
enum SwfJoinRefusal {
    SWF_JOIN_EUNDEFINED = -101,     // B refers to an id it does not define (after swf_Relocate's message)
    SWF_JOIN_EIDS = -102,           // the two define more characters than ids 1 to 65535 number
    SWF_JOIN_ETIMELINECLASS = -103, // B binds a class to its main timeline (SYMBOLCLASS id 0)
    SWF_JOIN_ECLASSNAME = -104,     // both bind a character to one class name
    SWF_JOIN_EBYTECODE = -105,      // both hold bytecode, whose classes may share names
    SWF_JOIN_ENOTAS3 = -106,        // B holds bytecode, A is no ActionScript 3 movie (FILEATTRIBUTES)
    SWF_JOIN_EEXPORTNAME = -107,    // both export a character under one name (EXPORTASSETS)
    SWF_JOIN_EDEPTHS = -108,        // B's depths moved above A's would pass 65535
};
// swf_CombineTagLists with the reason: stores the joined list's first tag in
// `joined` and returns 0, or returns a refusal above with `joined` null and
// both lists unjoined, their ids kept (sprites folded). B's FILEATTRIBUTES
// goes: the first movie's stands at the head. -1 without `joined`.
int swf_JoinTagLists(Tag* a, Tag* b, Tag** joined);
// Removes every definition whose tag id and data after its character id equal
// an earlier definition's, and points all later references at the earlier
// one. Fonts with a font info (any attached tag except NAMECHARACTER),
// characters bound to a class by SYMBOLCLASS and video streams (whose frames
// are tags of their own) are never removed. Sprites come out folded. Returns the number of definitions
// removed, -1 without a movie.
int swf_ShareDefinitions(Movie* movie);
// 0 .. 2^31 - 1 over the data after the character id.
int swf_DefinitionHash(const Tag* t);

TAGWRIGHT_END_DECLS
