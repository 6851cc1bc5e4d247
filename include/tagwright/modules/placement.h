// Object placement: PLACEOBJECT2 (26) and PLACEOBJECT (4) bodies, written
// from explicit values or from a record, and read back into a record.
//
// The caller creates the tag with its final id first. Neutral matrices and
// colour transforms are left out of PLACEOBJECT2 bodies.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include <tagwright/export.h>
#include <tagwright/records.h>
#include <tagwright/tag.h>

TAGWRIGHT_BEGIN_DECLS

// The flags byte that opens a PLACEOBJECT2 body: which optional fields follow
// the depth, in this order (the clip depth after the name).
enum {
    PF_MOVE = 0x01,
    PF_CHAR = 0x02,
    PF_MATRIX = 0x04,
    PF_CXFORM = 0x08,
    PF_RATIO = 0x10,
    PF_NAME = 0x20,
    PF_CLIPDEPTH = 0x40,
    PF_CLIPACTIONS = 0x80,  // read by swf_ReadPlacementDetails only, and only stepped over
};

// PLACEOBJECT3 (70) opens with the flags byte above and this second one; the
// class name (with PF3_CLASSNAME, or with PF3_IMAGE and PF_CHAR together)
// stands after the depth and before the character id, the filters, blend
// mode and bitmap caching after the clip depth.
enum {
    PF3_FILTERS = 0x01,
    PF3_BLENDMODE = 0x02,
    PF3_CACHE = 0x04,
    PF3_CLASSNAME = 0x08,
    PF3_IMAGE = 0x10,
    PF3_VISIBLE = 0x20,     // a visible byte after the bitmap caching
    PF3_BACKGROUND = 0x40,  // an RGBA background colour after that
};

typedef struct Placement {
    uint16_t depth;
    uint16_t id;  // character to place; 0 changes what is already at the depth
    uint8_t move;  // modify the object already at the depth
    Matrix matrix;
    ColorTransform cxform;
    uint16_t ratio;     // 0 = absent
    char* name;         // none, or a text (owned when set by swf_ReadPlacement)
    uint16_t clipDepth;  // 0 = absent
} Placement;

// id 0 with a matrix or colour transform sets the move flag. Leaves out the
// identity colour transform (an all-zero one is written) and neutral matrices.
// 0; -1 without a tag.
int swf_PlaceCharacter(Tag* t, uint16_t id, uint16_t depth, const Matrix* m, const ColorTransform* cx,
                       const char* name);
// As swf_PlaceCharacter, with a clip depth (0 = none).
int swf_PlaceCharacterClipped(Tag* t, uint16_t id, uint16_t depth, const Matrix* m, const ColorTransform* cx,
                              const char* name, uint16_t clipDepth);
// swf_PlaceCharacter with id 0 and no name.
int swf_MovePlacedCharacter(Tag* t, uint16_t depth, const Matrix* m, const ColorTransform* cx);
// PLACEOBJECT tags get id, depth, matrix and colour transform always; any
// other id a PLACEOBJECT2 body with only the fields that are not neutral.
void swf_WritePlacement(Tag* t, const Placement* p);
// Without a tag resets the record: all zero, identity matrix and colour
// transform. A tag that is no placement is reported and leaves it unchanged.
// PLACEOBJECT3 is read up to its clip depth (its class name is stepped over).
void swf_ReadPlacement(Tag* t, Placement* p);
// Frees the record's name.
void swf_ReleasePlacement(Placement* p);
// No rotation, no translation, and scales both 1.0 or both 0. None is neutral.
bool swf_MatrixIsNeutral(const Matrix* m);
// Multipliers 256 and offsets 0, or all eight 0. None is neutral.
bool swf_ColorTransformIsNeutral(const ColorTransform* cx);

// Every field of a placement tag, PLACEOBJECT3 (70) included: what a display
// list keeps beyond Placement. PLACEOBJECT and PLACEOBJECT2 fill the subset
// they have. Fields are set by swf_ReadPlacementDetails; the owned buffers go
// with swf_ReleasePlacementDetails.
typedef struct PlacementDetails {
    Placement placement;  // its name owned as with swf_ReadPlacement
    uint8_t flags;        // PF_*; PLACEOBJECT reads as PF_CHAR | PF_MATRIX (| PF_CXFORM when it has one)
    uint8_t flags3;       // PF3_*; 0 for the older two
    char* className;      // owned text, or none
    // The filter list without its count byte, each filter its kind byte and
    // body, as the tag holds them (owned; none without PF3_FILTERS).
    uint8_t filterCount;
    uint8_t* filters;
    uint32_t filterBytes;
    uint8_t blendMode;      // as stored; 0 when absent (both mean normal)
    uint8_t cacheAsBitmap;  // 0 when absent
    uint8_t visible;        // 1 unless PF3_VISIBLE gives 0
    Rgba background;        // with PF3_BACKGROUND, else all zero
} PlacementDetails;

// Reads a PLACEOBJECT, PLACEOBJECT2 or PLACEOBJECT3 body into the record
// (reset first, read position 0). PLACEOBJECT3's clip actions are stepped
// over record by record by their lengths; PLACEOBJECT2's are left unread
// (their width depends on the movie's version). SWF_OK; SWF_EARGUMENT
// without a tag or record or for a tag that is no placement; SWF_ETRUNCATED
// when the body ends inside a field; SWF_EDATA for a filter of an unknown
// kind. Prints nothing. On failure the record holds nothing owned and
// stays reset.
int swf_ReadPlacementDetails(Tag* t, PlacementDetails* d);
// Frees the record's owned buffers (name, class name, filters).
void swf_ReleasePlacementDetails(PlacementDetails* d);

TAGWRIGHT_END_DECLS
