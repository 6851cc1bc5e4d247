// Shape parsing: shape definition bodies (DEFINESHAPE 2, DEFINESHAPE2 22,
// DEFINESHAPE3 32, DEFINESHAPE4 83) and bare shape records read back into
// outlines with absolute coordinates, outlines encoded back into records, and
// their bounds.
//
// Ownership: an outline owns its style arrays, its segment list and its
// bounds; swf_OutlineRelease frees them (not the record itself). The parser
// fills every field; callers may edit an outline and encode it again.
//
// Results: int operations return 0 on success and -1 on failure; a failed
// parse prints one "tagwright: ..." line naming the tag id, frees what it had
// built and leaves the outline empty. Data comes from files: every read is
// bounded by the tag (or by the given bit length), truncated data fails the
// parse instead of reading zeros past the end.
//
// Decisions:
// - New styles inside the records (the 0x10 flag of DEFINESHAPE2/3) are
//   parsed: the new arrays are appended to the outline's, and the indices of
//   later segments are offset so they always index the outline's arrays.
//   Starting new styles clears the fill and line in force, as players do;
//   indices set in the same record refer to the new arrays. In DEFINESHAPE
//   and in bare records (no arrays to append to) the flag fails the parse.
// - Style indices are checked against the style counts in force; an index
//   beyond them fails the parse. Bare records (swf_ParseShapeRecords) have
//   no counts: there the index widths are the only bound.
// - An unknown fill kind fails the parse: its fields have no known size, so
//   nothing after it can be read.
// - The bitmap kinds without smoothing (0x42 tiled, 0x43 clipped) are read
//   like 0x40 and 0x41 and keep their kind.
// - Gradients are read in the SWF 8 form in every shape version, as players
//   read them: the count byte's top four bits are the spread and
//   interpolation modes, its low four the entry count (up to 15, kept).
//   Focal fills (0x13) are read in every version too.
// - Sub-paths: players start a new path at every style change record, with
//   or without a move, from the pen's position ((0, 0) before the first
//   move). In shape tags the parser makes that explicit: a style change
//   without a move gives a move segment at the pen, so every drawn segment
//   follows a move and all segments of one sub-path share their styles.
//   Bare records (glyphs) are parsed as they are.
// - Open fills: players fill each style with the contours its edges make
//   and close a contour that does not end where it starts with a straight
//   line. The parser keeps the records as they are (they write back the
//   same); swf_OutlineCloseFills adds the closing edges for drawing.
// - swf_OutlineBounds counts a segment whose line index lies beyond the
//   line styles as having no line.
#pragma once

#include <stdint.h>

#include <tagwright/export.h>
#include <tagwright/modules/shape.h>
#include <tagwright/records.h>
#include <tagwright/tag.h>

TAGWRIGHT_BEGIN_DECLS

enum {
    SEG_MOVE = 0,
    SEG_LINE = 1,
    SEG_CURVE = 2,
};

typedef struct OutlineSegment OutlineSegment;
struct OutlineSegment {
    int32_t kind;    // SEG_MOVE, SEG_LINE or SEG_CURVE
    int32_t x, y;    // end point in twips, absolute
    int32_t cx, cy;  // control point of a curve, 0 for the other kinds
    int32_t fill0;   // 1-based index into fillStyles, 0 = none
    int32_t fill1;   // 1-based index into fillStyles, 0 = none
    int32_t line;    // 1-based index into lineStyles, 0 = none
    OutlineSegment* next;
};

typedef struct ShapeOutline {
    LineStyle* lineStyles;  // copied, owned
    int32_t lineStyleCount;
    FillStyle* fillStyles;  // copied, owned
    int32_t fillStyleCount;
    OutlineSegment* segments;  // owned list
    Rect* bounds;              // owned, or none
    int32_t version;  // the shape tag's, 1..4; 0 for bare records
    uint8_t flags4;   // DEFINESHAPE4's SWF_SHAPE4_ flags; 0 for the older tags
    Rect edgeBounds;  // DEFINESHAPE4's bounds without the strokes; zero for the older tags
} ShapeOutline;

// Parses a whole shape tag into the outline (released first). Returns the
// first segment; none for an empty shape and on failure. A tag id other than
// 2, 22, 32 or 83 prints "parseDefineShape must be called with a shape tag" and
// returns none with the outline left empty.
OutlineSegment* parseDefineShape(Tag* t, ShapeOutline* outline);
// As parseDefineShape with a result that tells failure from an empty shape:
// 0 on success, -1 on failure (or a missing argument).
int swf_ParseShapeTag(Tag* t, ShapeOutline* outline);
// From the read position at the fill style array of a shape tag (its id gives
// the shape version) through the line styles; replaces the outline's arrays
// and counts. 0, or -1 for truncated data, an unknown fill kind or a tag id
// other than 2, 22, 32, 83.
int swf_ParseShapeStyles(Tag* t, ShapeOutline* outline);
// Bare records: the first segment, none for an empty shape and on failure.
OutlineSegment* swf_ParseShapeRecords(const uint8_t* data, int32_t bits, int fillBits, int lineBits);
// Records of a shape tag of the given version (1 to 4) over the outline's
// style arrays: checks the indices against them and appends new styles.
// Stores the list in outline->segments. 0, or -1 with no segments kept.
int swf_ParseShapeRecordsWithStyles(const uint8_t* data, int32_t bits, int fillBits, int lineBits, int version,
                                    ShapeOutline* outline);

// Prepares an outline for filling as players fill it: each fill style is
// the area its edges enclose, taken with the fill on their right (fill 1
// going forward, fill 0 going backward), and every contour of them that does
// not end where it starts is closed by a straight edge. So a fill set on one
// side of a lone edge covers nothing instead of running off the shape. The
// closing edges are appended, each after a move, with only that fill (as
// fill 1) and no line. Returns the number added (0 for a well-formed
// shape), -1 without an outline.
int swf_OutlineCloseFills(ShapeOutline* outline);
// Bounds of the segments, widened by 1.5 line widths; (0, 0, 0, 0) without a
// line or curve. Returns out.
Rect* swf_OutlineBounds(Rect* out, const ShapeOutline* outline);
void swf_OutlineRelease(ShapeOutline* outline);
void swf_OutlineFreeSegments(OutlineSegment* first);
ShapeOutline* swf_OutlineClone(const ShapeOutline* outline);
// A new outline from a shape with bare record data; no bounds. None when
// the records do not parse.
ShapeOutline* swf_ShapeToOutline(const Shape* s);
// Encodes the outline into the shape (cleared first): styles, index widths,
// record data. 0 / -1.
int swf_OutlineToShape(const ShapeOutline* outline, Shape* s);
// After the caller's character id: the bounds (in a DEFINESHAPE4 tag also the
// outline's edge bounds and flags), styles, index widths and records. The
// outline must have bounds. 0 / -1.
int swf_WriteOutlineShape(Tag* t, const ShapeOutline* outline);
// Re-encodes records for new index widths. Indices that do not fit the new
// widths (above 2^f - 1) become 0; all others are kept. *outData is a new
// allocation (none on failure, with *outBits 0).
void swf_RecodeShapeRecords(const uint8_t* data, int32_t bits, int fillBits, int lineBits, uint8_t** outData,
                            int32_t* outBits, int newFillBits, int newLineBits);

TAGWRIGHT_END_DECLS
