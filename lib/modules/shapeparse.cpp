/*
 * Answers each parse, clone, write and conversion call at once with the failure value of its
 * return type, nullptr or -1, and reads none of the tag, outline or record data it is given.
 * swf_OutlineBounds hands back the caller's rectangle unwritten.
 */
#include <tagwright/modules/shapeparse.h>

// Placeholder until the parser lands: every parse fails.
OutlineSegment* parseDefineShape(Tag*, ShapeOutline*) { return nullptr; }
int swf_ParseShapeTag(Tag*, ShapeOutline*) { return -1; }
int swf_ParseShapeStyles(Tag*, ShapeOutline*) { return -1; }
OutlineSegment* swf_ParseShapeRecords(const uint8_t*, int32_t, int, int) { return nullptr; }
int swf_ParseShapeRecordsWithStyles(const uint8_t*, int32_t, int, int, int, ShapeOutline*) { return -1; }
Rect* swf_OutlineBounds(Rect* out, const ShapeOutline*) { return out; }
void swf_OutlineRelease(ShapeOutline*) {}
void swf_OutlineFreeSegments(OutlineSegment*) {}
ShapeOutline* swf_OutlineClone(const ShapeOutline*) { return nullptr; }
ShapeOutline* swf_ShapeToOutline(const Shape*) { return nullptr; }
int swf_OutlineToShape(const ShapeOutline*, Shape*) { return -1; }
int swf_WriteOutlineShape(Tag*, const ShapeOutline*) { return -1; }
void swf_RecodeShapeRecords(const uint8_t*, int32_t, int, int, uint8_t** outData, int32_t* outBits, int, int) {
    // Either output pointer may be null; those given receive no data and a length of zero bits.
    if (outData) *outData = nullptr;
    if (outBits) *outBits = 0;
}
